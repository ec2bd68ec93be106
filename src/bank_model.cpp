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

// Whether the state is the bank as read, whose bytes are at hand.
bool as_opened(const BANK_MODEL &model) {
  return model.opened_bytes && model.state.id == model.opened_id;
}

// Writes the bank to path in one piece, through the writer import uses.
// False after reporting.
bool write_bank_file(const BANK_MODEL &model, const std::string &path) {
  bool linked = false;
  if (as_opened(model)) {
    const BYTES &bytes = *model.opened_bytes;
    const auto contents = [&](FILE *stream) {
      return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    };
    if (!write_whole_file(path.c_str(), contents, SYNCED_TO_DISK, &linked))
      return false;
  } else {
    const std::vector<MODEL_ENTRY> &entries = model.state.entries;
    NEW_BANK bank;
    const bool started =
        start_new_bank(bank, path.c_str(), static_cast<int>(entries.size()));
    std::vector<std::string> names;
    std::vector<int32_t> lengths;
    for (const MODEL_ENTRY &entry : entries) {
      add_to_new_bank(bank, entry.sound.data(), entry.sound.length);
      names.push_back(entry.name);
      lengths.push_back(static_cast<int32_t>(entry.sound.length));
    }
    if (!finish_new_bank(bank, names, lengths, linked)) {
      show_new_file_failure(path.c_str(), started, bank.failure);
      return false;
    }
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, path.c_str());
  return true;
}

// Copies what is left of source, read from path, to stream, a block at a
// time. False as soon as a write fails, or after reporting a failed read.
bool copy_stream(FILE *source, const std::string &path, FILE *stream) {
  std::vector<unsigned char> block(COPY_BLOCK);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), source)) > 0)
    if (std::fwrite(block.data(), 1, got, stream) != got) return false;
  if (!std::ferror(source)) return true;
  show_message(MSG_CANNOT_READ, path.c_str());
  return false;
}

// The whole of a file opened for input, or null after reporting why not.
BUFFER read_whole_file(FILE *file, const std::string &path) {
  const int64_t size = input_size(file);
  auto bytes = std::make_shared<BYTES>();
  try {
    bytes->resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, path.c_str());
    return nullptr;
  }
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size()) {
    show_message(MSG_CANNOT_READ, path.c_str());
    return nullptr;
  }
  return bytes;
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

bool load_bank(const std::string &path, BANK_MODEL &model) {
  // The reader that export reads a bank with reports what is damaged; the
  // model keeps the whole file, for a save that changed nothing.
  BANK_READER reader;
  if (!open_bank(path.c_str(), reader)) return false;
  const BUFFER bytes = read_whole_file(reader.file.get(), path);
  if (!bytes) return false;
  BANK_MODEL opened;
  opened.path = path;
  for (size_t i = 0; i < reader.entries.size(); i++) {
    const DATA_RANGE data = entry_data(reader, i);
    opened.state.entries.push_back({bank_entry_name(reader.entries[i]),
                                    {bytes, static_cast<size_t>(data.start),
                                     static_cast<size_t>(data.size)}});
  }
  show_folded_notices(path.c_str());
  opened.state.data_size = data_size_of(opened.state.entries);
  opened.state.id = opened.next_id++;
  opened.state.focus = opened.state.entries.empty() ? -1 : 0;
  opened.saved_id = opened.opened_id = opened.state.id;
  opened.opened_bytes = bytes;
  opened.damaged = reader.damaged;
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
          !write_whole_file(
              backup.c_str(),
              [&](FILE *stream) {
                return copy_stream(existing.get(), path, stream);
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
                       {buffers[i], 0, buffers[i] ? buffers[i]->size() : 0}});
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
  entries.fill = [&](size_t i, unsigned char *bytes) {
    if (chosen[i]->sound.length > 0)
      std::memcpy(bytes, chosen[i]->sound.data(), chosen[i]->sound.length);
    return true;
  };
  return export_entries(entries);
}

bool start_model_library(MESSAGE_SINK sink, void *context) {
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    return false;
  set_message_handler([sink, context](const std::string &text) {
    if (sink) sink(text, context);
  });
  return true;
}
