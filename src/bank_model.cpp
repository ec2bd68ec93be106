#include "bank_model.h"

#include <allegro.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "bank_export.h"
#include "bank_format.h"
#include "bank_import.h"
#include "bank_reader.h"
#include "bank_writer.h"
#include "file_names.h"
#include "messages.h"
#include "name_list.h"
#include "platform.h"
#include "sound_reader.h"

namespace {

constexpr size_t COPY_BLOCK = 256 * 1024;

using BUFFER = std::shared_ptr<const BYTES>;

// Whether the state is the bank as read, entry for entry.
bool as_opened(const BANK_MODEL &model) {
  return model.opened && model.state.id == model.opened_id;
}

// Whether the open file is still as it was opened: another program that
// rewrote it in place leaves other sounds at the directory's offsets, and
// reading those would mix its bank into this one. Otherwise cut_short is
// set, and the sounds not read yet read as silence.
//
// A time stamp that moved alone (touch; a tool that rewrote the same bytes)
// is no change: the same file of the same size whose directory reads as it
// did holds its sounds where they were.
bool still_as_opened(OPEN_BANK &bank) {
  if (bank.cut_short) return false;
  SPIN_LOCK_HOLDER hold(bank.checking);
  FILE_STAMP now;
  if (stamp_open_file(bank.reader.file.get(), now)) {
    if (now == bank.stamp) return true;
    const FILE_IDENTITY &was = bank.stamp.identity;
    std::vector<unsigned char> directory(bank.directory.size());
    if (now.identity.volume == was.volume && now.identity.index == was.index &&
        now.size == bank.stamp.size &&
        read_at(bank.reader.file.get(), 0, directory.data(),
                directory.size()) &&
        directory == bank.directory) {
      bank.stamp = now;
      return true;
    }
  }
  bank.cut_short = true;
  return false;
}

// Keeps the directory as read, for still_as_opened.
void keep_directory(OPEN_BANK &bank) {
  const int64_t size =
      std::min(bank.reader.size,
               bank_data_start(static_cast<int>(bank.reader.entries.size())));
  bank.directory.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (!read_at(bank.reader.file.get(), 0, bank.directory.data(),
               bank.directory.size()))
    bank.directory.clear();  // any later change is then a change
}

// Reads count bytes of a sound from from, without keeping them: a save or
// export of a big bank holds no more than a block at a time. False when
// the bank's file no longer holds them (cut_short is then set).
bool read_sound_part(const SOUND_BYTES &sound, size_t from, size_t count,
                     unsigned char *bytes) {
  if (count == 0) return true;
  if (sound.buffer || !sound.lazy || sound.in_memory()) {
    std::memcpy(bytes, sound.data() + from, count);
    return true;
  }
  OPEN_BANK &bank = *sound.lazy->bank;
  if (still_as_opened(bank) &&
      read_at(bank.reader.file.get(), sound.lazy->offset +
                                          static_cast<int64_t>(from),
              bytes, count))
    return true;
  bank.cut_short = true;
  return false;
}

bool cancelled(const DECODE_CONTROL *control) {
  return control && control->cancel.load();
}

void add_progress(DECODE_CONTROL *control, size_t bytes) {
  if (control) control->bytes_made += static_cast<int64_t>(bytes);
}

// The reader of a bank just written to path, whose directory is known:
// the file is opened again, rather than read and reported again.
std::shared_ptr<OPEN_BANK> reopened(const std::string &path,
                                    const BANK_READER &layout) {
  auto bank = std::make_shared<OPEN_BANK>();
  if (open_shared_input(path.c_str(), bank->reader.file) != INPUT_OPENED)
    return nullptr;
  bank->reader.path = path;
  bank->reader.size = input_size(bank->reader.file.get());
  stamp_open_file(bank->reader.file.get(), bank->stamp);
  bank->reader.claimed_count = layout.claimed_count;
  bank->reader.entries = layout.entries;
  bank->reader.damaged = layout.damaged;
  keep_directory(*bank);
  return bank;
}

// Writes the bank to path in one piece, through the writer import uses,
// then reads its sounds from there: the state becomes the bank as read.
// False after reporting, or on cancel (the new file dropped).
bool write_bank_file(BANK_MODEL &model, const std::string &path,
                     DECODE_CONTROL *control) {
  bool linked = false;
  BANK_READER layout;
  std::vector<unsigned char> block(COPY_BLOCK);
  if (as_opened(model)) {
    // The file as read, copied through a block at a time.
    const BANK_READER &reader = model.opened->reader;
    bool cut = !still_as_opened(*model.opened);
    const auto contents = [&](FILE *stream) {
      if (cut) return false;
      for (int64_t at = 0; at < reader.size;) {
        if (cancelled(control)) return false;
        const size_t count =
            static_cast<size_t>(std::min<int64_t>(COPY_BLOCK, reader.size - at));
        if (!read_at(reader.file.get(), at, block.data(), count)) {
          cut = true;
          return false;
        }
        if (std::fwrite(block.data(), 1, count, stream) != count) return false;
        add_progress(control, count);
        at += static_cast<int64_t>(count);
      }
      return true;
    };
    if (!write_whole_file(path.c_str(), contents, SYNCED_TO_DISK, &linked)) {
      if (cut) {
        model.opened->cut_short = true;
        show_message(MSG_CHANGED_WHILE_OPEN, model.path.c_str());
      }
      return false;
    }
    layout.claimed_count = reader.claimed_count;
    layout.entries = reader.entries;
    layout.damaged = reader.damaged;
  } else {
    const std::vector<MODEL_ENTRY> &entries = model.state.entries;
    const int count = static_cast<int>(entries.size());
    NEW_BANK bank;
    const bool started = start_new_bank(bank, path.c_str(), count);
    add_progress(control, static_cast<size_t>(bank_data_start(count)));
    std::vector<std::string> names;
    std::vector<int32_t> lengths;
    int64_t offset = bank_data_start(count);
    for (const MODEL_ENTRY &entry : entries) {
      const SOUND_BYTES &sound = entry.sound;
      for (size_t at = 0; at < sound.length;) {
        const size_t part = std::min(COPY_BLOCK, sound.length - at);
        if (cancelled(control)) {
          discard_new_bank(bank);
          return false;
        }
        if (!read_sound_part(sound, at, part, block.data())) {
          discard_new_bank(bank);
          show_message(MSG_CHANGED_WHILE_OPEN, model.path.c_str());
          return false;
        }
        add_to_new_bank(bank, block.data(), part);
        add_progress(control, part);
        at += part;
      }
      names.push_back(entry.name);
      lengths.push_back(static_cast<int32_t>(sound.length));
      BANK_ENTRY record = {};
      std::memcpy(record.name, entry.name.data(),
                  std::min(entry.name.size(), sizeof record.name));
      record.offset = static_cast<int32_t>(offset);
      record.length = static_cast<int32_t>(sound.length);
      layout.entries.push_back(record);
      offset += static_cast<int64_t>(sound.length);
    }
    layout.claimed_count = count;
    if (!finish_new_bank(bank, names, lengths, linked)) {
      show_new_file_failure(path.c_str(), started, bank.failure);
      return false;
    }
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, path.c_str());

  // From now on the sounds come from the new file. The states of the undo
  // history keep the old one open, which a rename does not take from them.
  std::shared_ptr<OPEN_BANK> bank = reopened(path, layout);
  if (bank) {
    std::vector<MODEL_ENTRY> &entries = model.state.entries;
    for (size_t i = 0; i < entries.size(); i++) {
      const DATA_RANGE data = entry_data(bank->reader, i);
      auto lazy = std::make_shared<LAZY_SOUND>();
      lazy->bank = bank;
      lazy->offset = data.start;
      lazy->length = static_cast<size_t>(data.size);
      entries[i].sound = {nullptr, 0, lazy->length, lazy};
    }
    // entry_data's notices were given when the bank was read.
    model.opened = bank;
    model.opened_id = model.state.id;
  }
  return true;
}

// Copies what is left of source, read from path, to stream, a block at a
// time. False as soon as a write fails or control->cancel is set, or after
// reporting a failed read.
bool copy_stream(FILE *source, const std::string &path, FILE *stream,
                 DECODE_CONTROL *control) {
  std::vector<unsigned char> block(COPY_BLOCK);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), source)) > 0) {
    if (cancelled(control) ||
        std::fwrite(block.data(), 1, got, stream) != got)
      return false;
    add_progress(control, got);
  }
  if (!std::ferror(source)) return true;
  show_message(MSG_CANNOT_READ, path.c_str());
  return false;
}

