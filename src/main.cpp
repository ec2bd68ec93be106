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
#include <set>
#include <string>
#include <vector>

#include "bank_export.h"
#include "bank_import.h"
#include "file_names.h"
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
  // just as well. Where it would fail, it is not tried.
  const bool started =
      (windows_can_open() && allegro_init() == 0) ||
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
    // directory, so a name one bank shares with an earlier one gets a file
    // of its own.
    WAV_FILES wav_files;
    for (int bank = FIRST_BANK; bank <= LAST_BANK; bank++)
      ok = export_bank(bank_name("sound%i.snd", bank).c_str(), wav_files,
                       REPLACE_CHANGED_FILES) &&
           ok;
  } else {
    ok = export_bank(
        bank_name("sound%i.snd", std::atoi(args[2].c_str())).c_str());
  }
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

int import_command(const std::vector<std::string> &args) {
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
  bool named_as_bank;  // its name is a bank's or a list's
  bool is_list;
};

DROPPED_FILE read_dropped_name(const std::string &path) {
  DROPPED_FILE dropped;
  split_path(path, dropped.folder, dropped.name);
  std::string digits;
  dropped.named_as_bank =
      read_bank_file_name(dropped.name, digits, dropped.is_list);
  return dropped;
}

// The bank a list imports into: the one export named it after, in upper
// case, as -i writes banks (sound03.snd.txt gives SOUND03.SND).
std::string bank_of_list(const std::string &list_name) {
  std::string bank = list_name.substr(0, list_name.size() - 4);
  for (char &c : bank)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return bank;
}

// Does the job of one dropped file in its folder: the line that says what
// was done, or that it was not.
std::string run_dropped_file(const DROPPED_FILE &dropped, WAV_FILES &wav_files,
                             bool &ok) {
  const std::string folder = current_directory();
  int count = 0;
  if (dropped.is_list) {
    const std::string bank = bank_of_list(dropped.name);
    // Sound files are named with their folder: the working directory of a
    // drop is not the one the user sees.
    if (import_bank(bank.c_str(), dropped.name.c_str(), &count, folder))
      return message_text(
          count == 1 ? MSG_DROP_IMPORTED_ONE : MSG_DROP_IMPORTED,
          dropped.name.c_str(), count, bank.c_str(), folder.c_str());
  } else {
    const std::string list = dropped.name + ".txt";
    // A drop is no command typed for this bank: a file there that differs
    // may be the user's edit, and is kept.
    if (export_bank(dropped.name.c_str(), wav_files, KEEP_CHANGED_FILES,
                    &count))
      return message_text(
          count == 1 ? MSG_DROP_EXPORTED_ONE : MSG_DROP_EXPORTED,
          dropped.name.c_str(), count, list.c_str(), folder.c_str());
  }
  ok = false;
  return message_text(MSG_DROP_NOT_DONE, dropped.name.c_str());
}

// Reports a dropped file that cannot be done, with the message of what its
// name says it is.
void report_not_dropped(const std::string &path, const DROPPED_FILE &dropped,
                        const FILE_FAILURE &failure) {
  if (!dropped.named_as_bank)
    show_message(MSG_NOT_DROPPABLE, path.c_str());
  else if (failure.kind != FAILURE_MISSING && failure.kind != FAILURE_NONE)
    show_message(MSG_WAV_NOT_OPENED, path.c_str(),
                 failure_reason(failure).c_str());
  else
    show_message(dropped.is_list ? MSG_CANNOT_OPEN_LIST : MSG_CANNOT_OPEN_SOUND,
                 path.c_str());
}

// The log of a run on dropped files goes beside the first of them, where
// the user looks.
void place_message_log(const std::string &first_path,
                       const std::string &start) {
  std::string folder, name;
  split_path(first_path, folder, name);
  if (!is_absolute_path(folder) && !start.empty())
    folder = folder == "." ? start : join_path(start, folder);
  set_message_log(join_path(folder, MESSAGE_LOG_NAME));
}

// Files dropped on the program, as Windows users start such tools: each is
// done in its own folder, not in the working directory that the desktop
// gives, and in the order given.
int drop_command(const std::vector<std::string> &paths) {
  FILE_FAILURE start_failure;
  const std::string start = current_directory(&start_failure);
  place_message_log(paths[0], start);
  // Banks dropped from one folder share it, as under -e, so a name that
  // two of them have gives two files; banks of other folders do not. A
  // folder is known by what it is, not by how its path is spelt.
  std::map<FILE_IDENTITY, WAV_FILES> wav_files_by_folder;
  // A file dropped twice, by two spellings or through a link, is done once.
  std::set<FILE_IDENTITY> done;
  std::string summary;
  bool ok = true;
  for (const std::string &path : paths) {
    const DROPPED_FILE dropped = read_dropped_name(path);
    // A relative path is taken from where the run started; an absolute one
    // needs no working directory, not even one that is gone.
    FILE_FAILURE failure;
    FILE_IDENTITY identity;
    if (!is_absolute_path(path) && (start.empty() || !change_directory(start)))
      failure = start.empty() ? start_failure : failure_from_error(errno);
    else
      identify_file(path.c_str(), identity, &failure);
    if (failure.kind != FAILURE_NONE || !dropped.named_as_bank) {
      report_not_dropped(path, dropped, failure);
      ok = false;
      continue;
    }
    if (!done.insert(identity).second) continue;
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
  if (!finish_messages(DROPS_END_WITH_SUMMARY ? summary : "")) ok = false;
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

// Whether the first argument asks for the drop form: a file that is there,
// whatever it is, or one named as a bank or list is; a word that is no file
// is no command.
bool is_dropped_file(const std::string &path) {
  FILE_IDENTITY identity;
  FILE_FAILURE failure;
  return read_dropped_name(path).named_as_bank ||
         identify_file(path.c_str(), identity, &failure) ||
         failure.kind != FAILURE_MISSING;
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
    // A double-click on Windows: say what else the program takes.
    show_text(DROPS_END_WITH_SUMMARY ? MSG_USAGE "\n" MSG_USAGE_DROPS
                                     : MSG_USAGE);
    return EXIT_SUCCESS;
  }
  int status;
  if (args[1] == "-e")
    status = export_command(args);
  else if (args[1] == "-i" && args.size() >= 4)
    status = import_command(args);
  else if (args[1] != "-i" && is_dropped_file(args[1]))
    return drop_command(std::vector<std::string>(args.begin() + 1, args.end()));
  else
    return EXIT_BAD_COMMAND_LINE;
  return finish_messages() ? status : EXIT_REPORTED_FAILURE;
}
END_OF_MAIN()
