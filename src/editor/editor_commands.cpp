// The editor's commands: what each menu entry, shortcut and drop does to the
// bank, through the model, and the tasks that run beside the window.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "editor.h"
#include "file_names.h"
#include "fonts.h"
#include "messages.h"
#include "platform.h"
#include "sound_probe.h"

// Turns a user's request into a change of the EDITOR: menu entries and keys pass through
// command_enabled and run_command, drops through drop_files. What can't be done at once leaves its
// purpose in editor.dialog, editor.job, editor.pending or editor.question and returns;
// dialog_answered, job_ended, answer_pending and answer_question pick it up from there. After an
// edit, after_edit puts the selection on the entry the model names, so cursor, marks and anchor
// fit the new list. Messages cross from other threads through one locked list. This table is
// indexed by COMMAND, so its rows must stay in the order of that enum.
const COMMAND_INFO COMMANDS[COMMAND_COUNT] = {
    {"Open...", "Ctrl+O", "Open a bank", {{SDLK_o, SHORTCUT_CTRL}}},
    {"Save",
     "Ctrl+S",
     "Save the bank under its own name",
     {{SDLK_s, SHORTCUT_CTRL}}},
    {"Save As...",
     "Ctrl+Shift+S",
     "Save the bank under another name",
     {{SDLK_s, SHORTCUT_CTRL | SHORTCUT_SHIFT}}},
    {"Export Selected...",
     "Ctrl+E",
     "Write the selected sounds as WAV files into a folder",
     {{SDLK_e, SHORTCUT_CTRL}}},
    {"Export All...",
     "Ctrl+Shift+E",
     "Write every sound as a WAV file, and the name list, into a folder",
     {{SDLK_e, SHORTCUT_CTRL | SHORTCUT_SHIFT}}},
    {"Import Name List...",
     "Ctrl+L",
     "Read a name list and its sound files in place of the bank's sounds",
     {{SDLK_l, SHORTCUT_CTRL}}},
    {"Make Mod Pack...",
     "",
     "Write a mod pack of the changes from the bank's original (its .bak) "
     "to the bank",
     {}},
    {"Apply Mod Pack...",
     "",
     "Make a mod pack's changes to the banks of this bank's folder",
     {}},
    {"Remove Mod Pack...",
     "",
     "Take a mod pack's changes off the banks of this bank's folder again",
     {}},
    {"Close", "Ctrl+W", "Close the bank", {{SDLK_w, SHORTCUT_CTRL}}},
    {"Quit",
     "Ctrl+Q, Alt+F4",
     "Quit the editor",
     {{SDLK_q, SHORTCUT_CTRL}, {SDLK_F4, SHORTCUT_ALT}}},
    {"Undo", "Ctrl+Z", "Undo the last edit", {{SDLK_z, SHORTCUT_CTRL}}},
    {"Redo",
     "Ctrl+Y, Ctrl+Shift+Z",
     "Redo the edit undone last",
     {{SDLK_y, SHORTCUT_CTRL}, {SDLK_z, SHORTCUT_CTRL | SHORTCUT_SHIFT}}},
    {"Replace Sound...",
     "Ctrl+R",
     "Replace the selected sound from a sound file (or drop the file on its "
     "row)",
     {{SDLK_r, SHORTCUT_CTRL}}},
    {"Replace from Folder...",
     "Ctrl+Shift+R",
     "Replace every sound that a file of a folder is named for, as import "
     "finds a name's file",
     {{SDLK_r, SHORTCUT_CTRL | SHORTCUT_SHIFT}}},
    {"Insert Sounds...",
     "Ctrl+I",
     "Insert sounds from files after the selected one (or drop the files "
     "between rows)",
     {{SDLK_i, SHORTCUT_CTRL}}},
    {"Rename", "F2", "Rename the selected sound", {{SDLK_F2, 0}}},
    {"Delete", "Delete", "Delete the selected sounds", {{SDLK_DELETE, 0}}},
    {"Move Up",
     "Alt+Up",
     "Move the selected sounds up",
     {{SDLK_UP, SHORTCUT_ALT}}},
    {"Move Down",
     "Alt+Down",
     "Move the selected sounds down",
     {{SDLK_DOWN, SHORTCUT_ALT}}},
    {"Play",
     "Space",
     "Play the selected sound as the game does, 8-bit mono at 22050 Hz; "
     "again to stop",
     {{SDLK_SPACE, 0}}},
    {"Play From Start",
     "Enter",
     "Play the selected sound from its start",
     {{SDLK_RETURN, 0}, {SDLK_KP_ENTER, 0}}},
    {"Pause", "P", "Pause the sound, or go on", {{SDLK_p, 0}}},
    {"Find...",
     "Ctrl+F",
     "Show only the sounds whose name holds a text",
     {{SDLK_f, SHORTCUT_CTRL}}},
    {"Keyboard Shortcuts", "F1", "Show every shortcut", {{SDLK_F1, 0}}},
};