// --- Edits ---

int64_t data_size_of(const std::vector<MODEL_ENTRY> &entries) {
  int64_t size = 0;
  for (const MODEL_ENTRY &entry : entries)
    size += static_cast<int64_t>(entry.sound.length);
  return size;
}

// Keeps the state as it is for undo, and makes the state an edit changes.
void begin_edit(BANK_MODEL &model, const std::string &edit) {
  model.undo_states.push_back(model.state);
  model.redo_states.clear();
  model.state.id = model.next_id++;
  model.state.edit = edit;
}

// focus_before is where the edit took place in the state before it, for an
// undo to show; focus where it is now.
void end_edit(BANK_MODEL &model, int focus_before, int focus) {
  model.state.data_size = data_size_of(model.state.entries);
  model.state.focus_before = focus_before;
  model.state.focus = focus;
}

bool valid_index(const BANK_MODEL &model, int index) {
  return index >= 0 && index < static_cast<int>(model.state.entries.size());
}

// Whether a bank of count entries with data_size bytes of data fits the
// format.
bool fits(int64_t count, int64_t data_size) {
  return count <= MODEL_ENTRY_LIMIT &&
         bank_data_room(static_cast<int>(count), data_size) >= 0;
}

// --- Sound files ---

}  // namespace

// Large buffers are mapped with their pages present: a 64 MiB bank then
// costs one call to make room for, not 16,384 page faults while it is read.
constexpr size_t MAPPED_BUFFER = 4 * 1024 * 1024;

