// The bank editor's model: one bank in memory with its edits and their undo
// history, and the one way it is saved. It has no GUI code: the editor's
// window and the tests drive it alike. Failures are reported through
// show_message with the command line's own texts, naming the file.
//
// Sounds are never copied: an entry's bytes are a view of a buffer shared
// by every state that holds it (the bank as read, or a decoded file), so an
// undo step costs a list of names and views, however large the sounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An allocator that leaves new bytes as they are: a bank's buffer is read
// into at once, and zeroing it first would cost as much as the read.
template <typename T>
struct UNINITIALIZED_ALLOCATOR : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UNINITIALIZED_ALLOCATOR<U>;
  };
  UNINITIALIZED_ALLOCATOR() = default;
  template <typename U>
  UNINITIALIZED_ALLOCATOR(const UNINITIALIZED_ALLOCATOR<U> &) {}
  T *allocate(size_t count);
  void deallocate(T *pointer, size_t count);
  template <typename U>
  void construct(U *) {}  // left as it is
  template <typename U, typename... ARGS>
  void construct(U *at, ARGS &&...args) {
    ::new (static_cast<void *>(at)) U(std::forward<ARGS>(args)...);
  }
};
using BYTES =
    std::vector<unsigned char, UNINITIALIZED_ALLOCATOR<unsigned char>>;

// A sound's signed 8-bit bytes: a view of a buffer that nothing changes.
struct SOUND_BYTES {
  std::shared_ptr<const BYTES> buffer;
  size_t start = 0;
  size_t length = 0;
  const unsigned char *data() const {
    return buffer ? buffer->data() + start : nullptr;
  }
};

struct MODEL_ENTRY {
  std::string name;  // the name field's bytes up to the first NUL, at most 8
  SOUND_BYTES sound;
};

// One state of the bank. Undo and redo move between whole states.
struct MODEL_STATE {
  std::vector<MODEL_ENTRY> entries;
  int64_t data_size = 0;  // the entries' bytes together
  int id = 0;             // tells this state from every other of the model
  int focus = -1;         // the entry the edit that led here touched
  int focus_before = -1;  // where that edit took place in the state before
  std::string edit;       // that edit, as a menu names it: "Delete"
};

struct BANK_MODEL {
  std::string path;  // the bank's file: where it was read and is saved
  MODEL_STATE state;
  std::vector<MODEL_STATE> undo_states, redo_states;  // the nearest last
  int saved_id = 0;   // the state that the file at path holds
  int opened_id = 0;  // the state as read, whose bytes opened_bytes are
  // The file as read, for a save that changed nothing: a bank that another
  // tool laid out (or damaged) comes back byte for byte.
  std::shared_ptr<const BYTES> opened_bytes;
  bool damaged = false;  // the file as read was damaged: reported then
  int next_id = 1;
};

// --- Reading and writing ---

// Reads the bank at path into model, in place of what it held. A damaged
// bank gives what can be read and reports the rest: a directory cut short,
// entries whose data lie (partly) outside the file. False, after reporting,
// when the file cannot be read at all; model is then unchanged.
bool load_bank(const std::string &path, BANK_MODEL &model);

// Whether the bank differs from its file.
bool bank_modified(const BANK_MODEL &model);

// The size in bytes that a save would give the bank.
int64_t saved_bank_size(const BANK_MODEL &model);

// Writes the bank to path, whole or not at all, keeping an existing file's
// owner, permissions and ACL: a bank as read comes back byte for byte, any
// other is laid out as import lays out a bank of the same sounds. Before a
// file is replaced for the first time, it is kept as path + ".bak" unless a
// file of that name exists; when that copy cannot be made, nothing is
// saved. On success path becomes the model's. False after reporting.
bool save_bank(BANK_MODEL &model, const std::string &path);

// The name of the file that keeps a bank's original beside it.
std::string backup_path(const std::string &bank_path);

// --- Sounds from files ---

enum DECODE_RESULT {
  DECODE_SUCCEEDED,
  DECODE_FAILED,     // reported
  DECODE_CANCELLED,  // not reported
};

// Progress and cancellation of a decode that runs on another thread.
struct DECODE_CONTROL {
  std::atomic<bool> cancel{false};     // set to stop the decode soon
  std::atomic<int64_t> bytes_made{0};  // the sound's bank bytes so far
  // How far the work is: file of files (a list's sounds, or the files of
  // one task), and the fraction of that file read, 0 to 1.
  std::atomic<int> file{0}, files{1};
  std::atomic<double> file_fraction{0};
};

// The fraction of the whole work done, 0 to 1.
double decode_fraction(const DECODE_CONTROL &control);

