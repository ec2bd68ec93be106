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
#include <iterator>
#include <set>
#include <utility>

#include "bank_format.h"
#include "file_handles.h"
#include "messages.h"
#include "platform.h"
#include "sample_conversion.h"
#include "sound_reader.h"
#include "wav_writer.h"

namespace {

constexpr size_t COPY_BLOCK = 256 * 1024;

using BUFFER = std::shared_ptr<const BYTES>;

// A path in folder, with this system's separator.
std::string join_path(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder == ".") return name;
  const char separator = HOST_FILE_NAMES == WINDOWS_FILE_NAMES ? '\\' : '/';
  const char last = folder.back();
  if (last == '/' || last == '\\' || last == ':') return folder + name;
  return folder + separator + name;
}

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
  if (start_new_file(path.c_str(), file) != NEW_FILE_STARTED) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, path.c_str());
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
  if (!written || !finish_new_file(file, SYNCED_TO_DISK)) {
    file.reset();
    show_message(MSG_CANNOT_WRITE, path.c_str());
    return false;
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, path.c_str());
  return true;
}

// Copies the file source, read from from, to a new file at to, whole or
// not at all.
bool copy_file(FILE *source, const std::string &from, const std::string &to) {
  NEW_FILE_PTR copy;
  if (start_new_file(to.c_str(), copy) != NEW_FILE_STARTED) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, to.c_str());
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
  if (!written || !finish_new_file(copy, SYNCED_TO_DISK)) {
    copy.reset();
    show_message(MSG_CANNOT_WRITE, to.c_str());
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

// Thrown from a decode's sink to stop it: the decoders hold every file and
// handle in an owner, so each is closed on the way out.
struct DECODE_STOPPED {};

// The extensions of the sound files that a list line names, in the order
// import looks for them.
const char *const SOUND_EXTENSIONS[] = {".wav", ".flac", ".ogg", ".opus",
                                        ".mp3", ".aiff", ".aif"};
const char OTHER_EXTENSIONS[] = ".flac, .ogg, .opus, .mp3, .aiff or .aif";

// DOS's end-of-file mark, which old editors leave as a list's last line.
const char END_OF_FILE_MARK[] = "\x1A";

// The lines of a name list as import reads them. False after reporting.
bool read_list_lines(const std::string &list_path,
                     std::vector<std::string> &names) {
  FILE_PTR list;
  if (open_stream_input(list_path.c_str(), list) != INPUT_OPENED) {
    show_message(MSG_CANNOT_OPEN_LIST, list_path.c_str());
    return false;
  }
  LINE_READER reader;
  reader.file = list.get();
  std::string line;
  bool too_long = false;
  for (;;) {
    const LINE_READ_RESULT read = read_line(reader, line);
    if (read == LINE_NOT_READ) {
      show_message(MSG_CANNOT_READ, list_path.c_str());
      return false;
    }
    if (read == LINE_END) break;
    // One line more than a bank holds may still be the end-of-file mark.
    if (names.size() > BANK_IMPORT_CAPACITY) {
      too_long = true;
      break;
    }
    names.push_back(line.substr(0, line.find('\0')));
  }
  if (!too_long && !names.empty() && names.back() == END_OF_FILE_MARK)
    names.pop_back();
  if (too_long || names.size() > BANK_IMPORT_CAPACITY) {
    show_message(MSG_TOO_MANY_SOUNDS, list_path.c_str(), BANK_IMPORT_CAPACITY);
    return false;
  }
  return true;
}

// The sound file of a list line in folder, or "" after reporting none.
std::string sound_file_of(const std::string &folder, const std::string &name,
                          int line_number, const std::string &list_path) {
  std::vector<std::string> found;
  for (const char *extension : SOUND_EXTENSIONS) {
    FILE_IDENTITY identity;
    const std::string path = join_path(folder, name + extension);
    if (identify_file(path.c_str(), identity)) found.push_back(path);
  }
  if (found.empty()) {
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING,
                join_path(folder, name + ".wav").c_str(), OTHER_EXTENSIONS);
    return "";
  }
  if (found.size() > 1) {
    std::string others;
    for (size_t i = 1; i < found.size(); i++)
      others += (i == 1 ? "" : " or ") + found[i];
    show_notice(NOTICE_CHOSEN_FILE, MSG_SOUND_FILE_CHOSEN, line_number,
                list_path.c_str(), found[0].c_str(), others.c_str());
  }
  return found[0];
}

// --- Messages ---

MESSAGE_SINK message_sink;
void *message_context;
// The display-less system driver, with a message function of its own: the
// shared units show each message through the library, which hands it here.
SYSTEM_DRIVER driver_with_sink;

void pass_message(const char *text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (message_sink) message_sink(line, message_context);
}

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