template <>
unsigned char *UNINITIALIZED_ALLOCATOR<unsigned char>::allocate(size_t count) {
#ifdef MAP_POPULATE
  if (count >= MAPPED_BUFFER) {
    void *mapped = mmap(nullptr, count, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<unsigned char *>(mapped);
  }
#endif
  return std::allocator<unsigned char>::allocate(count);
}

template <>
void UNINITIALIZED_ALLOCATOR<unsigned char>::deallocate(unsigned char *bytes,
                                                        size_t count) {
#ifdef MAP_POPULATE
  if (count >= MAPPED_BUFFER) {
    munmap(bytes, count);
    return;
  }
#endif
  std::allocator<unsigned char>::deallocate(bytes, count);
}

const unsigned char *SOUND_BYTES::data() const {
  if (buffer) return buffer->data() + start;
  if (!lazy) return nullptr;
  std::shared_ptr<const BYTES> read = std::atomic_load(&lazy->read);
  if (read) return read->data();
  auto bytes = std::make_shared<BYTES>(lazy->length);
  if (!still_as_opened(*lazy->bank) ||
      !read_at(lazy->bank->reader.file.get(), lazy->offset, bytes->data(),
               lazy->length)) {
    // Silence rather than whatever is left, and not kept as the sound: the
    // window says why, and a save refuses it.
    lazy->bank->cut_short = true;
    std::shared_ptr<const BYTES> silence = std::atomic_load(&lazy->silence);
    if (silence) return silence->data();
    std::fill(bytes->begin(), bytes->end(), 0);
    std::shared_ptr<const BYTES> made = std::move(bytes);
    if (std::atomic_compare_exchange_strong(&lazy->silence, &silence, made))
      silence = made;
    return silence->data();
  }
  std::shared_ptr<const BYTES> made = std::move(bytes);
  // Another thread may have read it meanwhile: the first read is kept.
  if (std::atomic_compare_exchange_strong(&lazy->read, &read, made))
    read = made;
  return read->data();
}

bool SOUND_BYTES::in_memory() const {
  return buffer || !lazy || std::atomic_load(&lazy->read) != nullptr;
}

bool SOUND_BYTES::lost() const {
  return !buffer && lazy && !std::atomic_load(&lazy->read) &&
         !still_as_opened(*lazy->bank);
}

bool load_bank(const std::string &path, BANK_MODEL &model,
               bool name_empty_count) {
  // The reader that export reads a bank with reports what is damaged, and
  // stays open for the sounds.
  auto bank = std::make_shared<OPEN_BANK>();
  BANK_READER &reader = bank->reader;
  if (!open_bank(path.c_str(), reader)) return false;
  stamp_open_file(reader.file.get(), bank->stamp);
  keep_directory(*bank);
  BANK_MODEL opened;
  opened.path = path;
  stamp_file(path.c_str(), opened.stamp);
  // Where the notices folded below are logged, as for a bank dropped on
  // the command line.
  set_message_log(join_path(folder_of(path), MESSAGE_LOG_NAME));
  if (name_empty_count && reader.claimed_count < 0)
    show_message(MSG_NEGATIVE_COUNT, path.c_str(), reader.claimed_count);
  opened.state.entries.reserve(reader.entries.size());
  for (size_t i = 0; i < reader.entries.size(); i++) {
    const DATA_RANGE data = entry_data(reader, i);
    auto lazy = std::make_shared<LAZY_SOUND>();
    lazy->bank = bank;
    lazy->offset = data.start;
    lazy->length = static_cast<size_t>(data.size);
    opened.state.entries.push_back(
        {bank_entry_name(reader.entries[i]), {nullptr, 0, lazy->length, lazy}});
  }
  show_folded_notices(path.c_str());
  opened.state.data_size = data_size_of(opened.state.entries);
  opened.state.id = opened.next_id++;
  opened.state.focus = opened.state.entries.empty() ? -1 : 0;
  opened.saved_id = opened.opened_id = opened.state.id;
  opened.damaged = reader.damaged;
  opened.opened = std::move(bank);
  model = std::move(opened);
  return true;
}

bool bank_modified(const BANK_MODEL &model) {
  return model.state.id != model.saved_id;
}

bool bank_changed_on_disk(const BANK_MODEL &model) {
  if (model.path.empty()) return false;
  if (model.opened && model.opened->cut_short) return true;
  FILE_STAMP now;
  if (!stamp_file(model.path.c_str(), now)) return model.stamp.size >= 0;
  if (now == model.stamp) return false;
  // The open file itself, its time stamp alone moved: still_as_opened
  // looks at its directory.
  const FILE_IDENTITY &was = model.stamp.identity;
  const bool same_file = now.identity.volume == was.volume &&
                         now.identity.index == was.index &&
                         now.size == model.stamp.size;
  return !(same_file && model.opened &&
           model.opened->stamp.identity.volume == was.volume &&
           model.opened->stamp.identity.index == was.index &&
           still_as_opened(*model.opened));
}

int64_t saved_bank_size(const BANK_MODEL &model) {
  if (as_opened(model)) return model.opened->reader.size;
  return bank_data_start(static_cast<int>(model.state.entries.size())) +
         model.state.data_size;
}

std::string backup_path(const std::string &bank_path) {
  return bank_path + ".bak";
}

int64_t bytes_to_save(const BANK_MODEL &model, const std::string &path) {
  FILE_IDENTITY identity;
  FILE_STAMP existing;
  const bool backup = !identify_file(backup_path(path).c_str(), identity) &&
                      stamp_file(path.c_str(), existing);
  return saved_bank_size(model) + (backup ? existing.size : 0);
}

bool save_bank(BANK_MODEL &model, const std::string &path,
               DECODE_CONTROL *control) {
  if (control) control->bytes_made = 0;
  if (!fits(static_cast<int64_t>(model.state.entries.size()),
            model.state.data_size)) {
    show_message(MSG_BANK_TOO_LARGE, path.c_str());
    return false;
  }
  // The game's own bank can always be had back. What is no file to read is
  // no bank, and is refused as the save's target below.
  FILE_IDENTITY identity;
  FILE_PTR existing;
  const std::string backup = backup_path(path);
  switch (open_regular_input(path.c_str(), existing)) {
    case INPUT_OPENED:
      if (!identify_file(backup.c_str(), identity) &&
          !write_whole_file(
              backup.c_str(),
              [&](FILE *stream) {
                return copy_stream(existing.get(), path, stream, control);
              },
              SYNCED_TO_DISK))
        return false;
      break;
    case INPUT_MISSING:
    case INPUT_NOT_REGULAR:
      break;
    default:
      show_message(MSG_CANNOT_OPEN_SOUND, path.c_str());
      return false;
  }
  existing.reset();
  if (!write_bank_file(model, path, control)) return false;
  model.path = path;
  model.saved_id = model.state.id;
  model.stamp = FILE_STAMP();
  stamp_file(path.c_str(), model.stamp);
  return true;
}

double decode_fraction(const DECODE_CONTROL &control) {
  const int64_t total = control.bytes_total.load();
  if (total > 0)
    return std::clamp(static_cast<double>(control.bytes_made.load()) / total,
                      0.0, 1.0);
  const int files = std::max(control.files.load(), 1);
  const double done =
      (control.file.load() + std::clamp(control.file_fraction.load(), 0.0, 1.0)) /
      files;
  return std::clamp(done, 0.0, 1.0);
}

DECODE_RESULT decode_sound_file(const std::string &path, int64_t room,
                                SOUND_BYTES &sound, DECODE_CONTROL *control) {
  auto bytes = std::make_shared<BYTES>();
  const auto add = [&](const unsigned char *block, size_t count) {
    bytes->insert(bytes->end(), block, block + count);
    if (control) control->bytes_made = static_cast<int64_t>(bytes->size());
  };
  const auto keep_going = [&](double fraction) {
    if (control) control->file_fraction = fraction;
    return !control || !control->cancel.load();
  };
  if (!keep_going(0)) return DECODE_CANCELLED;
  switch (read_sound_into_bank(path, room, add, keep_going)) {
    case SOUND_READ:
      bytes->shrink_to_fit();
      sound = {bytes, 0, bytes->size(), nullptr};
      return DECODE_SUCCEEDED;
    case SOUND_CANCELLED:
      return DECODE_CANCELLED;
    case SOUND_MISSING:
      show_message(MSG_WAV_NOT_OPENED, path.c_str(),
                   failure_reason(failure_from_error(ENOENT)).c_str());
      return DECODE_FAILED;
    case SOUND_TOO_LARGE:
      show_message(MSG_BANK_TOO_LARGE, path.c_str());
      return DECODE_FAILED;
    case SOUND_REFUSED:
    case SOUND_NO_MEMORY:
      break;
  }
  return DECODE_FAILED;
}

std::string entry_name_for_file(const std::string &path) {
  std::string name = file_name_of(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  const std::string kept = bank_name_of(name);
  if (kept != name)
    show_message(MSG_NAME_SHORTENED, path.c_str(), BANK_NAME_SIZE,
                 BANK_NAME_SIZE);
  return kept;
}

int64_t room_for_sound(const BANK_MODEL &model, int index, int added) {
  const int count = static_cast<int>(model.state.entries.size()) + added;
  int64_t others = model.state.data_size;
  if (valid_index(model, index))
    others -= static_cast<int64_t>(model.state.entries[index].sound.length);
  return std::max<int64_t>(0, bank_data_room(count, others));
}

bool replace_sound(BANK_MODEL &model, int index, const SOUND_BYTES &sound) {
  if (!valid_index(model, index)) return false;
  begin_edit(model, "Replace");
  model.state.entries[index].sound = sound;
  end_edit(model, index, index);
  return true;
}

bool insert_entries(BANK_MODEL &model, int index,
                    const std::vector<MODEL_ENTRY> &entries) {
  const int count = static_cast<int>(model.state.entries.size());
  if (index < 0 || index > count || entries.empty() ||
      !fits(count + static_cast<int64_t>(entries.size()),
            model.state.data_size + data_size_of(entries)))
    return false;
  begin_edit(model, "Insert");
  model.state.entries.insert(model.state.entries.begin() + index,
                             entries.begin(), entries.end());
  for (auto i = static_cast<size_t>(index); i < index + entries.size(); i++)
    model.state.entries[i].name = bank_name_of(model.state.entries[i].name);
  end_edit(model, std::max(index - 1, 0), index);
  return true;
}

bool rename_entry(BANK_MODEL &model, int index, const std::string &name) {
  const std::string cut =
      bank_name_of(name.substr(0, name.find('\0')));
  if (!valid_index(model, index) || model.state.entries[index].name == cut)
    return false;
  if (cut.empty()) {
    show_message(MSG_EMPTY_NAME);
    return false;
  }
  begin_edit(model, "Rename");
  model.state.entries[index].name = cut;
  end_edit(model, index, index);
  return true;
}

bool delete_entry(BANK_MODEL &model, int index) {
  if (!valid_index(model, index)) return false;
  begin_edit(model, "Delete");
  model.state.entries.erase(model.state.entries.begin() + index);
  const int count = static_cast<int>(model.state.entries.size());
  end_edit(model, index, std::min(index, count - 1));
  return true;
}

bool move_entry(BANK_MODEL &model, int index, int delta) {
  const int to = index + delta;
  if (!valid_index(model, index) || !valid_index(model, to) || delta == 0)
    return false;
  begin_edit(model, delta < 0 ? "Move Up" : "Move Down");
  std::swap(model.state.entries[index], model.state.entries[to]);
  end_edit(model, index, to);
  return true;
}

namespace {

// The indices sorted, when each is an entry's and none is there twice.
bool sorted_indices(const BANK_MODEL &model, std::vector<int> indices,
                    std::vector<int> &sorted) {
  std::sort(indices.begin(), indices.end());
  if (indices.empty() ||
      std::adjacent_find(indices.begin(), indices.end()) != indices.end() ||
      !valid_index(model, indices.front()) || !valid_index(model, indices.back()))
    return false;
  sorted = std::move(indices);
  return true;
}

}  // namespace

bool delete_entries(BANK_MODEL &model, const std::vector<int> &indices) {
  std::vector<int> sorted;
  if (!sorted_indices(model, indices, sorted)) return false;
  begin_edit(model, "Delete");
  for (auto i = sorted.rbegin(); i != sorted.rend(); ++i)
    model.state.entries.erase(model.state.entries.begin() + *i);
  const int count = static_cast<int>(model.state.entries.size());
  end_edit(model, sorted.front(), std::min(sorted.front(), count - 1));
  return true;
}

bool move_entries(BANK_MODEL &model, const std::vector<int> &indices,
                  int delta) {
  std::vector<int> sorted;
  if ((delta != -1 && delta != 1) || !sorted_indices(model, indices, sorted) ||
      !valid_index(model, sorted.front() + delta) ||
      !valid_index(model, sorted.back() + delta))
    return false;
  begin_edit(model, delta < 0 ? "Move Up" : "Move Down");
  // Each swaps with its neighbour, the one nearest the end it moves to
  // first, so that a block moves whole.
  if (delta > 0) std::reverse(sorted.begin(), sorted.end());
  for (const int index : sorted)
    std::swap(model.state.entries[index], model.state.entries[index + delta]);
  end_edit(model, sorted.front(), sorted.front() + delta);
  return true;
}

bool replace_all_entries(BANK_MODEL &model,
                         const std::vector<MODEL_ENTRY> &entries,
                         const std::string &edit) {
  if (!fits(static_cast<int64_t>(entries.size()), data_size_of(entries)))
    return false;
  begin_edit(model, edit);
  model.state.entries = entries;
  end_edit(model, 0, entries.empty() ? -1 : 0);
  return true;
}

bool undo(BANK_MODEL &model) {
  if (model.undo_states.empty()) return false;
  const int focus = model.state.focus_before;
  model.redo_states.push_back(std::move(model.state));
  model.state = std::move(model.undo_states.back());
  model.undo_states.pop_back();
  // Where the undone edit was, which is what the user looks at.
  model.state.focus =
      std::min(focus, static_cast<int>(model.state.entries.size()) - 1);
  return true;
}

bool redo(BANK_MODEL &model) {
  if (model.redo_states.empty()) return false;
  model.undo_states.push_back(std::move(model.state));
  model.state = std::move(model.redo_states.back());
  model.redo_states.pop_back();
  return true;
}

bool read_name_list_sounds(const std::string &list_path,
                           std::vector<MODEL_ENTRY> &entries,
                           DECODE_CONTROL *control, bool &cancelled,
                           bool *file_shared) {
  cancelled = false;
  std::vector<std::string> lines;
  if (!read_list_lines(list_path.c_str(), lines)) return false;
  // Each sound in a buffer of its own, as decode_sound_file makes it.
  std::vector<std::shared_ptr<BYTES>> buffers(lines.size());
  const auto add = [&](size_t index, const unsigned char *bytes, size_t size) {
    std::shared_ptr<BYTES> &buffer = buffers[index];
    if (!buffer) buffer = std::make_shared<BYTES>();
    buffer->insert(buffer->end(), bytes, bytes + size);
    if (control) {
      control->file = static_cast<int>(index);
      control->bytes_made = static_cast<int64_t>(buffer->size());
    }
  };
  const auto keep_going = [control](double fraction) {
    if (control) control->file_fraction = fraction;
    return !control || !control->cancel.load();
  };
  if (control) {
    control->file = 0;
    control->files = static_cast<int>(lines.size());
    control->file_fraction = 0;
  }
  // Sound files are looked for beside the list, as a dropped list's are.
  LISTED_SOUNDS sounds;
  read_listed_sounds(list_path.c_str(), lines, folder_of(list_path), add,
                     sounds, keep_going);
  cancelled = sounds.cancelled;
  if (file_shared) *file_shared = sounds.file_shared;
  if (control && !cancelled) control->file = control->files.load();
  if (cancelled || !sounds.all_read) return false;
  report_name_changes(sounds.names, list_path.c_str());
  entries.clear();
  for (size_t i = 0; i < sounds.names.size(); i++) {
    if (buffers[i]) buffers[i]->shrink_to_fit();
    entries.push_back({bank_name_of(sounds.names[i]),
                       {buffers[i], 0, buffers[i] ? buffers[i]->size() : 0, nullptr}});
  }
  return true;
}

void read_folder_sounds(const BANK_MODEL &model, const std::string &folder,
                        FOLDER_SOUNDS &found, DECODE_CONTROL *control) {
  found = FOLDER_SOUNDS();
  const std::vector<MODEL_ENTRY> &entries = model.state.entries;
  const int count = static_cast<int>(entries.size());
  std::string bank_number;
  bool is_list = false;
  if (!read_bank_file_name(file_name_of(model.path), bank_number, is_list) ||
      is_list)
    bank_number.clear();
  std::vector<std::string> first_files(entries.size());
  for (int i = 0; i < count; i++) {
    const std::vector<std::string> files = find_listed_sound_files(
        list_line_for(entries[i].name, false), bank_number, folder);
    if (files.empty()) found.without_file.push_back(i);
    if (!files.empty()) first_files[i] = files[0];
  }
  // The folder's other sound files, told apart by what each file is,
  // whatever case the system matches names in.
  std::vector<std::string> names;
  if (list_folder(folder, names)) {
    std::sort(names.begin(), names.end());
    std::set<FILE_IDENTITY> firsts;
    for (const std::string &file : first_files) {
      FILE_IDENTITY identity;
      if (!file.empty() && identify_file(file.c_str(), identity))
        firsts.insert(identity);
    }
    for (const std::string &name : names) {
      bool sound = false;
      for (size_t e = 0; e < LIST_LINE_EXTENSIONS; e++)
        sound = sound || has_extension(name, SOUND_FILE_EXTENSIONS[e]);
      FILE_IDENTITY identity;
      if (!sound ||
          !identify_file(join_path(folder, name).c_str(), identity))
        continue;
      if (!firsts.count(identity))
        found.unmatched.push_back(name);
    }
  }
  if (control) {
    control->file = 0;
    control->files = count;
    control->file_fraction = 0;
  }
  // Each sound is checked against the room that the bank has with the
  // sounds read before it in their places.
  int64_t data_size = model.state.data_size;
  for (int i = 0; i < count; i++) {
    if (first_files[i].empty()) continue;
    if (control) {
      control->file = i;
      control->bytes_made = 0;
    }
    const int64_t others =
        data_size - static_cast<int64_t>(entries[i].sound.length);
    const int64_t room =
        std::max<int64_t>(0, bank_data_room(count, others));
    SOUND_BYTES sound;
    switch (decode_sound_file(first_files[i], room, sound, control)) {
      case DECODE_SUCCEEDED:
        data_size = others + static_cast<int64_t>(sound.length);
        found.replaced.push_back(i);
        found.sounds.push_back(sound);
        found.files.push_back(first_files[i]);
        break;
      case DECODE_FAILED:
        found.not_read.push_back(first_files[i]);
        break;
      case DECODE_CANCELLED:
        found.cancelled = true;
        return;
    }
  }
  if (control) control->file = count;
}

bool replace_from_folder(BANK_MODEL &model, const FOLDER_SOUNDS &found) {
  if (found.replaced.empty() || found.cancelled) return false;
  for (const int index : found.replaced)
    if (!valid_index(model, index)) return false;
  begin_edit(model, "Replace from Folder");
  for (size_t i = 0; i < found.replaced.size(); i++)
    model.state.entries[found.replaced[i]].sound = found.sounds[i];
  const int first = found.replaced.front();
  end_edit(model, first, first);
  return true;
}

std::vector<std::string> folder_sounds_summary(const BANK_MODEL &model,
                                               const FOLDER_SOUNDS &found) {
  std::vector<std::string> lines;
  const auto entry = [&](int index) {
    const std::string name = index < static_cast<int>(model.state.entries.size())
                                 ? model.state.entries[index].name
                                 : "";
    return std::to_string(index + 1) + " " + name;
  };
  const auto plural = [](size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  lines.push_back("Replaced " +
                  plural(found.replaced.size(), "entry", "entries") +
                  (found.replaced.empty() ? "" : ":"));
  for (size_t i = 0; i < found.replaced.size(); i++)
    lines.push_back("  " + entry(found.replaced[i]) + " from " +
                    file_name_of(found.files[i]));
  if (!found.without_file.empty()) {
    lines.push_back(plural(found.without_file.size(), "entry", "entries") +
                    " with no file in the folder, kept as they were:");
    for (const int index : found.without_file)
      lines.push_back("  " + entry(index));
  }
  if (!found.not_read.empty()) {
    lines.push_back(plural(found.not_read.size(), "file", "files") +
                    " that could not be read (see above), their entries "
                    "kept as they were:");
    for (const std::string &file : found.not_read)
      lines.push_back("  " + file_name_of(file));
  }
  if (!found.unmatched.empty()) {
    lines.push_back(plural(found.unmatched.size(), "sound file", "sound files") +
                    " that no entry reads, left out:");
    for (const std::string &file : found.unmatched) lines.push_back("  " + file);
  }
  return lines;
}

bool exported_file_name(const std::string &name, std::string &file_name) {
  file_name = file_name_for(name, HOST_FILE_NAMES);
  return file_name != name;
}

std::vector<bool> repeated_entries(const MODEL_STATE &state,
                                   FILE_NAME_RULES rules) {
  const size_t count = state.entries.size();
  std::vector<std::string> keys(count);
  for (size_t i = 0; i < count; i++)
    keys[i] = file_name_key(file_name_for(state.entries[i].name, rules), rules);
  // Sorted once, not compared in pairs: a bank may hold thousands.
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<bool> repeated(count, false);
  for (size_t i = 1; i < count; i++)
    if (keys[order[i]] == keys[order[i - 1]]) repeated[order[i]] = true;
  return repeated;
}

bool export_bank_entries(const BANK_MODEL &model,
                         const std::vector<int> &indices,
                         const std::string &folder, bool with_list) {
  ENTRIES_TO_EXPORT entries;
  entries.source = file_name_of(model.path);
  entries.folder = folder;
  if (with_list) entries.list_path = join_path(folder, entries.source + ".txt");
  // A folder the user chose for the export: files there are replaced, as
  // -e replaces them.
  entries.existing = REPLACE_CHANGED_FILES;
  std::vector<const MODEL_ENTRY *> chosen;
  for (const int index : indices) {
    if (!valid_index(model, index)) continue;
    chosen.push_back(&model.state.entries[index]);
    entries.names.push_back(chosen.back()->name);
    entries.numbers.push_back(index + 1);
  }
  entries.size_of = [&](size_t i) { return chosen[i]->sound.length; };
  // Read without being kept: exporting a big bank holds one sound at a time.
  entries.fill = [&](size_t i, unsigned char *bytes) {
    if (read_sound_part(chosen[i]->sound, 0, chosen[i]->sound.length, bytes))
      return true;
    // Never silence in its place, nor the other program's sounds.
    show_message(MSG_CHANGED_WHILE_OPEN, model.path.c_str());
    return false;
  };
  return export_entries(entries);
}

bool start_model_library(MESSAGE_SINK sink, void *context) {
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    return false;
  // A damaged bank's hundreds of notices are folded as the command line
  // folds them in its windows.
  set_message_handler(
      [sink, context](const std::string &text) {
        if (sink) sink(text, context);
      },
      true);
  return true;
}
