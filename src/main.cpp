// sndbank: converts sound banks to WAV files and back.
//
//   sndbank -e            export sound1.snd .. sound14.snd
//   sndbank -e N          export soundN.snd
//   sndbank -i N list     import the sounds named in list into SOUNDN.SND
//
// Exit status: 0 when the command did its job, 1 when a failure was
// reported, 2 for a command line that names no command.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
  // Without an X display allegro_init() fails, and sound start-up would
  // then crash; the display-less system driver serves a command-line tool
  // just as well.
  if (allegro_init() != 0 &&
      install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    return false;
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
  return EXIT_BAD_COMMAND_LINE;
}
END_OF_MAIN()