namespace {

// The messages that the shared units show, from whichever thread, until
// the window takes them.
SDL_mutex *message_lock;
// Read and written only under message_lock: show_message_text appends from any thread, and
// take_messages empties it for the window.
std::vector<std::string> arrived_messages;
Uint32 message_wake_event;

void select_only(EDITOR &editor, int index);
std::string entry_label(const EDITOR &editor, int index);

// A question on screen counts as busy just as a job or a dialog does, so command_enabled and
// drop_files refuse everything until it is answered. answer_question is not held up by this, since
// start_save, ask and open_now do not test it.
bool busy(const EDITOR &editor) {
  return job_running(editor.job) || editor.dialog.open ||
         editor.question != QUESTION_NONE;
}

// The cursor is -1 when there is no bank or the bank is empty, so this must hold before
// state.entries is indexed with editor.selected.
bool selection_valid(const EDITOR &editor) {
  return editor.has_bank && editor.selected >= 0 &&
         editor.selected < static_cast<int>(editor.model.state.entries.size());
}

// On Windows two forms count: a drive letter, colon and separator, as in C:\banks, or two leading
// separators, as in a network path. The form C:banks is not absolute, as it depends on that
// drive's working folder.
bool is_absolute(const std::string &path) {
  if (HOST_FILE_NAMES != WINDOWS_FILE_NAMES)
    return !path.empty() && path[0] == '/';
  return (path.size() > 2 && path[1] == ':' &&
          (path[2] == '\\' || path[2] == '/')) ||
         (path.size() > 1 && (path[0] == '\\' || path[0] == '/') &&
          (path[1] == '\\' || path[1] == '/'));
}

// A path that stays right whatever the working folder, for the list of
// recent banks.
std::string absolute_path(const std::string &path) {
  // A path that is already absolute comes back unchanged, and so does a relative one when the
  // working folder can't be found.
  if (is_absolute(path)) return path;
  const std::string here = current_directory();
  if (here.empty()) return path;
  const char separator = HOST_FILE_NAMES == WINDOWS_FILE_NAMES ? '\\' : '/';
  // A root folder already ends in its separator: from "/" the file a.snd becomes "/a.snd", while
  // from "/home" it needs one added to become "/home/a.snd".
  return here.back() == separator ? here + path : here + separator + path;
}

// Only starts the dialog. The purpose stored here is what dialog_answered later uses to tell what
// the chosen paths are for, so it must be set before the dialog starts.
void ask(EDITOR &editor, DIALOG_KIND kind, DIALOG_PURPOSE purpose,
         const std::string &title, const std::string &start) {
  editor.dialog.kind = kind;
  editor.dialog.purpose = purpose;
  editor.dialog.title = title;
  editor.dialog.start = start;
  start_file_dialog(editor.dialog, editor.window, editor.wake_event);
}

// Where dialogs start: the bank's folder, or the last bank's.
std::string dialog_folder(const EDITOR &editor) {
  std::string folder, name;
  if (editor.has_bank)
    split_path(editor.model.path, folder, name);
  else if (!editor.settings.recent.empty())
    split_path(editor.settings.recent[0], folder, name);
  // A bank opened from the working folder: that folder, named whole, so
  // that a dialog does not start in its own choice (Recent, Desktop).
  return folder.empty() || folder == "." ? current_directory()
                                         : absolute_path(folder);
}

// The job gets its own copy of the model from job_copy, and job_ended brings the result back.
// Callers fill in the job's other fields (target, paths, index, indices) first, since the job may
// read them as soon as it has started.
void start(EDITOR &editor, JOB_KIND kind) {
  editor.job.kind = kind;
  editor.job.bank = job_copy(editor.model);
  editor.messages.clear();
  if (!start_job(editor.job, editor.wake_event))
    editor.notice = "Could not start the task";
}

// Whether two paths name one file: the same text, or the same identity.
bool same_file(const std::string &one, const std::string &other) {
  // Equal text settles it without touching the disk. Otherwise both files must be identified, so a
  // target that does not exist yet counts as a different file. The identities have only an order,
  // so they are equal when neither is less than the other.
  if (one == other) return true;
  FILE_IDENTITY a, b;
  return identify_file(one.c_str(), a) && identify_file(other.c_str(), b) &&
         !(a < b) && !(b < a);
}

// Saves to path; over the bank's own file that another program changed
// since, only once the user said so (overwrite).
void start_save(EDITOR &editor, const std::string &path,
                bool overwrite = false) {
  // Comparing by same_file catches a Save As that picks the bank's own file, also under another
  // spelling or link.
  if (!overwrite && same_file(path, editor.model.path) &&
      bank_changed_on_disk(editor.model)) {
    // No job starts here. pending and continue_after_save are left as they are, so that if the
    // user chooses to save over the file, the second call with overwrite set still leads on to the
    // waiting open, close or quit.
    editor.question = QUESTION_SAVE_OVER_CHANGED;
    editor.question_path = path;
    return;
  }
  editor.job.target = path;
  editor.job.total_bytes = bytes_to_save(editor.model, path);
  start(editor, JOB_SAVE);
}

// index is the entry to replace for JOB_REPLACE and the place of the first new entry for
// JOB_INSERT; callers pass 0 for the jobs that work on the whole bank.
void start_decode(EDITOR &editor, JOB_KIND kind,
                  const std::vector<std::string> &paths, int index) {
  if (paths.empty()) return;
  editor.job.paths = paths;
  editor.job.index = index;
  start(editor, kind);
}

// Loads into a model of its own and moves it over only on success, so a file that can't be read
// leaves the open bank, its edits and its undo history in place. Playback and a rename in progress
// end either way.
void open_now(EDITOR &editor, const std::string &path) {
  stop_playing(editor.playback);
  // This must come before select_only below, which commits a rename when the cursor moves: the
  // name typed for the old bank would otherwise go to an entry of the new one.
  cancel_rename(editor);
  editor.messages.clear();
  BANK_MODEL opened;
  if (!load_bank(path, opened, true)) return;
  editor.model = std::move(opened);
  // A choice to keep what is shown was made about the previous contents, so it must not silence
  // window_focused for the bank just loaded.
  editor.kept_stamp = FILE_STAMP();
  editor.has_bank = true;
  // Both caches are keyed by the state's id. Setting them to -1 has the names and the filtered
  // rows made again, even if the new bank's state has the same id as the old one's.
  editor.drawn_state = -1;
  editor.rows_state = -1;
  select_only(editor, editor.model.state.focus);
  editor.notice = "Opened";
  remember_bank(editor.settings, absolute_path(path));
  save_settings(editor.settings);
}

// Drops the model with any unsaved edits and asks nothing. ask_pending must have put the question
// first, which is why run_command goes through it.
void close_now(EDITOR &editor) {
  stop_playing(editor.playback);
  cancel_rename(editor);
  editor.model = BANK_MODEL{};
  editor.has_bank = false;
  editor.selected = -1;
  editor.marked.clear();
  editor.drawn_state = -1;
  editor.rows_state = -1;
  editor.notice.clear();
}

void do_pending(EDITOR &editor) {
  const PENDING pending = editor.pending;
  // Cleared before the action runs, so that the action may set a new pending one without its being
  // wiped here. The path is kept, as open_now still needs it.
  editor.pending = PENDING_NONE;
  switch (pending) {
    case PENDING_OPEN:
      open_now(editor, editor.pending_path);
      break;
    case PENDING_CLOSE:
      close_now(editor);
      break;
    case PENDING_QUIT:
      editor.quit = true;
      break;
    case PENDING_MOD:
      mod_after_save(editor);
      break;
    case PENDING_NONE:
      break;
  }
}

// Asks about unsaved changes before the pending action, or does it.
void ask_pending(EDITOR &editor, PENDING pending, const std::string &path) {
  // Pending is set in either case: with nothing to save, do_pending uses it at once; otherwise it
  // stays set, which is what shows the question, until answer_pending is called.
  editor.pending = pending;
  editor.pending_path = path;
  if (!editor.has_bank || !bank_modified(editor.model)) do_pending(editor);
}

int entry_count(const EDITOR &editor) {
  return editor.has_bank ? static_cast<int>(editor.model.state.entries.size())
                         : 0;
}

// The cursor on index (the nearest entry), which alone is selected.
void select_only(EDITOR &editor, int index) {
  const int count = entry_count(editor);
  // With 5 entries, index 9 gives 4 and index -1 gives 0. An empty bank is handled apart, because
  // std::clamp must not be given an upper bound below the lower one.
  const int chosen = count == 0 ? -1 : std::clamp(index, 0, count - 1);
  // The rename must be committed while editor.selected is still the entry being renamed. The
  // commit may call this method again through after_edit, but by then renaming is false, so it
  // goes no deeper, and the lines below set the selection wanted here.
  if (chosen != editor.selected && editor.renaming) commit_rename(editor);
  editor.selected = chosen;
  editor.anchor = chosen;
  // The marks are sized anew each time, as the entry count may have changed. selected_entries
  // ignores marks whose size does not match the count.
  editor.marked.assign(static_cast<size_t>(count), 0);
  if (chosen >= 0) editor.marked[static_cast<size_t>(chosen)] = 1;
  editor.scroll_to_selected = true;
}

// To be called after each successful edit, undo or redo, since old indices may no longer fit the
// list. It clears the notice, so a caller that wants to report something sets its notice
// afterwards, as job_ended does.
void after_edit(EDITOR &editor) {
  select_only(editor, editor.model.state.focus);
  editor.notice.clear();
}

// The entry as the status line names it: "4 door".
std::string entry_label(const EDITOR &editor, int index) {
  // Entries are counted from 0 inside and from 1 on screen, so index 3 is shown as "4". The index
  // must be valid, as it isn't checked here.
  return std::to_string(index + 1) + " " +
         name_as_text(editor.model.state.entries[index].name);
}

// The bank's file changed outside before a sound wanted was read: said
// rather than silence, and the bank offered again where that loses no edit.
void offer_changed_bank(EDITOR &editor) {
  // With unsaved edits, opening the file again would lose them, so nothing is offered. A question
  // already on screen is not replaced either, since its answer would then be taken for the wrong
  // one.
  if (bank_modified(editor.model) || editor.question != QUESTION_NONE) return;
  editor.question = QUESTION_RELOAD;
  editor.question_path = editor.model.path;
}

void play_selected(EDITOR &editor) {
  if (!selection_valid(editor)) return;
  const SOUND_BYTES &sound = editor.model.state.entries[editor.selected].sound;
  // lost() is asked only after this read, because it is the read that finds out whether the file
  // still holds the sound.
  sound.data();  // read here, not in the sound device's callback
  if (sound.lost()) {
    stop_playing(editor.playback);
    show_message(MSG_CHANGED_WHILE_OPEN, editor.model.path.c_str());
    offer_changed_bank(editor);
    return;
  }
  start_playing(editor.playback, sound, entry_label(editor, editor.selected));
}

// Compares the sound and not the row number, so the answer does not depend on where the entry
// stands in the list.
bool plays_selected(const EDITOR &editor) {
  return selection_valid(editor) &&
         plays(editor.playback,
               editor.model.state.entries[editor.selected].sound);
}

// Space: the selected sound plays, or stops when it is the one playing.
void play_or_stop(EDITOR &editor) {
  if (plays_selected(editor))
    stop_playing(editor.playback);
  else
    play_selected(editor);
}

// While a sound plays, moving to another row plays that one: auditioning.
void audition(EDITOR &editor, int before) {
  if (editor.playback.playing && editor.selected != before &&
      !plays_selected(editor))
    play_selected(editor);
}

// Where the row of entry index is among the shown rows, or -1.
int row_of(const EDITOR &editor, int index) {
  // editor.rows holds entry indices in the order shown. With a filter that leaves entries 2, 5 and
  // 9, entry 5 is at row 1, and entry 3, being hidden, gives -1.
  const auto found =
      std::find(editor.rows.begin(), editor.rows.end(), index);
  return found == editor.rows.end()
             ? -1
             : static_cast<int>(found - editor.rows.begin());
}

void start_rename(EDITOR &editor) {
  const std::string text =
      name_as_text(editor.model.state.entries[editor.selected].name);
  // At most 8 bytes, cut between characters.
  size_t size = std::min<size_t>(text.size(), BANK_NAME_SIZE);
  // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut just before it would split
  // that character. With seven letters and a two-byte "é" the text has 9 bytes: the cut at 8 falls
  // inside the "é" and moves back to 7, which drops it whole. A text that fits is not cut.
  while (size > 0 && size < text.size() &&
         (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
    size--;
  // Kept so that commit_rename can tell whether the user changed anything. A name that had to be
  // converted or cut for the field is then not rewritten by merely pressing Enter.
  editor.rename_start = text.substr(0, size);
  std::snprintf(editor.rename_text, sizeof editor.rename_text, "%s",
                editor.rename_start.c_str());
  editor.renaming = true;
  editor.rename_focus = true;
  editor.rename_commit = false;
  editor.scroll_to_selected = true;
}

// Whether a file is a bank, to be opened rather than read as a sound: a
// .snd name, or a file that holds no sound and whose count and directory
// fit it, every entry inside. A text or damaged sound file is no bank.
bool is_bank_file(const std::string &path) {
  // The name alone decides, without opening the file, so a damaged or missing .snd still goes to
  // load_bank rather than being tried as a sound.
  if (has_extension(file_name_of(path), ".snd")) return true;
  FILE_PTR file;
  if (open_regular_input(path.c_str(), file) != INPUT_OPENED) return false;
  WAV_HEADER header;
  const CONTAINER *container;
  if (probe_sound(file.get(), header, container) != PROBE_NOT_SOUND)
    return false;
  const int64_t size = input_size(file.get());
  unsigned char count_bytes[BANK_COUNT_SIZE];
  // The probe has read from the file and moved its position, so it goes back to the start before
  // the count is read. A file too short to hold the count is ruled out first.
  if (size < BANK_COUNT_SIZE || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
      std::fread(count_bytes, 1, sizeof count_bytes, file.get()) !=
          sizeof count_bytes)
    return false;
  const int count = read_bank_count(count_bytes);
  // This bounds the count by the file's real size before the loop, so a huge count in some other
  // kind of file is refused at once instead of being followed record by record.
  if (count < 0 || bank_data_start(count) > size) return false;
  for (int i = 0; i < count; i++) {
    unsigned char record[BANK_ENTRY_SIZE];
    if (std::fread(record, 1, sizeof record, file.get()) != sizeof record)
      return false;
    const BANK_ENTRY entry = read_bank_entry(record);
    // The sum is made in 64 bits: an offset and a length of 2,000,000,000 each would not fit in 32
    // bits, and a wrapped sum could pass as lying inside the file. An entry of length 0 is
    // allowed, also at the very end of the file.
    if (entry.length < 0 || entry.offset < bank_data_start(count) ||
        static_cast<int64_t>(entry.offset) + entry.length > size)
      return false;
  }
  return true;
}

}  // namespace

// Besides telling what can be chosen, this guards run_command, whose cases rely on it:
// start_rename, for example, indexes the selected entry without checking it again.
bool command_enabled(const EDITOR &editor, COMMAND command) {
  if (busy(editor)) return false;
  const BANK_MODEL &model = editor.model;
  const int count = static_cast<int>(model.state.entries.size());
  switch (command) {
    case COMMAND_OPEN:
    case COMMAND_QUIT:
    case COMMAND_SHORTCUTS:
      return true;
    case COMMAND_SAVE:
    case COMMAND_SAVE_AS:
    case COMMAND_EXPORT_ALL:
    case COMMAND_IMPORT_LIST:
    case COMMAND_CLOSE:
    case COMMAND_INSERT:
    case COMMAND_REPLACE_FROM_FOLDER:
      return editor.has_bank;
    case COMMAND_UNDO:
      return editor.has_bank && !model.undo_states.empty();
    case COMMAND_REDO:
      return editor.has_bank && !model.redo_states.empty();
    case COMMAND_EXPORT_SELECTED:
    case COMMAND_REPLACE:
    case COMMAND_RENAME:
    case COMMAND_DELETE:
      return selection_valid(editor);
    case COMMAND_MOVE_UP:
      // selected_entries is in rising order and falls back to the cursor, so with a valid
      // selection front() exists and is the topmost entry. If that one is at 0 the whole group
      // stays where it is; the move down tests back() in the same way.
      return selection_valid(editor) && selected_entries(editor).front() > 0;
    case COMMAND_MOVE_DOWN:
      return selection_valid(editor) &&
             selected_entries(editor).back() + 1 < count;
    case COMMAND_PLAY:
      return editor.playback.device != 0 &&
             (editor.playback.playing || selection_valid(editor));
    case COMMAND_PLAY_FROM_START:
      return editor.playback.device != 0 && selection_valid(editor);
    case COMMAND_PAUSE:
      return editor.playback.playing;
    case COMMAND_FIND:
      return editor.has_bank;
    case COMMAND_MAKE_MOD:
    case COMMAND_APPLY_MOD:
    case COMMAND_REMOVE_MOD:
      return mods_built() && editor.has_bank;
    case COMMAND_COUNT:
      break;
  }
  return false;
}

void run_command(EDITOR &editor, COMMAND command) {
  if (!command_enabled(editor, command)) return;
  // A name being typed is kept before another command acts, so that a save, for instance, includes
  // it. This comes before the cursor is read below, because the commit can move the cursor through
  // after_edit.
  if (editor.renaming && command != COMMAND_RENAME) commit_rename(editor);
  BANK_MODEL &model = editor.model;
  const int selected = editor.selected;
  switch (command) {
    case COMMAND_OPEN:
      ask(editor, DIALOG_OPEN_BANK, FOR_OPEN, "Open a bank",
          dialog_folder(editor));
      break;
    case COMMAND_SAVE:
      start_save(editor, model.path);
      break;
    case COMMAND_SAVE_AS:
      ask(editor, DIALOG_SAVE_BANK, FOR_SAVE_AS, "Save the bank as",
          absolute_path(model.path));
      break;
    case COMMAND_EXPORT_SELECTED:
      ask(editor, DIALOG_FOLDER, FOR_EXPORT_SELECTED,
          "Export the selected sound into a folder", dialog_folder(editor));
      break;
    case COMMAND_EXPORT_ALL:
      ask(editor, DIALOG_FOLDER, FOR_EXPORT_ALL,
          "Export every sound into a folder", dialog_folder(editor));
      break;
    case COMMAND_IMPORT_LIST:
      ask(editor, DIALOG_OPEN_LIST, FOR_IMPORT_LIST,
          "Import a name list in place of the bank", dialog_folder(editor));
      break;
    case COMMAND_MAKE_MOD:
    case COMMAND_APPLY_MOD:
    case COMMAND_REMOVE_MOD:
      start_mod_command(editor, command);
      break;
    case COMMAND_CLOSE:
      // Closing and quitting only state the wish here: ask_pending does it at once when nothing is
      // unsaved, and otherwise waits for the answer.
      ask_pending(editor, PENDING_CLOSE, "");
      break;
    case COMMAND_QUIT:
      ask_pending(editor, PENDING_QUIT, "");
      break;
    case COMMAND_UNDO:
      if (undo(model)) after_edit(editor);
      break;
    case COMMAND_REDO:
      if (redo(model)) after_edit(editor);
      break;
    case COMMAND_REPLACE:
      ask(editor, DIALOG_OPEN_SOUND, FOR_REPLACE,
          "Replace the selected sound from a file", dialog_folder(editor));
      break;
    case COMMAND_REPLACE_FROM_FOLDER:
      ask(editor, DIALOG_FOLDER, FOR_REPLACE_FROM_FOLDER,
          "Replace sounds from the files of a folder", dialog_folder(editor));
      break;
    case COMMAND_INSERT:
      ask(editor, DIALOG_OPEN_SOUNDS, FOR_INSERT,
          "Insert sounds after the selected one", dialog_folder(editor));
      break;
    case COMMAND_RENAME:
      start_rename(editor);
      break;
    case COMMAND_DELETE:
      if (delete_entries(model, selected_entries(editor))) after_edit(editor);
      break;
    case COMMAND_MOVE_UP:
    case COMMAND_MOVE_DOWN: {
      const int delta = command == COMMAND_MOVE_UP ? -1 : 1;
      // Taken before the move, because afterwards the same indices stand for other entries.
      const std::vector<int> moving = selected_entries(editor);
      if (!move_entries(model, moving, delta)) break;
      // The moved entries stay selected, and the cursor and the anchor stay
      // on their entries, wherever the move put them.
      std::vector<int> order(model.state.entries.size());
      // order repeats the move on plain indices: order[i] is the old index of the entry now at i.
      // Moving 1 and 2 up among five entries turns 0 1 2 3 4 into 1 2 0 3 4.
      for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
      std::vector<int> swaps = moving;
      // Moving down must start from the lowest row. For 1 and 2, swapping 2 with 3 and then 1 with
      // 2 gives 0 3 1 2 4, the pair kept together; in rising order, entry 1 would be carried down
      // twice and entry 2 pushed up.
      if (delta > 0) std::reverse(swaps.begin(), swaps.end());
      for (const int index : swaps) std::swap(order[index], order[index + delta]);
      // Finds where an old index ended up. An index that is not in the list, such as an anchor of
      // -1, comes back unchanged.
      const auto place = [&](int entry) {
        const auto found = std::find(order.begin(), order.end(), entry);
        return found == order.end() ? entry
                                    : static_cast<int>(found - order.begin());
      };
      // Worked out before after_edit, which sets the anchor to the model's focus. The cursor's old
      // index was saved at the top of the method for the same reason.
      const int anchor = place(editor.anchor);
      after_edit(editor);
      editor.marked.assign(order.size(), 0);
      for (const int index : moving)
        editor.marked[static_cast<size_t>(index + delta)] = 1;
      editor.selected = place(selected);
      editor.anchor = anchor;
      break;
    }
    case COMMAND_PLAY:
      play_or_stop(editor);
      break;
    case COMMAND_PLAY_FROM_START:
      play_selected(editor);
      break;
    case COMMAND_PAUSE:
      pause_playing(editor.playback, !editor.playback.paused);
      break;
    case COMMAND_FIND:
      // Only raises a flag: the field takes the focus when the window is next drawn.
      editor.filter_focus = true;
      break;
    case COMMAND_SHORTCUTS:
      editor.messages_title = "Keyboard shortcuts";
      // The list uses the same box as the messages of tasks, so what the box held is replaced.
      // Commands with an empty keys text, such as the mod pack ones, are left out.
      editor.messages.clear();
      for (const COMMAND_INFO &info : COMMANDS)
        if (*info.keys)
          editor.messages.push_back(std::string(info.keys) + ": " + info.label);
      editor.messages.push_back(
          "Up, Down, Home, End, Page Up, Page Down: select a sound");
      editor.messages.push_back(
          "Shift with a click or those keys: select the sounds between; "
          "Ctrl with a click: one more or one less; Ctrl+Space: the one "
          "under the cursor in or out");
      editor.messages.push_back(
          "A click or drag on the waveform: play from there");
      editor.messages.push_back(
          "In the filter: Enter or Down goes to the first match, Esc "
          "clears it");
      editor.messages.push_back(
          "Alt+F, Alt+E, Alt+S, Alt+H: open a menu; Esc closes it");
      editor.messages.push_back(
          "In a name being renamed: Enter keeps it, Esc cancels");
      editor.messages_open = true;
      break;
    case COMMAND_COUNT:
      break;
  }
}

COMMAND command_for_key(SDL_Keycode key, Uint16 modifiers) {
  // Left and right keys count alike, and locks such as Caps Lock are ignored, since only these
  // three masks are looked at. The held modifiers must then match exactly: Ctrl+Shift+Z gives 1 |
  // 2 = 3, which finds Redo's second shortcut and not Undo, which has 1.
  const int held = ((modifiers & KMOD_CTRL) ? SHORTCUT_CTRL : 0) |
                   ((modifiers & KMOD_SHIFT) ? SHORTCUT_SHIFT : 0) |
                   ((modifiers & KMOD_ALT) ? SHORTCUT_ALT : 0);
  for (int command = 0; command < COMMAND_COUNT; command++)
    for (const SHORTCUT &shortcut : COMMANDS[command].shortcuts)
      if (shortcut.key != 0 && shortcut.key == key &&
          shortcut.modifiers == held)
        return static_cast<COMMAND>(command);
  return COMMAND_COUNT;
}

void open_bank_now(EDITOR &editor, const std::string &path) {
  open_now(editor, path);
}

bool editor_busy(const EDITOR &editor) { return busy(editor); }

void ask_to_open(EDITOR &editor, const std::string &path) {
  if (busy(editor)) return;
  ask_pending(editor, PENDING_OPEN, path);
}

void drop_files(EDITOR &editor, const std::vector<std::string> &paths,
                float y) {
  if (paths.empty() || busy(editor)) return;
  // A mod pack is applied, never opened as a bank.
  if (paths.size() == 1 && has_extension(file_name_of(paths[0]), ".sndmod")) {
    offer_mod_pack(editor, paths[0]);
    return;
  }
  // Only a bank opens: any other file is a sound for the bank, read as -i
  // reads it or refused with its message, the bank staying as it was.
  if (paths.size() == 1 && is_bank_file(paths[0])) {
    ask_to_open(editor, paths[0]);
    return;
  }
  if (!editor.has_bank) {
    editor.notice = file_name_of(paths[0]) + " is no sound bank";
    return;
  }
  const int count = static_cast<int>(editor.model.state.entries.size());
  const TABLE_PLACE &table = editor.table;
  // With no selection the cursor is -1, so this gives 0, the start of the bank.
  int index = editor.selected + 1;  // beside the table: after the selection
  const int shown = static_cast<int>(editor.rows.size());
  if (table.known && y >= table.top && y < table.bottom) {
    // The whole part is the row and the fraction the place within it. With row 0's top at 100 and
    // rows 20 high, a drop at 150 gives 2.5: the middle of row 2, so one file replaces its sound.
    // At 144 it is 2.2, which inserts before that row, and at 157 it is 2.85, which inserts after
    // it.
    const float rows = (y - table.first_row_top) / table.row_height;
    const int row = static_cast<int>(rows);
    const float within = rows - static_cast<float>(row);
    if (row >= shown) {
      // The empty space below the rows: after the last one shown.
      index = shown == 0 ? count : editor.rows.back() + 1;
    } else if (paths.size() == 1 && within > 0.25f && within < 0.75f) {
      select_only(editor, editor.rows[row]);
      start_decode(editor, JOB_REPLACE, paths, editor.rows[row]);
      return;
    } else {
      // A row is turned into its entry through editor.rows, as the two differ under a filter.
      // Several files dropped together are inserted even over the middle of a row, at the nearer
      // of its edges.
      index = within < 0.5f ? editor.rows[row] : editor.rows[row] + 1;
    }
  }
  start_decode(editor, JOB_INSERT, paths, std::clamp(index, 0, count));
}

void dialog_answered(EDITOR &editor) {
  // A copy, because what follows can start another dialog, which uses the same editor.dialog.
  const std::vector<std::string> chosen = editor.dialog.chosen;
  // The mod pack steps come before the test for an empty answer, because they must hear of a
  // cancelled dialog too; for the other purposes a cancel simply does nothing.
  if (editor.dialog.purpose == FOR_MOD) {
    mod_dialog_answered(editor, chosen);
    return;
  }
  if (chosen.empty()) return;
  for (const std::string &path : chosen) note_text(path);
  switch (static_cast<DIALOG_PURPOSE>(editor.dialog.purpose)) {
    case FOR_OPEN:
      ask_to_open(editor, chosen[0]);
      break;
    case FOR_SAVE_AS:
      // Without overwrite, so choosing the bank's own file here is still checked for changes by
      // another program.
      start_save(editor, chosen[0]);
      break;
    case FOR_REPLACE:
      if (selection_valid(editor))
        start_decode(editor, JOB_REPLACE, {chosen[0]}, editor.selected);
      break;
    case FOR_REPLACE_FROM_FOLDER:
      start_decode(editor, JOB_REPLACE_FOLDER, {chosen[0]}, 0);
      break;
    case FOR_INSERT:
      start_decode(editor, JOB_INSERT, chosen,
                   std::max(editor.selected + 1, 0));
      break;
    case FOR_IMPORT_LIST:
      start_decode(editor, JOB_IMPORT_LIST, {chosen[0]}, 0);
      break;
    case FOR_MOD:
      break;
    case FOR_EXPORT_SELECTED:
    case FOR_EXPORT_ALL:
      editor.job.target = chosen[0];
      // The job is reused from task to task, so the indices of an earlier export must go before
      // new ones are added. The filter does not matter to Export All, which takes every entry of
      // the bank.
      editor.job.indices.clear();
      editor.job.with_list = editor.dialog.purpose == FOR_EXPORT_ALL;
      if (editor.job.with_list) {
        for (size_t i = 0; i < editor.model.state.entries.size(); i++)
          editor.job.indices.push_back(static_cast<int>(i));
      } else if (selection_valid(editor)) {
        editor.job.indices = selected_entries(editor);
      }
      start(editor, JOB_EXPORT);
      break;
  }
}

void job_ended(EDITOR &editor) {
  JOB &job = editor.job;
  BANK_MODEL &model = editor.model;
  // Taken and cleared at once, so that no way out of this method leaves it set, where it would
  // carry out a pending action after some later, unrelated save.
  const bool continue_after_save = editor.continue_after_save;
  editor.continue_after_save = false;
  if (job.cancelled) {
    editor.notice = "Cancelled";
    // A cancelled save must not lead on to the open, close or quit that waited for it, as the
    // edits are still unsaved.
    editor.pending = PENDING_NONE;
    return;
  }
  switch (job.kind) {
    case JOB_REPLACE:
      // An empty list means that no sound was read, so the bank is left alone.
      if (!job.entries.empty() &&
          replace_sound(model, job.index, job.entries[0].sound)) {
        after_edit(editor);
        editor.notice = "Replaced " + entry_label(editor, job.index);
      }
      break;
    case JOB_REPLACE_FOLDER: {
      // The summary follows whatever the reading reported, in one box.
      take_messages(editor);
      // Built before replace_from_folder changes the model, so it describes the folder's sounds
      // against the bank as it was.
      const std::vector<std::string> summary =
          folder_sounds_summary(model, job.folder_sounds);
      if (replace_from_folder(model, job.folder_sounds)) {
        after_edit(editor);
        editor.notice = "Replaced from " + file_name_of(job.paths[0]);
      }
      if (!editor.messages_open) editor.messages.clear();
      editor.messages_title = "Replace from Folder";
      for (const std::string &line : summary)
        editor.messages.push_back(name_as_text(line));
      editor.messages_open = true;
      job.folder_sounds = FOLDER_SOUNDS();
      break;
    }
    case JOB_INSERT:
      if (!job.entries.empty() &&
          insert_entries(model, job.index, job.entries)) {
        after_edit(editor);
        editor.notice = "Inserted";
      }
      break;
    case JOB_IMPORT_LIST:
      if (job.ok &&
          replace_all_entries(model, job.entries, "Import Name List")) {
        after_edit(editor);
        editor.notice = "Imported";
      }
      break;
    case JOB_SAVE:
      if (job.ok) {
        // The saved state reads its sounds from the new file now.
        model.path = job.bank.path;
        model.saved_id = job.bank.saved_id;
        // The ids are equal when the model still has the state that was saved, and only then may
        // the job's copy take its place. A different state is kept, and saved_id tells which one
        // is on disk.
        if (model.state.id == job.bank.state.id)
          model.state = std::move(job.bank.state);
        model.opened = job.bank.opened;
        model.opened_id = job.bank.opened_id;
        // The stamp of the file just written. Without it, bank_changed_on_disk would go by the old
        // file and take the editor's own save for another program's change.
        model.stamp = job.bank.stamp;
        editor.notice = "Saved";
        remember_bank(editor.settings, absolute_path(model.path));
        save_settings(editor.settings);
      }
      // The pending action runs only once the save has succeeded. After a failed save it is
      // dropped, so the bank stays open with its edits.
      if (continue_after_save) {
        if (job.ok)
          do_pending(editor);
        else
          editor.pending = PENDING_NONE;
      }
      break;
    case JOB_EXPORT:
      if (job.ok)
        editor.notice = "Exported";
      else if (editor.model.opened && editor.model.opened->cut_short)
        offer_changed_bank(editor);  // the model said why
      break;
    case JOB_NONE:
      break;
  }
  // Done for each finished kind, so that the job does not go on holding the decoded sounds and its
  // copy of the bank until the next task.
  job.kind = JOB_NONE;
  job.total_bytes = 0;
  job.entries.clear();
  job.bank = BANK_MODEL{};
}

void answer_pending(EDITOR &editor, int answer) {
  switch (answer) {
    case 0:
      // Set before start_save, and pending is left set: job_ended needs both to go on. If
      // start_save asks about a changed file first, they wait through that question as well.
      editor.continue_after_save = true;
      start_save(editor, editor.model.path);
      break;
    case 1:
      do_pending(editor);
      break;
    default:
      // Cancelling the question also ends the mod pack task that asked it; otherwise its step
      // would still wait for a save that is not coming.
      if (editor.pending == PENDING_MOD) editor.mod.step = MOD_NONE;
      editor.pending = PENDING_NONE;
      break;
  }
}

std::string pending_question(const EDITOR &editor) {
  const std::string bank = file_name_of(editor.model.path);
  switch (editor.pending) {
    case PENDING_OPEN:
      return "Open " + file_name_of(editor.pending_path) +
             ": save the changes to " + bank + " first?";
    case PENDING_CLOSE:
      return "Close " + bank + ": save its changes first?";
    case PENDING_QUIT:
      return "Quit: save the changes to " + bank + " first?";
    case PENDING_MOD:  // mod_pending_action says it
    case PENDING_NONE:
      break;
  }
  return "";
}

std::string question_text(const EDITOR &editor) {
  const std::string bank = file_name_of(editor.model.path);
  switch (editor.question) {
    case QUESTION_SAVE_OVER_CHANGED:
      return "Another program changed " + bank +
             " since it was opened or last saved here. Saving over it loses "
             "what that program wrote.";
    case QUESTION_RELOAD:
      return "Another program changed " + bank +
             ". Open it again as it is now?";
    case QUESTION_NONE:
      break;
  }
  return "";
}

// The order matters: answer_question takes the index into this list, so an answer added or moved
// here must be changed there too.
std::vector<std::string> question_answers(const EDITOR &editor) {
  switch (editor.question) {
    case QUESTION_SAVE_OVER_CHANGED:
      return {"Save Over It", "Save Elsewhere", "Cancel"};
    case QUESTION_RELOAD:
      return {"Open Again", "Keep What Is Shown"};
    case QUESTION_NONE:
      break;
  }
  return {};
}

void answer_question(EDITOR &editor, int answer) {
  const QUESTION question = editor.question;
  // Cleared before the answer is acted on, so that a question raised by the action itself is not
  // wiped out afterwards.
  editor.question = QUESTION_NONE;
  switch (question) {
    case QUESTION_SAVE_OVER_CHANGED:
      if (answer == 0) {
        // overwrite skips the check that raised this question. The early return leaves pending and
        // continue_after_save alone, so that whatever waited on the save goes on when the job
        // ends.
        start_save(editor, editor.question_path, true);
        return;
      }
      // Whatever waited on the save waits no more.
      editor.continue_after_save = false;
      editor.pending = PENDING_NONE;
      if (answer == 1)
        ask(editor, DIALOG_SAVE_BANK, FOR_SAVE_AS, "Save the bank as",
            editor.model.path);
      break;
    case QUESTION_RELOAD:
      if (answer == 0) {
        open_now(editor, editor.model.path);
      } else {
        // Remembers the file as it is now, so only a further change is offered again. The model's
        // own stamp is not touched, so a later Save still asks before writing over the other
        // program's work.
        stamp_file(editor.model.path.c_str(), editor.kept_stamp);
      }
      break;
    case QUESTION_NONE:
      break;
  }
}

void window_focused(EDITOR &editor) {
  if (!editor.has_bank || busy(editor) || editor.pending != PENDING_NONE ||
      editor.question != QUESTION_NONE || editor.messages_open ||
      bank_modified(editor.model) || !bank_changed_on_disk(editor.model))
    return;
  FILE_STAMP now;
  // The question is left out only when the file can be stamped and is just as it was when the user
  // chose to keep what is shown. Any other stamp is a new change.
  if (stamp_file(editor.model.path.c_str(), now) && now == editor.kept_stamp)
    return;
  editor.question = QUESTION_RELOAD;
  editor.question_path = editor.model.path;
}

// The cursor is saved first, as audition needs to know whether it really moved.
void select_entry(EDITOR &editor, int index) {
  const int before = editor.selected;
  select_only(editor, index);
  audition(editor, before);
}

void extend_selection(EDITOR &editor, int index) {
  const int count = entry_count(editor);
  if (count == 0) return;
  // Brings editor.rows up to date with the bank and the filter text, since the range below is
  // counted in rows.
  follow_filter(editor);
  const int before = editor.selected;
  // select_only moves the anchor to the new cursor, so it is saved and put back. Repeated Shift
  // clicks thus all extend from the same entry.
  const int anchor = editor.anchor;
  select_only(editor, index);
  editor.anchor = anchor;
  // The rows shown between the two, in the order shown.
  int from = row_of(editor, anchor), to = row_of(editor, editor.selected);
  if (from < 0) from = to;
  if (from > to) std::swap(from, to);
  for (int row = std::max(from, 0); row <= to; row++)
    editor.marked[static_cast<size_t>(editor.rows[row])] = 1;
  audition(editor, before);
}

void toggle_selection(EDITOR &editor, int index) {
  const int count = entry_count(editor);
  if (index < 0 || index >= count) return;
  // Marks that do not match the entry count are started afresh, so that the index below is always
  // within them.
  if (editor.marked.size() != static_cast<size_t>(count))
    editor.marked.assign(static_cast<size_t>(count), 0);
  const int before = editor.selected;
  if (editor.renaming && index != editor.selected) commit_rename(editor);
  char &mark = editor.marked[static_cast<size_t>(index)];
  mark = !mark;
  editor.selected = index;
  editor.anchor = index;
  editor.scroll_to_selected = true;
  audition(editor, before);
}

void move_cursor(EDITOR &editor, int index) {
  const int count = entry_count(editor);
  if (count == 0) return;
  if (editor.renaming) commit_rename(editor);
  const int before = editor.selected;
  // Marks and anchor are not touched here, so the cursor can pass over entries and
  // toggle_selection can then take in the one it stops on.
  editor.selected = std::clamp(index, 0, count - 1);
  editor.scroll_to_selected = true;
  audition(editor, before);
}

// The result is in rising order without repeats, which the move commands rely on. It is empty only
// when there is no valid cursor either: taking the last mark off with Ctrl still leaves the
// cursor's entry to act on.
std::vector<int> selected_entries(const EDITOR &editor) {
  std::vector<int> chosen;
  const int count = entry_count(editor);
  if (editor.marked.size() == static_cast<size_t>(count))
    for (int i = 0; i < count; i++)
      if (editor.marked[static_cast<size_t>(i)]) chosen.push_back(i);
  if (chosen.empty() && selection_valid(editor))
    chosen.push_back(editor.selected);
  return chosen;
}

void seek_selected(EDITOR &editor, size_t sample) {
  if (!selection_valid(editor) || editor.playback.device == 0) return;
  // A seek applies to the sound being played, so the selected one must be started first if
  // another, or none, is playing.
  if (!plays_selected(editor)) play_selected(editor);
  seek_playing(editor.playback, sample);
}

void follow_filter(EDITOR &editor) {
  const int count = entry_count(editor);
  // Rows are made again only when the state's id or the text differs from last time, so calling
  // this often costs little. Setting rows_state to -1, as opening and closing do, forces it.
  if (editor.rows_state == editor.model.state.id &&
      editor.rows_filter == editor.filter)
    return;
  editor.rows_state = editor.model.state.id;
  editor.rows_filter = editor.filter;
  editor.rows.clear();
  for (int i = 0; i < count; i++)
    if (name_matches(name_as_text(editor.model.state.entries[i].name),
                     editor.filter))
      editor.rows.push_back(i);
  // Entries that the filter hides are no longer selected.
  if (editor.marked.size() == static_cast<size_t>(count)) {
    std::vector<char> shown(static_cast<size_t>(count), 0);
    for (const int i : editor.rows) shown[static_cast<size_t>(i)] = 1;
    for (int i = 0; i < count; i++)
      if (!shown[static_cast<size_t>(i)]) editor.marked[static_cast<size_t>(i)] = 0;
  }
}

void commit_rename(EDITOR &editor) {
  if (!editor.renaming) return;
  // Cleared before the entry is renamed, because after_edit leads to select_only, which would
  // otherwise commit the rename a second time.
  editor.renaming = false;
  editor.rename_commit = false;
  if (editor.rename_start != editor.rename_text &&
      rename_entry(editor.model, editor.selected, editor.rename_text))
    after_edit(editor);
}

void cancel_rename(EDITOR &editor) {
  editor.renaming = false;
  editor.rename_commit = false;
}

void show_message_text(const std::string &text, void *) {
  // Also on standard error, for whoever started the editor from a terminal.
  std::fprintf(stderr, "sndbank-editor: %s\n", text.c_str());
  // Until start_taking_messages has run there is no lock and no window to show the text, so it
  // goes to standard error only.
  if (!message_lock) return;
  SDL_LockMutex(message_lock);
  arrived_messages.push_back(text);
  SDL_UnlockMutex(message_lock);
  // The window may be asleep waiting for events, and this thread must not touch EDITOR itself. The
  // event wakes the window's loop, so that take_messages can run there.
  SDL_Event wake = {};
  wake.type = message_wake_event;
  SDL_PushEvent(&wake);
}

void start_taking_messages(Uint32 wake_event) {
  message_lock = SDL_CreateMutex();
  message_wake_event = wake_event;
}

void take_messages(EDITOR &editor) {
  if (!message_lock) return;
  SDL_LockMutex(message_lock);
  std::vector<std::string> arrived;
  // Swapping empties the shared list in one short step, so other threads are not held up while the
  // box is filled.
  arrived.swap(arrived_messages);
  SDL_UnlockMutex(message_lock);
  if (arrived.empty()) return;
  // Messages that arrive while the box is open are added below those still unread, under the same
  // title. A closed box starts afresh.
  if (!editor.messages_open) {
    editor.messages.clear();
    editor.messages_title =
        editor.has_bank ? file_name_of(editor.model.path) : "sndbank editor";
  }
  for (const std::string &message : arrived) note_text(message);
  editor.messages.insert(editor.messages.end(), arrived.begin(), arrived.end());
  editor.messages_open = true;
}
