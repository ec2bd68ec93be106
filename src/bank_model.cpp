#include "bank_model.h"

#include <allegro.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bank_export.h"
#include "bank_format.h"
#include "bank_import.h"
#include "messages.h"
#include "name_list.h"
#include "platform.h"
#include "sound_reader.h"

namespace {

constexpr size_t COPY_BLOCK = 256 * 1024;

using BUFFER = std::shared_ptr<const BYTES>;

std::string file_name_of(const std::string &path) {
  std::string folder, name;
  split_path(path, folder, name);
  return name;
}

std::string folder_of(const std::string &path) {
  std::string folder, name;
  split_path(path, folder, name);
  return folder;
}

bool write_all(FILE *file, const void *bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

// --- Reading a bank (the layout as export reads it) ---

// The whole file, or null after reporting why not.
BUFFER read_whole_file(const std::string &path) {
  FILE_PTR file;
  int64_t size = -1;
  if (open_regular_input(path.c_str(), file) == INPUT_OPENED)
    size = input_size(file.get());
  if (size < 0) {
    show_message(MSG_CANNOT_OPEN_SOUND, path.c_str());
    return nullptr;
  }
  auto bytes = std::make_shared<BYTES>();
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, path.c_str());
    return nullptr;
  }
  if (std::fread(bytes->data(), 1, bytes->size(), file.get()) !=
      bytes->size()) {
    show_message(MSG_CANNOT_READ, path.c_str());
    return nullptr;
  }
  return bytes;
}

// The entries that the bank's bytes hold, each with the part of its data
// that lies inside the file; damage is reported.
std::vector<MODEL_ENTRY> read_entries(const BUFFER &bytes,
                                      const std::string &path) {
  std::vector<MODEL_ENTRY> entries;
  const auto size = static_cast<int64_t>(bytes->size());
  if (size < BANK_COUNT_SIZE) {
    show_message(MSG_BANK_TOO_SHORT, path.c_str());
    return entries;
  }
  const int claimed = read_bank_count(bytes->data());
  const int64_t records_held = (size - BANK_COUNT_SIZE) / BANK_ENTRY_SIZE;
  const int count =
      static_cast<int>(std::min<int64_t>(std::max(claimed, 0), records_held));
  if (count < claimed)
    show_message(MSG_DIRECTORY_CUT, path.c_str(), count, claimed);
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const BANK_ENTRY entry =
        read_bank_entry(bytes->data() + BANK_COUNT_SIZE +
                        static_cast<size_t>(i) * BANK_ENTRY_SIZE);
    const int64_t start = entry.offset;
    const int64_t end = start + entry.length;
    const int64_t inside_start = std::clamp<int64_t>(start, 0, size);
    const int64_t inside_end = std::clamp<int64_t>(end, inside_start, size);
    MODEL_ENTRY read{bank_entry_name(entry),
                     {bytes, static_cast<size_t>(inside_start),
                      static_cast<size_t>(inside_end - inside_start)}};
    if (entry.length < 0 || start < 0 || end > size)
      show_notice(NOTICE_ENTRY_OUTSIDE, MSG_ENTRY_OUTSIDE, path.c_str(), i + 1,
                  read.name.c_str());
    entries.push_back(std::move(read));
  }
  return entries;
}

// --- Writing a bank (the layout as import writes it) ---

std::vector<unsigned char> bank_head(const std::vector<MODEL_ENTRY> &entries) {
  const int count = static_cast<int>(entries.size());
  std::vector<unsigned char> head(static_cast<size_t>(bank_data_start(count)));
  write_le16(head.data(), static_cast<uint16_t>(count));
  int64_t offset = bank_data_start(count);
  for (int i = 0; i < count; i++) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, entries[i].name);
    entry.offset = static_cast<int32_t>(offset);
    entry.length = static_cast<int32_t>(entries[i].sound.length);
    write_bank_entry(entry, &head[BANK_COUNT_SIZE + i * BANK_ENTRY_SIZE]);
    offset += entry.length;
  }
  return head;
}

// Whether the state is the bank as read, whose bytes are at hand.
bool as_opened(const BANK_MODEL &model) {
  return model.opened_bytes && model.state.id == model.opened_id;
}

// Writes the bank to path in one piece. False after reporting.
bool write_bank_file(const BANK_MODEL &model, const std::string &path) {
  std::vector<char> buffer(COPY_BLOCK);  // the stream's; outlives it
  NEW_FILE_PTR file;
  FILE_FAILURE failure;
  if (!start_new_file(path.c_str(), file, &failure)) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  FILE *stream = new_file_stream(*file);
  bool written =
      std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size()) == 0;
  if (as_opened(model)) {
    written = written && write_all(stream, model.opened_bytes->data(),
                                   model.opened_bytes->size());
  } else {
    const std::vector<unsigned char> head = bank_head(model.state.entries);
    written = written && write_all(stream, head.data(), head.size());
    for (const MODEL_ENTRY &entry : model.state.entries)
      written =
          written && write_all(stream, entry.sound.data(), entry.sound.length);
  }
  const bool linked = new_file_replaces_linked_file(*file);
  // On disk before it takes the bank's name, as import does.
  if (!written) failure = failure_from_error(errno);
  if (!written || !finish_new_file(file, SYNCED_TO_DISK, &failure)) {
    file.reset();
    show_message(MSG_CANNOT_WRITE, path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, path.c_str());
  return true;
}

