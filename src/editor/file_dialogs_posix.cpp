// File dialogs on Linux: the desktop's own through zenity or kdialog, when
// one is installed, else the browser drawn in the window. The environment
// variable SNDBANK_EDITOR_DIALOG (zenity, kdialog or window) picks one.
#include <SDL_syswm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_dialogs.h"
#include "file_names.h"
#include "jobs.h"

extern char **environ;

namespace {

bool on_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder =
        folders.substr(start, end == std::string::npos ? end : end - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
      return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// The desktop's dialog program, or "" for the one drawn in the window.
std::string dialog_program() {
  const char *wanted = std::getenv("SNDBANK_EDITOR_DIALOG");
  if (wanted && *wanted)
    return std::string(wanted) == "window" || !on_path(wanted) ? "" : wanted;
  for (const char *program : {"zenity", "kdialog"})
    if (on_path(program)) return program;
  return "";
}

// Every sound file's extension, in either case: the dialogs match names
// exactly.
std::string sound_patterns() {
  std::string patterns;
  for (const char *extension : SOUND_FILE_EXTENSIONS) {
    std::string upper = extension;
    for (char &c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    patterns +=
        (patterns.empty() ? "*" : " *") + std::string(extension) + " *" + upper;
  }
  return patterns;
}

// The arguments of the dialog program for a dialog: no shell reads them, so
// no name in them can do more than name a file.
std::vector<std::string> dialog_arguments(const std::string &program,
                                          const FILE_DIALOG &dialog,
                                          unsigned long owner) {
  const bool folder = dialog.kind == DIALOG_FOLDER;
  const bool save = is_save_dialog(dialog.kind);
  const bool several = dialog.kind == DIALOG_OPEN_SOUNDS;
  std::string patterns, label;
  switch (dialog.kind) {
    case DIALOG_OPEN_BANK:
    case DIALOG_SAVE_BANK:
      patterns = "*.snd *.SND";
      label = "Sound banks";
      break;
    case DIALOG_OPEN_SOUND:
    case DIALOG_OPEN_SOUNDS:
      patterns = sound_patterns();
      label = "Sound files";
      break;
    case DIALOG_OPEN_LIST:
      patterns = "*.txt *.TXT";
      label = "Name lists";
      break;
    case DIALOG_OPEN_MOD:
    case DIALOG_SAVE_MOD:
      patterns = "*.sndmod *.SNDMOD";
      label = "Mod packs";
      break;
    case DIALOG_FOLDER:
      break;
  }
  std::vector<std::string> args = {program};
  // zenity opens a folder named with a slash at its end; without, it opens
  // the folder above with this one selected.
  std::string start = dialog.start;
  struct stat status;
  if (!start.empty() && start.back() != '/' &&
      stat(start.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    start += '/';
  // The dialog stays in front of the editor's window, as its child.
  const std::string owner_id = std::to_string(owner);
  if (program == "zenity") {
    args.insert(args.end(), {"--file-selection", "--title=" + dialog.title});
    if (owner != 0) args.push_back("--attach=" + owner_id);
    if (!start.empty()) args.push_back("--filename=" + start);
    if (folder) args.push_back("--directory");
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (several) args.insert(args.end(), {"--multiple", "--separator=\n"});
    if (!patterns.empty())
      args.insert(args.end(), {"--file-filter=" + label + " | " + patterns,
                               "--file-filter=All files | *"});
  } else {
    args.insert(args.end(), {"--title", dialog.title});
    if (owner != 0) args.insert(args.end(), {"--attach", owner_id});
    if (several) args.insert(args.end(), {"--multiple", "--separate-output"});
    args.push_back(folder ? "--getexistingdirectory"
                   : save ? "--getsavefilename"
                          : "--getopenfilename");
    args.push_back(start.empty() ? "." : start);
    if (!patterns.empty()) args.push_back(patterns + "|" + label);
  }
  return args;
}

struct RUN {
  FILE_DIALOG *dialog;
  std::string program;
  unsigned long owner;  // the editor's X window, or 0
  Uint32 wake_event;
};

// Runs the dialog program and reads the paths it prints, one a line.
int run_dialog(void *data) {
  RUN *run = static_cast<RUN *>(data);
  FILE_DIALOG &dialog = *run->dialog;
  const std::vector<std::string> args =
      dialog_arguments(run->program, dialog, run->owner);
  std::vector<char *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  int output[2];
  std::string printed;
  int status = -1;
  if (pipe(output) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0,
                                     0);
    // SDL's threads block the signals that end a program: the dialog must
    // not inherit that, or it could not be closed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
      sigaddset(&ending, signal_number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    const bool spawned = posix_spawnp(&child, argv[0], &actions, &attributes,
                                      argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned) SDL_AtomicSet(&dialog.child, static_cast<int>(child));
    close(output[1]);
    char block[4096];
    ssize_t got;
    while ((got = read(output[0], block, sizeof block)) > 0)
      printed.append(block, static_cast<size_t>(got));
    close(output[0]);
    if (spawned) {
      waitpid(child, &status, 0);
      SDL_AtomicSet(&dialog.child, 0);
    }
  }
  dialog.chosen.clear();
  if (status == 0) {
    size_t start = 0;
    while (start < printed.size()) {
      size_t end = printed.find('\n', start);
      if (end == std::string::npos) end = printed.size();
      if (end > start)
        dialog.chosen.push_back(printed.substr(start, end - start));
      start = end + 1;
    }
  }
  const Uint32 wake_event = run->wake_event;
  delete run;
  end_task(dialog.done, wake_event);
  return 0;
}

}  // namespace

void start_file_dialog(FILE_DIALOG &dialog, SDL_Window *owner,
                       Uint32 wake_event) {
  dialog.open = true;
  dialog.chosen.clear();
  SDL_AtomicSet(&dialog.done, 0);
  const std::string program = dialog_program();
  dialog.in_window = program.empty();
  if (dialog.in_window) {
    dialog.browser = FILE_BROWSER{};
    return;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const unsigned long window =
      SDL_GetWindowWMInfo(owner, &info) && info.subsystem == SDL_SYSWM_X11
          ? static_cast<unsigned long>(info.info.x11.window)
          : 0;
  RUN *run = new RUN{&dialog, program, window, wake_event};
  dialog.thread = SDL_CreateThread(run_dialog, "file dialog", run);
  if (!dialog.thread) {
    delete run;
    dialog.in_window = true;
    dialog.browser = FILE_BROWSER{};
  }
}

bool cancel_file_dialog(FILE_DIALOG &dialog) {
  if (!dialog.open || dialog.in_window) return false;
  const int child = SDL_AtomicGet(&dialog.child);
  return child > 0 && kill(static_cast<pid_t>(child), SIGTERM) == 0;
}

bool file_dialog_answered(FILE_DIALOG &dialog) {
  if (!dialog.open || dialog.in_window || SDL_AtomicGet(&dialog.done) == 0)
    return false;
  SDL_WaitThread(dialog.thread, nullptr);
  dialog.thread = nullptr;
  dialog.open = false;
  return true;
}
