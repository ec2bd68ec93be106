// Choosing files and folders: the system's own dialog where there is one
// (Windows' Open and Save dialogs; zenity or kdialog on a Linux desktop),
// run on a thread of its own so that the window goes on drawing, or else a
// browser drawn in the window, where a path can also be typed.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

enum DIALOG_KIND {
  DIALOG_OPEN_BANK,
  DIALOG_SAVE_BANK,
  DIALOG_OPEN_SOUND,   // one sound file
  DIALOG_OPEN_SOUNDS,  // one or more
  DIALOG_OPEN_LIST,
  DIALOG_FOLDER,
  DIALOG_OPEN_MOD,  // a mod pack, .sndmod
  DIALOG_SAVE_MOD,
};

// Whether the dialog names a file to write, which may be new.
inline bool is_save_dialog(DIALOG_KIND kind) {
  return kind == DIALOG_SAVE_BANK || kind == DIALOG_SAVE_MOD;
}

// The drawn browser's state.
struct FILE_BROWSER {
  std::string folder;
  std::vector<std::string> folders, files;  // in folder, sorted
  std::string typed;                        // the path field
  std::string error;                        // why the folder cannot be read
  bool focus_path = true;
  // A file to save over, once the user says so: every Save dialog asks.
  std::string confirm_path;
  // Keys for the path field, acted on once it has taken the text typed
  // before them.
  bool enter = false, escape = false;
};

struct FILE_DIALOG {
  DIALOG_KIND kind = DIALOG_OPEN_BANK;
  int purpose = 0;  // what the caller does with the answer
  std::string title;
  std::string start;  // the file or folder to start at
  bool open = false;  // asked and not answered yet
  bool in_window = false;
  SDL_Thread *thread = nullptr;
  SDL_atomic_t done{};
  SDL_atomic_t child{};  // the dialog program's process, while it runs
  std::vector<std::string> chosen;  // empty when cancelled
  FILE_BROWSER browser;
};

// Asks: on the system's dialog where there is one, else in the window
// (see draw_file_browser). The SDL event wake_event is pushed when a system
// dialog is answered.
void start_file_dialog(FILE_DIALOG &dialog, SDL_Window *owner,
                       Uint32 wake_event);

// Closes a system dialog that is open, as if cancelled: its answer comes
// as any other. False where the system's dialog cannot be closed so (on
// Windows it is the window's own and holds it meanwhile).
bool cancel_file_dialog(FILE_DIALOG &dialog);

// Whether the dialog has been answered since it was asked; its answer is
// then in chosen.
bool file_dialog_answered(FILE_DIALOG &dialog);

// Draws the browser (a modal window) while the dialog is one in the window;
// true once it has been answered. Enter and Escape reach it through
// browser_key.
bool draw_file_browser(FILE_DIALOG &dialog);
// Enter (chooses what the path field names) or Escape (cancels).
void browser_key(FILE_DIALOG &dialog, bool enter);
