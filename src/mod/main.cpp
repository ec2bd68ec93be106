// sndbank-mod: mod packs, the changes between banks as one file to share.
//
//   sndbank-mod make ORIGINALS EDITED PACK [--title T] [--author A]
//                                          [--description D]
//   sndbank-mod apply PACK [FOLDER]
//   sndbank-mod remove PACK [FOLDER]
//   sndbank-mod show PACK
//
// Exit status as sndbank's: 0 when the command did its job, 1 when a
// failure was reported, 2 for a command line that names no command (the
// usage text is shown).
#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "messages.h"
#include "mod_files.h"
#include "mod_messages.h"
#include "platform.h"

namespace {

constexpr int EXIT_REPORTED_FAILURE = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

// As sndbank starts: no display and no sound is needed.
bool start_library() {
  defer_interruptions();
  const bool started = allegro_init() == 0 ||
                       install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  install_interrupt_handlers();
  return started;
}

// make's arguments: three folders and files, and the options anywhere
// after the command. False for anything else.
bool read_make_arguments(const std::vector<std::string> &args,
                         std::vector<std::string> &paths,
                         MOD_DESCRIPTION &description) {
  for (size_t i = 2; i < args.size(); i++) {
    std::string *option = args[i] == "--title"    ? &description.title
                          : args[i] == "--author" ? &description.author
                          : args[i] == "--description"
                              ? &description.description
                              : nullptr;
    if (option) {
      if (++i == args.size()) return false;
      *option = args[i];
    } else if (args[i].compare(0, 2, "--") == 0) {
      return false;
    } else {
      paths.push_back(args[i]);
    }
  }
  return paths.size() == 3;
}

int run(const std::vector<std::string> &args) {
  if (args.size() < 2) return EXIT_BAD_COMMAND_LINE;
  const std::string &command = args[1];
  bool ok;
  if (command == "make") {
    std::vector<std::string> paths;
    MOD_DESCRIPTION description;
    if (!read_make_arguments(args, paths, description))
      return EXIT_BAD_COMMAND_LINE;
    ok = make_mod_pack(paths[0], paths[1], paths[2], description);
  } else if ((command == "apply" || command == "remove") &&
             (args.size() == 3 || args.size() == 4)) {
    const std::string folder = args.size() == 4 ? args[3] : ".";
    ok = command == "apply" ? apply_mod_pack(args[2], folder)
                            : remove_mod_pack(args[2], folder);
  } else if (command == "show" && args.size() == 3) {
    ok = show_mod_pack(args[2]);
  } else {
    return EXIT_BAD_COMMAND_LINE;
  }
  return ok ? EXIT_SUCCESS : EXIT_REPORTED_FAILURE;
}

}  // namespace

int main(int argc, char **argv) {
  if (!open_missing_standard_streams()) return EXIT_REPORTED_FAILURE;
  if (!start_library()) {
    show_message(MSG_LIBRARY_NOT_STARTED);
    return EXIT_REPORTED_FAILURE;
  }
  const std::vector<std::string> args = command_line_arguments(argc, argv);
  if (args.size() < 2) {
    show_text(MSG_MOD_USAGE);
    return EXIT_SUCCESS;
  }
  int status = run(args);
  if (status == EXIT_BAD_COMMAND_LINE) show_text(MSG_MOD_USAGE);
  return finish_messages() || status == EXIT_BAD_COMMAND_LINE
             ? status
             : EXIT_REPORTED_FAILURE;
}
END_OF_MAIN()
