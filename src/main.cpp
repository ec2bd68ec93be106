// sndbank: converts sound banks to WAV files and back.
//
//   sndbank -e            export sound1.snd .. sound14.snd
//   sndbank -e N          export soundN.snd
//   sndbank -i N list     import the sounds named in list into SOUNDN.SND
//   sndbank FILE...       each a bank (soundN.snd) to export or a name list
//                         (soundN.snd.txt) to import, in its own folder: what
//                         dropping files on the program gives
//
// Exit status: 0 when the command did its job, 1 when a failure was
// reported, 2 for a command line that names no command.
#include <allegro.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bank_export.h"
#include "bank_import.h"
#include "messages.h"
#include "platform.h"

namespace {

constexpr int EXIT_REPORTED_FAILURE = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;
constexpr int FIRST_BANK = 1;
constexpr int LAST_BANK = 14;

bool start_library() {
  defer_interruptions();
  // Without an X display allegro_init() fails, and sound start-up would
  // then crash; the display-less system driver serves a command-line tool
  // just as well.
  const bool started = allegro_init() == 0 ||
                       install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  // Before any message can wait for the user: a console closed meanwhile
  // must still take the new files' temporary names with it.
  install_interrupt_handlers();
  if (!started) return false;
  // No conversion needs a sound driver: warn and go on.
  if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) != 0)
    show_message(MSG_SOUND_NOT_INITIALIZED);
  install_keyboard();  // never read; a failure is harmless
  return true;
}

std::string bank_name(const char *format, int number) {
  char name[32];  // the longest, "SOUND-2147483648.SND", fits
  std::snprintf(name, sizeof name, format, number);
  return name;
}

int export_command(const std::vector<std::string> &args) {
  bool ok = true;
  if (args.size() == 2) {
    // A bank that fails does not stop the others. Their WAV files share the
    // directory, so a name one bank repeats from another is reported too.
    WAV_FILES wav_files;
    for (int bank = FIRST_BANK; bank <= LAST_BANK; bank++)
      ok = export_bank(bank_name("sound%i.snd", bank).c_str(), wav_files) && ok;
  } else {
    ok = export_bank(
        bank_name("sound%i.snd", std::atoi(args[2].c_str())).c_str());
  }
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

int import_command(const std::vector<std::string> &args) {
  if (args.size() < 4) return EXIT_BAD_COMMAND_LINE;
  const bool ok =
      import_bank(bank_name("SOUND%i.SND", std::atoi(args[2].c_str())).c_str(),
                  args[3].c_str());
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

// A file dropped on the program, or named as its first argument: a bank,
// soundN.snd in any case and any folder, or its name list, soundN.snd.txt.
struct DROPPED_FILE {
  std::string folder;  // where the job is done, as -e or -i would there
  std::string name;
  int bank_number;
  bool is_list;
};

// Whether path names an existing bank or name list, and which.
bool read_dropped_file(const std::string &path, DROPPED_FILE &dropped) {
  FILE_IDENTITY identity;
  if (!identify_file(path.c_str(), identity)) return false;
  split_path(path, dropped.folder, dropped.name);
  std::string name = dropped.name;
  for (char &c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t digits = name.find_first_not_of("0123456789", 5);
  // A number of up to 9 digits: every bank's, and no overflow.
  if (name.compare(0, 5, "sound") != 0 || digits == 5 || digits > 14 ||
      digits == std::string::npos)
    return false;
  const std::string extension = name.substr(digits);
  if (extension != ".snd" && extension != ".snd.txt") return false;
  dropped.bank_number = std::atoi(name.c_str() + 5);
  dropped.is_list = extension == ".snd.txt";
  return true;
}

// Does the job of one dropped file in its folder: the line that says what
// was done, or that it was not.
std::string run_dropped_file(const DROPPED_FILE &dropped, WAV_FILES &wav_files,
                             bool &ok) {
  const std::string folder = current_directory();
  int count = 0;
  if (dropped.is_list) {
    const std::string bank = bank_name("SOUND%i.SND", dropped.bank_number);
    if (import_bank(bank.c_str(), dropped.name.c_str(), &count))
      return message_text(
          count == 1 ? MSG_DROP_IMPORTED_ONE : MSG_DROP_IMPORTED,
          dropped.name.c_str(), count, bank.c_str(), folder.c_str());
  } else {
    const std::string list = dropped.name + ".txt";
    if (export_bank(dropped.name.c_str(), wav_files, &count))
      return message_text(
          count == 1 ? MSG_DROP_EXPORTED_ONE : MSG_DROP_EXPORTED,
          dropped.name.c_str(), count, list.c_str(), folder.c_str());
  }
  ok = false;
  return message_text(MSG_DROP_NOT_DONE, dropped.name.c_str());
}

// Files dropped on the program, as Windows users start such tools: each is
// done in its own folder, not in the working directory that the desktop
// gives, and in the order given.
int drop_command(const std::vector<std::string> &paths) {
  const std::string start = current_directory();
  // Banks dropped from one folder share it, as under -e, so a name one
  // repeats from another is reported; banks of other folders do not. A
  // folder is known by what it is, not by how its path is spelt.
  std::map<FILE_IDENTITY, WAV_FILES> wav_files_by_folder;
  std::string summary;
  bool ok = true;
  for (const std::string &path : paths) {
    // A relative path is taken from where the run started.
    DROPPED_FILE dropped;
    if (!change_directory(start) || !read_dropped_file(path, dropped)) {
      show_message(MSG_NOT_DROPPABLE, path.c_str());
      ok = false;
      continue;
    }
    if (!change_directory(dropped.folder)) {
      show_message(MSG_CANNOT_OPEN_SOUND, path.c_str());
      ok = false;
      continue;
    }
    // Folders that cannot be told apart share one set: a name is then
    // taken for a repeat, never written over unseen.
    FILE_IDENTITY folder{};
    identify_file(".", folder);
    summary += (summary.empty() ? "" : "\n") +
               run_dropped_file(dropped, wav_files_by_folder[folder], ok);
  }
  if (DROPS_END_WITH_SUMMARY && !summary.empty()) show_text(summary);
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

}  // namespace

int main(int argc, char **argv) {
  // With standard output closed, the first file opened would take its
  // descriptor and receive every message. No message can say so.
  if (!open_missing_standard_streams()) return EXIT_REPORTED_FAILURE;
  if (!start_library()) {
    show_message(MSG_LIBRARY_NOT_STARTED);
    return EXIT_REPORTED_FAILURE;
  }
  const std::vector<std::string> args = command_line_arguments(argc, argv);
  if (args.size() < 2) {
    show_message(MSG_USAGE);
    return EXIT_SUCCESS;
  }
  if (args[1] == "-e") return export_command(args);
  if (args[1] == "-i") return import_command(args);
  DROPPED_FILE first;
  if (read_dropped_file(args[1], first))
    return drop_command(std::vector<std::string>(args.begin() + 1, args.end()));
  return EXIT_BAD_COMMAND_LINE;
}
END_OF_MAIN()