// Copies the file source, read from from, to a new file at to, whole or
// not at all.
bool copy_file(FILE *source, const std::string &from, const std::string &to) {
  NEW_FILE_PTR copy;
  FILE_FAILURE failure;
  if (!start_new_file(to.c_str(), copy, &failure)) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, to.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  std::vector<unsigned char> block(COPY_BLOCK);
  size_t got;
  bool written = true;
  while (written &&
         (got = std::fread(block.data(), 1, block.size(), source)) > 0)
    written = write_all(new_file_stream(*copy), block.data(), got);
  if (std::ferror(source)) {
    show_message(MSG_CANNOT_READ, from.c_str());
    return false;
  }
  if (!written) failure = failure_from_error(errno);
  if (!written || !finish_new_file(copy, SYNCED_TO_DISK, &failure)) {
    copy.reset();
    show_message(MSG_CANNOT_WRITE, to.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  return true;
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

bool open_bank(const std::string &path, BANK_MODEL &model) {
  const BUFFER bytes = read_whole_file(path);
  if (!bytes) return false;
  BANK_MODEL opened;
  opened.path = path;
  opened.state.entries = read_entries(bytes, path);
  opened.state.data_size = data_size_of(opened.state.entries);
  opened.state.id = opened.next_id++;
  opened.state.focus = opened.state.entries.empty() ? -1 : 0;
  opened.saved_id = opened.opened_id = opened.state.id;
  opened.opened_bytes = bytes;
  model = std::move(opened);
  return true;
}

bool bank_modified(const BANK_MODEL &model) {
  return model.state.id != model.saved_id;
}

int64_t saved_bank_size(const BANK_MODEL &model) {
  if (as_opened(model)) return static_cast<int64_t>(model.opened_bytes->size());
  return bank_data_start(static_cast<int>(model.state.entries.size())) +
         model.state.data_size;
}

std::string backup_path(const std::string &bank_path) {
  return bank_path + ".bak";
}

bool save_bank(BANK_MODEL &model, const std::string &path) {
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
          !copy_file(existing.get(), path, backup))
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
  if (!write_bank_file(model, path)) return false;
  model.path = path;
  model.saved_id = model.state.id;
  return true;
}

double decode_fraction(const DECODE_CONTROL &control) {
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
      sound = {bytes, 0, bytes->size()};
      return DECODED;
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
                           DECODE_CONTROL *control, bool &cancelled) {
  cancelled = false;
  std::vector<std::string> lines;
  if (!read_list_lines(list_path.c_str(), lines)) return false;
  // Sound files are looked for beside the list, as a dropped list's are.
  const std::string folder = folder_of(list_path);
  const int count = static_cast<int>(lines.size());
  std::vector<std::string> names;
  bool all_read = true;
  int64_t data_size = 0;
  LISTED_FILES listed_files;  // a file two lines read is said, and loaded
  entries.clear();
  for (int i = 0; i < count; i++) {
    names.push_back(name_from_list_line(lines[i]));
    const std::string path = listed_sound_file(list_path.c_str(), i + 1,
                                               lines[i], names.back(), folder);
    MODEL_ENTRY entry{bank_name_of(names.back()), {}};
    if (path.empty()) {
      all_read = false;
      continue;
    }
    note_listed_file(listed_files, names, i, path, list_path.c_str());
    if (control) {
      control->file = i;
      control->files = count;
      control->file_fraction = 0;
    }
    switch (decode_sound_file(path, bank_data_room(count, data_size),
                              entry.sound, control)) {
      case DECODED:
        data_size += static_cast<int64_t>(entry.sound.length);
        entries.push_back(std::move(entry));
        break;
      case DECODE_FAILED:
        all_read = false;
        break;
      case DECODE_CANCELLED:
        cancelled = true;
        return false;
    }
  }
  show_folded_notices(list_path.c_str());
  if (!all_read) return false;
  report_name_changes(names, list_path.c_str());
  return true;
}

bool exported_file_name(const std::string &name, std::string &file_name) {
  file_name = file_name_for(name, HOST_FILE_NAMES);
  return file_name != name;
}

bool export_entries(const BANK_MODEL &model, const std::vector<int> &indices,
                    const std::string &folder, bool with_list) {
  const std::string bank_name = file_name_of(model.path);
  const std::string list_path = join_path(folder, bank_name + ".txt");
  std::vector<std::string> names;
  for (const int index : indices)
    if (valid_index(model, index))
      names.push_back(model.state.entries[index].name);
  const std::string text = name_list_text(names);
  // As export does: a list that holds these names already is left as it
  // is, even where it may not be written; another is started first, so that
  // a list that cannot be written costs no WAV file.
  NEW_FILE_PTR list;
  FILE_FAILURE failure;
  if (with_list &&
      compare_file(list_path.c_str(), {{text.data(), text.size()}}) !=
          FILE_MATCHES &&
      !start_new_file(list_path.c_str(), list, &failure)) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, list_path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  // A folder the user chose for the export: files there are replaced, as
  // -e replaces them.
  SOUND_EXPORT export_;
  export_.folder = folder;
  export_.source = bank_name;
  export_.existing = REPLACE_CHANGED_FILES;
  start_sound_export(export_, "");
  for (const int index : indices) {
    if (!valid_index(model, index)) continue;
    // The disk is full: one message, not one failure for each entry left.
    if (export_.disk_full) {
      show_message(MSG_EXPORT_STOPPED, bank_name.c_str(), export_.exported,
                   static_cast<int>(indices.size()));
      break;
    }
    const MODEL_ENTRY &entry = model.state.entries[index];
    export_sound(export_, index + 1, entry.name, entry.sound.data(),
                 entry.sound.length);
  }
  show_folded_notices(bank_name.c_str());
  if (list && !write_new_file(list, text, NOT_SYNCED, &failure)) {
    show_message(MSG_CANNOT_WRITE, list_path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  return export_.ok;
}

bool start_model_library(MESSAGE_SINK sink, void *context) {
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    return false;
  set_message_handler([sink, context](const std::string &text) {
    if (sink) sink(text, context);
  });
  return true;
}