DECODE_RESULT decode_sound_file(const std::string &path, int64_t room,
                                SOUND_BYTES &sound, DECODE_CONTROL *control) {
  auto bytes = std::make_shared<BYTES>();
  const auto add = [&](const unsigned char *block, size_t count) {
    if (control && control->cancel.load()) throw DECODE_STOPPED();
    bytes->insert(bytes->end(), block, block + count);
    if (control) control->bytes_made = static_cast<int64_t>(bytes->size());
  };
  if (control && control->cancel.load()) return DECODE_CANCELLED;
  SOUND_READ_RESULT read;
  try {
    read = read_sound_into_bank(path, room, add);
  } catch (const DECODE_STOPPED &) {
    return DECODE_CANCELLED;
  }
  switch (read) {
    case SOUND_READ:
      bytes->shrink_to_fit();
      sound = {bytes, 0, bytes->size()};
      return DECODED;
    case SOUND_MISSING:
      show_message(MSG_WAV_NOT_OPENED, path.c_str(), std::strerror(ENOENT));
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
  if (name.size() > BANK_NAME_SIZE) {
    show_message(MSG_NAME_SHORTENED, path.c_str(), BANK_NAME_SIZE,
                 BANK_NAME_SIZE);
    name.resize(BANK_NAME_SIZE);
  }
  return name;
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
    model.state.entries[i].name.resize(
        std::min<size_t>(model.state.entries[i].name.size(), BANK_NAME_SIZE));
  end_edit(model, std::max(index - 1, 0), index);
  return true;
}

bool rename_entry(BANK_MODEL &model, int index, const std::string &name) {
  const std::string cut =
      name.substr(0, std::min<size_t>(name.find('\0'), BANK_NAME_SIZE));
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
  std::vector<std::string> names;
  if (!read_list_lines(list_path, names)) return false;
  // Sound files are looked for beside the list, as a dropped list's are.
  const std::string folder = folder_of(list_path);
  const int count = static_cast<int>(names.size());
  bool all_read = true;
  int shortened = 0;
  int64_t data_size = 0;
  entries.clear();
  for (int i = 0; i < count; i++) {
    const std::string path = sound_file_of(folder, names[i], i + 1, list_path);
    MODEL_ENTRY entry{names[i].substr(0, BANK_NAME_SIZE), {}};
    shortened += names[i].size() > BANK_NAME_SIZE;
    if (path.empty()) {
      all_read = false;
      continue;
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
  if (!all_read) return false;
  if (shortened == 1)
    show_message(MSG_NAME_SHORTENED, list_path.c_str(), BANK_NAME_SIZE,
                 BANK_NAME_SIZE);
  if (shortened > 1)
    show_message(MSG_NAMES_SHORTENED, shortened, list_path.c_str(),
                 BANK_NAME_SIZE, BANK_NAME_SIZE);
  return true;
}

bool exported_file_name(const std::string &name, std::string &file_name) {
  file_name = name;
  return make_plain_file_name(file_name, HOST_FILE_NAMES);
}

bool export_entries(const BANK_MODEL &model, const std::vector<int> &indices,
                    const std::string &folder, bool with_list) {
  const std::string bank_name = file_name_of(model.path);
  NEW_FILE_PTR list;
  const std::string list_path = join_path(folder, bank_name + ".txt");
  if (with_list &&
      start_new_file(list_path.c_str(), list) != NEW_FILE_STARTED) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, list_path.c_str());
    return false;
  }
  bool ok = true;
  std::set<std::string> names;
  std::set<FILE_IDENTITY> written_files;
  for (const int index : indices) {
    if (!valid_index(model, index)) continue;
    const MODEL_ENTRY &entry = model.state.entries[index];
    std::string name;
    if (exported_file_name(entry.name, name))
      show_notice(NOTICE_CHANGED_NAME, MSG_UNSAFE_NAME, index + 1,
                  bank_name.c_str(), name.c_str());
    const std::string wav_path = join_path(folder, name + ".wav");
    FILE_IDENTITY identity;
    if (!names.insert(name).second ||
        (identify_file(wav_path.c_str(), identity) &&
         written_files.count(identity) > 0)) {
      show_notice(NOTICE_REPEATED_NAME, MSG_REPEATED_NAME, index + 1,
                  bank_name.c_str(), name.c_str());
      ok = false;
    }
    if (list)
      std::fprintf(new_file_stream(*list), "%s%s", name.c_str(), LIST_LINE_END);

    SAMPLE_PTR sample(create_sample(8, 0, BANK_SAMPLE_RATE,
                                    static_cast<int>(entry.sound.length)));
    if (!sample) {
      show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
      ok = false;
      continue;
    }
    auto *bytes = static_cast<unsigned char *>(sample->data);
    if (entry.sound.length > 0)
      std::memcpy(bytes, entry.sound.data(), entry.sound.length);
    flip_sample_bytes(bytes, entry.sound.length);
    switch (write_wav(sample.get(), wav_path.c_str())) {
      case WAV_WRITTEN:
        if (identify_file(wav_path.c_str(), identity))
          written_files.insert(identity);
        break;
      case WAV_NOT_CREATED:
        show_message(MSG_CANNOT_OPEN_OUTPUT, wav_path.c_str());
        ok = false;
        break;
      case WAV_NOT_WRITTEN:
        show_message(MSG_CANNOT_WRITE, wav_path.c_str());
        ok = false;
        break;
    }
  }
  if (list && !finish_new_file(list, NOT_SYNCED)) {
    show_message(MSG_CANNOT_WRITE, list_path.c_str());
    return false;
  }
  return ok;
}

bool start_model_library(MESSAGE_SINK sink, void *context) {
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    return false;
  message_sink = sink;
  message_context = context;
  if (system_driver != &driver_with_sink) {
    driver_with_sink = *system_driver;
    driver_with_sink.message = pass_message;
    system_driver = &driver_with_sink;
  }
  return true;
}
