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

#include "bank_reader.h"
#include "platform.h"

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

// One holder at a time, for a short section. MinGW's default thread model
// has no std::mutex.
struct SPIN_LOCK {
  std::atomic_flag held = ATOMIC_FLAG_INIT;
};
class SPIN_LOCK_HOLDER {
 public:
  explicit SPIN_LOCK_HOLDER(SPIN_LOCK &lock) : lock_(lock) {
    while (lock_.held.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SPIN_LOCK_HOLDER() { lock_.held.clear(std::memory_order_release); }
  SPIN_LOCK_HOLDER(const SPIN_LOCK_HOLDER &) = delete;
  SPIN_LOCK_HOLDER &operator=(const SPIN_LOCK_HOLDER &) = delete;

 private:
  SPIN_LOCK &lock_;
};

// The bank file that a model's sounds are read from while it is open: the
// directory is read at once, each sound's bytes when they are wanted.
struct OPEN_BANK {
  BANK_READER reader;
  FILE_STAMP stamp;  // the open file's, when it was opened
  // The count and records as read, to tell a file whose time stamp alone
  // moved (touch, a copy that keeps the bytes) from one rewritten in place.
  std::vector<unsigned char> directory;
  SPIN_LOCK checking;  // one check of the file at a time: it moves stamp
  // A read found the file shorter than its directory said: another program
  // changed it while it was open.
  std::atomic<bool> cut_short{false};
};

// A sound still in the bank's file, read the first time it is wanted and
// kept from then on, for every state that holds it.
struct LAZY_SOUND {
  std::shared_ptr<OPEN_BANK> bank;
  int64_t offset = 0;
  size_t length = 0;
  std::shared_ptr<const BYTES> read;  // once read: use std::atomic_load
  // What data() gives once the file no longer holds the sound: never kept
  // in read, so that a save or export refuses it rather than writing it.
  std::shared_ptr<const BYTES> silence;  // use std::atomic_load
};

// A sound's signed 8-bit bytes: a view of a buffer that nothing changes, or
// a sound in the bank's file.
struct SOUND_BYTES {
  std::shared_ptr<const BYTES> buffer;
  size_t start = 0;
  size_t length = 0;
  std::shared_ptr<LAZY_SOUND> lazy;  // where buffer is null
  // The bytes, read from the bank's file first if they are there. A sound
  // the file no longer holds reads as silence (and cut_short is set).
  const unsigned char *data() const;
  // Whether the bytes are in memory: data() then costs no read.
  bool in_memory() const;
  // Whether the bytes are lost: the bank's file changed before they were
  // read, and data() gives silence in their place.
  bool lost() const;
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
  int opened_id = 0;  // the state as read from opened, entry for entry
  // The file as read, kept open: sounds are read from it when wanted, and a
  // save that changed nothing copies it through, so that a bank another
  // tool laid out (or damaged) comes back byte for byte.
  std::shared_ptr<OPEN_BANK> opened;
  FILE_STAMP stamp;      // the file at path as read or last saved
  bool damaged = false;  // the file as read was damaged: reported then
  int next_id = 1;
};

// --- Reading and writing ---

// Progress and cancellation of a decode or save that runs on another thread.
struct DECODE_CONTROL {
  std::atomic<bool> cancel{false};     // set to stop the decode soon
  std::atomic<int64_t> bytes_made{0};  // the sound's bank bytes so far
  // How far the work is: file of files (a list's sounds, or the files of
  // one task), and the fraction of that file read, 0 to 1.
  std::atomic<int> file{0}, files{1};
  std::atomic<double> file_fraction{0};
  // What a save writes in all; when set, the fraction is bytes_made of it.
  std::atomic<int64_t> bytes_total{0};
};

// The fraction of the whole work done, 0 to 1.
double decode_fraction(const DECODE_CONTROL &control);

// Reads the bank at path into model, in place of what it held: its
// directory now, each sound when it is first wanted, so that a bank of any
// size opens at once. A damaged bank gives what can be read and reports
// the rest, each kind once: a directory cut short, entries whose data lie
// (partly) outside the file (folded after the first few, as the command
// line folds them). False, after reporting, when the file cannot be read
// at all; model is then unchanged.
//
// A count below zero is an empty bank, as the command line reads it without
// a word; name_empty_count says so too, for a user who opened it and wants
// to know why it shows nothing.
bool load_bank(const std::string &path, BANK_MODEL &model,
               bool name_empty_count = false);

// Whether the bank differs from its file.
bool bank_modified(const BANK_MODEL &model);

// The size in bytes that a save would give the bank.
int64_t saved_bank_size(const BANK_MODEL &model);

// Writes the bank to path, whole or not at all, keeping an existing file's
// owner, permissions and ACL: a bank as read comes back byte for byte, any
// other is laid out as import lays out a bank of the same sounds. Before a
// file is replaced for the first time, it is kept as path + ".bak" unless a
// file of that name exists; when that copy cannot be made, nothing is
// saved. On success path becomes the model's, and the model reads its
// sounds from the new file. False after reporting, or when control->cancel
// was set (not reported; the new file is dropped). control->bytes_made
// counts the bytes written, of bytes_to_save.
bool save_bank(BANK_MODEL &model, const std::string &path,
               DECODE_CONTROL *control = nullptr);

// What a save to path writes, for its progress: the bank, after the .bak
// that it makes first.
int64_t bytes_to_save(const BANK_MODEL &model, const std::string &path);

// Whether the bank's file changed since it was read or last saved: another
// program wrote, replaced, shortened or removed it. A save over it would
// lose what that program wrote.
bool bank_changed_on_disk(const BANK_MODEL &model);

// The name of the file that keeps a bank's original beside it.
std::string backup_path(const std::string &bank_path);

// --- Sounds from files ---

enum DECODE_RESULT {
  DECODE_SUCCEEDED,
  DECODE_FAILED,     // reported
  DECODE_CANCELLED,  // not reported
};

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
// The name is cut to 8 bytes between characters. An empty name is refused
// with a message: export would give it a hidden file, ".wav".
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

// Which entries repeat an earlier entry's WAV file: the same name, or names
// that this system takes as one file (on Windows, Boom and boom).
std::vector<bool> repeated_entries(const MODEL_STATE &state,
                                   FILE_NAME_RULES rules = HOST_FILE_NAMES);

// --- Messages ---

// Receives every message that the shared units show, as its text.
using MESSAGE_SINK = void (*)(const std::string &text, void *context);

// Starts the library as the command line does without a display, with
// every message going to sink instead of standard output. False when the
// library cannot start.
bool start_model_library(MESSAGE_SINK sink, void *context);
