// sndbank-editor: a window over one bank. The window is thin: the bank, its
// edits and its saving are the model's (bank_model.h); this folder draws
// them, takes the keyboard, the mouse and dropped files, plays sounds and
// runs the long tasks beside the window.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "bank_format.h"
#include "bank_model.h"
#include "file_dialogs.h"
#include "jobs.h"
#include "playback.h"
#include "settings.h"
#include "waveform.h"

enum COMMAND {
  COMMAND_OPEN,
  COMMAND_SAVE,
  COMMAND_SAVE_AS,
  COMMAND_EXPORT_SELECTED,
  COMMAND_EXPORT_ALL,
  COMMAND_IMPORT_LIST,
  COMMAND_MAKE_MOD,
  COMMAND_APPLY_MOD,
  COMMAND_REMOVE_MOD,
  COMMAND_CLOSE,
  COMMAND_QUIT,
  COMMAND_UNDO,
  COMMAND_REDO,
  COMMAND_REPLACE,
  COMMAND_REPLACE_FROM_FOLDER,
  COMMAND_INSERT,
  COMMAND_RENAME,
  COMMAND_DELETE,
  COMMAND_MOVE_UP,
  COMMAND_MOVE_DOWN,
  COMMAND_PLAY,
  COMMAND_PLAY_FROM_START,
  COMMAND_PAUSE,
  COMMAND_FIND,
  COMMAND_SHORTCUTS,
  COMMAND_COUNT
};

// A key with its modifiers, exactly: Ctrl+S is not Ctrl+Shift+S.
struct SHORTCUT {
  SDL_Keycode key;
  int modifiers;  // of SHORTCUT_CTRL, SHORTCUT_SHIFT, SHORTCUT_ALT
};
constexpr int SHORTCUT_CTRL = 1, SHORTCUT_SHIFT = 2, SHORTCUT_ALT = 4;

struct COMMAND_INFO {
  const char *label;      // the menu entry
  const char *keys;       // its shortcuts, as the menu and tooltip show them
  const char *tip;        // what it does, for the tooltip
  SHORTCUT shortcuts[3];  // unused ones have key 0
};
extern const COMMAND_INFO COMMANDS[COMMAND_COUNT];

// What waits on the answer to "save the changes first?".
enum PENDING {
  PENDING_NONE,
  PENDING_OPEN,
  PENDING_CLOSE,
  PENDING_QUIT,
  PENDING_MOD,  // the mod pack step in editor.mod (editor_mods.cpp)
};

// A question about the bank's file, asked in a box of its own.
enum QUESTION {
  QUESTION_NONE,
  QUESTION_SAVE_OVER_CHANGED,  // Save over a file another program changed
  QUESTION_RELOAD,             // the file changed outside, no unsaved edits
};

// What a file dialog's answer is for.
enum DIALOG_PURPOSE {
  FOR_OPEN,
  FOR_SAVE_AS,
  FOR_REPLACE,
  FOR_REPLACE_FROM_FOLDER,
  FOR_INSERT,
  FOR_IMPORT_LIST,
  FOR_EXPORT_SELECTED,
  FOR_EXPORT_ALL,
  FOR_MOD,  // the mod pack step in editor.mod
};

// Where the table's rows were drawn, in window coordinates, to find the
// row under a drop.
struct TABLE_PLACE {
  bool known = false;
  float first_row_top = 0;  // row 0's top, the scroll included
  float row_height = 1;
  float top = 0, bottom = 0;  // the rows' visible area
  int rows_per_page = 1;
};