// Reads a sound file exactly as import reads a listed one (the same
// decoders, mixing, resampling and rounding, and the same messages), into
// bytes of its own; room is what the bank has left for it. Stops soon
// after control->cancel is set, if control is given.
DECODE_RESULT decode_sound_file(const std::string &path, int64_t room,
                                SOUND_BYTES &sound,
                                DECODE_CONTROL *control = nullptr);

// The entry name a sound file gives: its file name without the extension,
// cut to 8 bytes between characters, with a notice.
std::string entry_name_for_file(const std::string &path);

// The room a sound for entry index has in the bank, where the bank has
// added more entries (0 or more) besides it.
int64_t room_for_sound(const BANK_MODEL &model, int index, int added);

// --- Edits, each one undo step ---
//
// Each returns false, changing nothing, when it does not apply (an index
// out of range, a move past either end).

bool replace_sound(BANK_MODEL &model, int index, const SOUND_BYTES &sound);
// Inserts entries before position index (the count appends them).
bool insert_entries(BANK_MODEL &model, int index,
                    const std::vector<MODEL_ENTRY> &entries);
// The name is cut to 8 bytes between characters.
bool rename_entry(BANK_MODEL &model, int index, const std::string &name);
bool delete_entry(BANK_MODEL &model, int index);
// Swaps the entry with its neighbour: delta -1 moves it up, +1 down.
bool move_entry(BANK_MODEL &model, int index, int delta);
// The same for several entries at once, as one step: the indices in any
// order, each once. A move keeps their order and shifts every one of them
// by delta (-1 or +1), which none may take past either end.
bool delete_entries(BANK_MODEL &model, const std::vector<int> &indices);
bool move_entries(BANK_MODEL &model, const std::vector<int> &indices,
                  int delta);
// Puts entries in place of the whole bank.
bool replace_all_entries(BANK_MODEL &model,
                         const std::vector<MODEL_ENTRY> &entries,
                         const std::string &edit);

bool undo(BANK_MODEL &model);
bool redo(BANK_MODEL &model);

// The most entries the count field holds.
constexpr int MODEL_ENTRY_LIMIT = INT16_MAX;

// --- Replacing from a folder ---

// What a folder of sound files gives a bank: each entry's file found as
// import finds a list line's (the entry's name as the line), read as import
// reads it.
struct FOLDER_SOUNDS {
  std::vector<int> replaced;         // entries that a file was read for
  std::vector<SOUND_BYTES> sounds;   // their sounds, in that order
  std::vector<std::string> files;    // and the files read
  std::vector<int> without_file;     // entries that no file matches
  std::vector<std::string> not_read;  // files that could not be (reported)
  // Sound files of the folder that no entry reads: names that match no
  // entry, and a name's files after the one read (boom.flac beside
  // boom.wav), as their file names.
  std::vector<std::string> unmatched;
  bool cancelled = false;  // control said to stop (not reported)
};

// Reads a folder's sounds for the bank's entries; the bank is not changed.
// A bank named soundK.snd takes NAME~K files first, as its list would.
void read_folder_sounds(const BANK_MODEL &model, const std::string &folder,
                        FOLDER_SOUNDS &found,
                        DECODE_CONTROL *control = nullptr);

// Puts the sounds read in place of their entries, as one undo step
// ("Replace from Folder"). False, changing nothing, when none was read or
// the bank no longer has those entries.
bool replace_from_folder(BANK_MODEL &model, const FOLDER_SOUNDS &found);

// What was replaced and what was not, a line each, for the user.
std::vector<std::string> folder_sounds_summary(const BANK_MODEL &model,
                                               const FOLDER_SOUNDS &found);

// --- Name lists and WAV files ---

// Reads a name list and each line's sound file from the list's folder, in
// order, by import's own code (read_listed_sounds). False after reporting
// when the list or any sound cannot be read; entries is then not to be
// used. file_shared (if given) receives whether lines of other names read
// one file: reported, and the entries are read all the same, as -i writes
// its bank (with status 1).
bool read_name_list_sounds(const std::string &list_path,
                           std::vector<MODEL_ENTRY> &entries,
                           DECODE_CONTROL *control, bool &cancelled,
                           bool *file_shared = nullptr);

// Writes the sounds of the given entries as WAV files into folder by
// export's own code (export_entries), replacing changed files as -e does;
// with_list also writes the name list, named after the bank. False when
// anything was reported that failed.
bool export_bank_entries(const BANK_MODEL &model,
                         const std::vector<int> &indices,
                         const std::string &folder, bool with_list);

// The name of the WAV file that export gives an entry's name, and whether
// that differs from the name.
bool exported_file_name(const std::string &name, std::string &file_name);

// --- Messages ---

// Receives every message that the shared units show, as its text.
using MESSAGE_SINK = void (*)(const std::string &text, void *context);

// Starts the library as the command line does without a display, with
// every message going to sink instead of standard output. False when the
// library cannot start.
bool start_model_library(MESSAGE_SINK sink, void *context);