// Making, applying or taking off a mod pack, a step at a time: each waits
// on a dialog, the unsaved-changes question or the box that asks.
enum MOD_STEP {
  MOD_NONE,
  MOD_CHOOSE_ORIGINAL,  // the bank to compare with, where there is no .bak
  MOD_DESCRIBE,         // title, author, description: the box
  MOD_CHOOSE_PACK,      // the pack to write, or to apply or take off
  MOD_CONFIRM,          // what the pack changes: the box asks
};
struct MOD_TASK {
  MOD_STEP step = MOD_NONE;
  COMMAND command = COMMAND_MAKE_MOD;  // or APPLY, REMOVE
  std::string original;                // MAKE: the bank compared with
  std::string pack;
  std::string text;  // the pack's mod.txt, to confirm
  char title[128] = {}, author[128] = {}, description[2048] = {};
  bool focus = false;  // the form's first field takes the keys
  bool enter = false;  // Enter on the question: go ahead
};

struct EDITOR {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  float scale = 1;  // the display's, 1 at 96 dpi
  Uint32 wake_event = 0;

  bool has_bank = false;
  BANK_MODEL model;
  int selected = -1;  // the entry the keys act on: the cursor
  // The selected entries, the cursor among them, by entry; several are
  // selected with Shift and Ctrl. anchor is where Shift extends from.
  std::vector<char> marked;
  int anchor = -1;
  bool scroll_to_selected = false;

  // The filter above the table, and the entries it lets through, in order.
  char filter[64] = {};
  bool filter_focus = false;   // Ctrl+F: the field takes the keys
  bool filter_active = false;  // the field has the keys
  bool filter_commit = false;  // Enter or Down: to the first match
  bool filter_clear = false;   // Esc
  std::string rows_filter;     // the text rows were made for
  int rows_state = -1;         // and the state
  std::vector<int> rows;       // the entries shown, in order

  // Menus opened from the keyboard (Alt and a letter), and their keys.
  int open_menu = -1;  // the menu to open, by its place in the menu bar
  bool menu_open = false;   // a menu is open, however it was opened
  bool close_menus = false;  // Esc
  // The state the window last drew: what it made of it is kept until then.
  int drawn_state = -1;
  std::vector<std::string> shown_names;     // each as text
  std::vector<std::string> exported_names;  // "" where export keeps the name
  std::vector<bool> repeated_names;         // an earlier entry has it

  bool renaming = false;
  bool rename_focus = false;
  bool rename_commit = false;  // Enter came: commit once the field has the text
  char rename_text[BANK_NAME_SIZE + 1] = {};  // the field: 8 bytes at most
  std::string rename_start;                   // what it held at first

  // Messages of the last task, shown in one box until it is closed.
  std::vector<std::string> messages;
  std::string messages_title;
  bool messages_open = false;

  PENDING pending = PENDING_NONE;
  std::string pending_path;
  bool continue_after_save = false;  // the pending action waits on a save

  QUESTION question = QUESTION_NONE;
  std::string question_path;  // the file the question is about
  // The file's stamp when the user last chose to keep the bank as shown,
  // so that regaining focus does not ask again about the same change.
  FILE_STAMP kept_stamp;
  MOD_TASK mod;

  PLAYBACK playback;
  JOB job;
  FILE_DIALOG dialog;
  WAVEFORM_CACHE waveform;
  TABLE_PLACE table;
  SETTINGS settings;
  std::string title;
  std::string notice;  // the status line's word on the last task
  bool quit = false;
  bool quit_after_dialog = false;  // closed while a system dialog was open
  // The least window that shows the tool bar and the status line whole,
  // in pixels, as the last frame measured it.
  int least_width = 0, least_height = 0;
  float tool_bar_height = 0;  // with its spacing, as last drawn
  bool recentre = false;      // grown to its least size: placed again
};

// --- editor_commands.cpp ---

// Whether the command can run now.
bool command_enabled(const EDITOR &editor, COMMAND command);
void run_command(EDITOR &editor, COMMAND command);
// The command a key press gives, or COMMAND_COUNT.
COMMAND command_for_key(SDL_Keycode key, Uint16 modifiers);

// Opens the bank at path, asking first about unsaved changes.
void ask_to_open(EDITOR &editor, const std::string &path);
// Files dropped at y (window coordinates): sound files on a row replace its
// sound, between rows or below them are inserted there; a bank is opened.
void drop_files(EDITOR &editor, const std::vector<std::string> &paths, float y);
// After a file dialog was answered, and when a job has ended.
void dialog_answered(EDITOR &editor);
void job_ended(EDITOR &editor);
// The answer to "save the changes first?": 0 save, 1 discard, 2 cancel.
void answer_pending(EDITOR &editor, int answer);
// What the unsaved-changes box asks: "Open text.wav: save the changes to
// sound4.snd first?".
std::string pending_question(const EDITOR &editor);
// A question's text and its answers, the first taken by Enter, the last by
// Esc; answer_question takes the index of the answer.
std::string question_text(const EDITOR &editor);
std::vector<std::string> question_answers(const EDITOR &editor);
void answer_question(EDITOR &editor, int answer);
// The window has regained the focus: a bank that another program changed
// meanwhile, with no unsaved edits here, is offered again.
void window_focused(EDITOR &editor);
// Selects the entry alone (an index past either end: the nearest entry).
void select_entry(EDITOR &editor, int index);
// Shift: every shown entry from the anchor to index; Ctrl: the entry in or
// out of the selection, which keeps the others.
void extend_selection(EDITOR &editor, int index);
void toggle_selection(EDITOR &editor, int index);
// Moves the cursor only (Ctrl and an arrow).
void move_cursor(EDITOR &editor, int index);
// The selected entries in order; the cursor's alone where none is marked.
std::vector<int> selected_entries(const EDITOR &editor);
// Where a seek on the waveform asks the selected sound to play from.
void seek_selected(EDITOR &editor, size_t sample);
// The filter's rows, made again when the bank or the text changed.
void follow_filter(EDITOR &editor);
void commit_rename(EDITOR &editor);
void cancel_rename(EDITOR &editor);
// Each message that the shared units show reaches the window, from any
// thread: show_message_text is the model's sink, and take_messages moves
// what arrived into the window's box.
void start_taking_messages(Uint32 wake_event);
void show_message_text(const std::string &text, void *);
void take_messages(EDITOR &editor);

// Opens the bank at path now, whatever it holds unsaved.
void open_bank_now(EDITOR &editor, const std::string &path);
// Whether a dialog or a job is running.
bool editor_busy(const EDITOR &editor);

// --- editor_mods.cpp ---

// Whether this editor was built with mod packs (libzip); without, their
// menu entries are hidden and a dropped pack is refused with the reason.
bool mods_built();
// The command's first step; the others follow on dialogs and answers.
void start_mod_command(EDITOR &editor, COMMAND command);
// A pack dropped on the window: offered to apply to the open bank.
void offer_mod_pack(EDITOR &editor, const std::string &path);
// The next step once a FOR_MOD dialog was answered (chosen empty: cancel),
// and once the changes were saved (PENDING_MOD).
void mod_dialog_answered(EDITOR &editor,
                         const std::vector<std::string> &chosen);
void mod_after_save(EDITOR &editor);
// What the unsaved-changes question is asked for: "Apply boom.sndmod".
std::string mod_pending_action(const EDITOR &editor);
// Draws the form or the question while the task waits on one.
void draw_mod_box(EDITOR &editor);

// --- editor_view.cpp ---

// Draws one frame of the window.
void draw_editor(EDITOR &editor);
// The window's title for the bank: "*sound3.snd — sndbank editor".
std::string window_title(const EDITOR &editor);
// A bank name as text: well-formed UTF-8 as it is, other bytes as their
// Windows-1252 characters, control characters as \xNN.
std::string name_as_text(const std::string &name);
// Whether a name (as text) holds the filter's text, letters in any case.
// It looks at one name at a time, so that names from several banks can be
// filtered alike.
bool name_matches(const std::string &name, const std::string &filter);
// A duration in seconds at the bank's rate: "0.250 s", "1:02.500".
std::string duration_text(size_t samples);
