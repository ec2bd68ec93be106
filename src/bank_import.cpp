#include "bank_import.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bank_format.h"
#include "messages.h"
#include "platform.h"
#include "sound_reader.h"

namespace {

constexpr size_t NEW_BANK_BUFFER = 256 * 1024;

enum LIST_RESULT { LIST_READ, LIST_TOO_LONG, LIST_NOT_READ };

// DOS's end-of-file mark, which old editors leave as a list's last line.
const char END_OF_FILE_MARK[] = "\x1A";

// Every line of the list without its line end, a last line without a
// newline included, but a last line that is only the end-of-file mark. A
// NUL byte ends a name, as it ends any file name.
LIST_RESULT read_list(FILE *list, std::vector<std::string> &names) {
  LINE_READER reader;
  reader.file = list;
  std::string line;
  for (;;) {
    switch (read_line(reader, line)) {
      case LINE_READ:
        break;
      case LINE_END:
        if (!names.empty() && names.back() == END_OF_FILE_MARK)
          names.pop_back();
        return names.size() > BANK_IMPORT_CAPACITY ? LIST_TOO_LONG : LIST_READ;
      case LINE_NOT_READ:
        return LIST_NOT_READ;
    }
    // One line more than a bank holds may still be the end-of-file mark.
    if (names.size() > BANK_IMPORT_CAPACITY) return LIST_TOO_LONG;
    names.push_back(line.substr(0, line.find('\0')));
  }
}

bool write_all(FILE *file, const void *bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

// The count and directory of a bank whose data follow them back to back.
std::vector<unsigned char> bank_head(const std::vector<std::string> &names,
                                     const std::vector<int32_t> &lengths) {
  const int count = static_cast<int>(names.size());
  std::vector<unsigned char> head(static_cast<size_t>(bank_data_start(count)));
  write_le16(head.data(), static_cast<uint16_t>(count));
  int64_t offset = bank_data_start(count);
  for (int i = 0; i < count; i++) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, names[i]);
    entry.offset = static_cast<int32_t>(offset);
    entry.length = lengths[i];
    write_bank_entry(entry, &head[BANK_COUNT_SIZE + i * BANK_ENTRY_SIZE]);
    offset += entry.length;
  }
  return head;
}

// The bank being written: a new file beside the bank that takes its place
// only once it is complete, so a failure never costs the old bank. Each
// sound's data go in as soon as it is loaded, so import holds one sound at a
// time.
struct NEW_BANK {
  const char *path;          // as the command line names it, for messages
  std::vector<char> buffer;  // the stream's; outlives it, declared first
  NEW_FILE_PTR file;         // empty when the bank may not or cannot be written
  bool written = true;       // every write so far succeeded
};

// Nothing is reported here: a bank that cannot be written is reported once
// every WAV file has been read, after anything wrong with those.
void start_new_bank(NEW_BANK &bank, int entry_count) {
  if (start_new_file(bank.path, bank.file) != NEW_FILE_STARTED) return;
  FILE *stream = new_file_stream(*bank.file);
  // Sounds arrive in blocks that the usual few KiB of buffer would split
  // into two writes each, after the directory's odd size.
  bank.buffer.resize(NEW_BANK_BUFFER);
  bank.written =
      std::setvbuf(stream, bank.buffer.data(), _IOFBF, bank.buffer.size()) == 0;
  // The directory goes in last, once every length is known.
  bank.written = fseeko(stream, bank_data_start(entry_count), SEEK_SET) == 0 &&
                 bank.written;
}

void add_to_new_bank(NEW_BANK &bank, const unsigned char *bytes, size_t count) {
  if (bank.file && bank.written)
    bank.written = write_all(new_file_stream(*bank.file), bytes, count);
}

void discard_new_bank(NEW_BANK &bank) { bank.file.reset(); }

bool finish_new_bank(NEW_BANK &bank, const std::vector<std::string> &names,
                     const std::vector<int32_t> &lengths) {
  if (!bank.file) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, bank.path);
    return false;
  }
  const std::vector<unsigned char> head = bank_head(names, lengths);
  FILE *file = new_file_stream(*bank.file);
  const bool linked = new_file_replaces_linked_file(*bank.file);
  bool written = bank.written && fseeko(file, 0, SEEK_SET) == 0 &&
                 write_all(file, head.data(), head.size());
  // On disk before it takes the bank's name, so that not even a power cut
  // can leave an empty bank in place of the old one.
  written = written && finish_new_file(bank.file, SYNCED_TO_DISK);
  if (!written) {
    discard_new_bank(bank);
    show_message(MSG_CANNOT_WRITE, bank.path);
    return false;
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, bank.path);
  return true;
}

// Names the new bank holds differently from the list: cut to 8 characters,
// and so possibly the same as another line's. Neither stops the import, but
// a repeated bank name costs a sound at the next export.
void report_name_changes(const std::vector<std::string> &names,
                         const char *list_path) {
  int shortened = 0;
  std::map<std::string, size_t> last_line_of;  // by bank name
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i].size() > BANK_NAME_SIZE) shortened++;
    const std::string bank_name = names[i].substr(0, BANK_NAME_SIZE);
    const auto earlier = last_line_of.find(bank_name);
    if (earlier != last_line_of.end()) {
      const size_t first = earlier->second;
      show_notice(NOTICE_SAME_BANK_NAME, MSG_SAME_BANK_NAME,
                  static_cast<int>(first + 1), names[first].c_str(),
                  static_cast<int>(i + 1), names[i].c_str(), list_path,
                  bank_name.c_str(), static_cast<int>(i + 1));
    }
    last_line_of[bank_name] = i;
  }
  show_folded_notices(list_path, list_path);
  if (shortened == 1)
    show_message(MSG_NAME_SHORTENED, list_path, BANK_NAME_SIZE, BANK_NAME_SIZE);
  if (shortened > 1)
    show_message(MSG_NAMES_SHORTENED, shortened, list_path, BANK_NAME_SIZE,
                 BANK_NAME_SIZE);
}

// Whether text ends with end, in any case.
bool ends_with_in_any_case(const std::string &text, const std::string &end) {
  if (text.size() < end.size()) return false;
  const size_t start = text.size() - end.size();
  for (size_t i = 0; i < end.size(); i++)
    if (std::tolower(static_cast<unsigned char>(text[start + i])) != end[i])
      return false;
  return true;
}

// The extensions of the sound files that a list line names, in the order
// they are looked for: WAV first, the form export writes.
const char *const SOUND_EXTENSIONS[] = {".wav", ".flac", ".ogg", ".opus",
                                        ".mp3", ".aiff", ".aif"};

// The extensions after the first, as a message lists them: ".flac, .ogg or
// .aif".
std::string other_extensions() {
  std::string text;
  const size_t count = std::size(SOUND_EXTENSIONS);
  for (size_t i = 1; i < count; i++)
    text += (i == 1           ? ""
             : i + 1 == count ? " or "
                              : ", ") +
            std::string(SOUND_EXTENSIONS[i]);
  return text;
}

// The sound files there are for a list line, in the order looked for. The
// file system matches the extension as it matches names: in any case on
// Windows, exactly elsewhere.
std::vector<std::string> sound_files_of(const std::string &name) {
  std::vector<std::string> found;
  for (const char *extension : SOUND_EXTENSIONS) {
    FILE_IDENTITY identity;
    const std::string path = name + extension;
    if (identify_file(path.c_str(), identity)) found.push_back(path);
  }
  return found;
}

// The file used for a line that has several, and the others, in a notice.
void report_chosen_file(const std::vector<std::string> &found, int line_number,
                        const char *list_path) {
  std::string others;
  for (size_t i = 1; i < found.size(); i++)
    others += (i == 1 ? "" : " or ") + found[i];
  show_notice(NOTICE_CHOSEN_FILE, MSG_SOUND_FILE_CHOSEN, line_number, list_path,
              found[0].c_str(), others.c_str());
}

// A listed sound with no file, reported with what the line may have got
// wrong: lines that are hard to see in an editor are named by number.
void report_missing_sound(const std::string &name, int line_number,
                          const char *list_path) {
  const std::string wav_path = name + ".wav";
  bool has_extension = false;
  for (const char *extension : SOUND_EXTENSIONS)
    has_extension = has_extension || ends_with_in_any_case(name, extension);
  if (name.empty())
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_EMPTY_LINE,
                wav_path.c_str(), line_number, list_path);
  else if (name.back() == ' ')
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_SPACE_AT_END,
                wav_path.c_str(), other_extensions().c_str(), line_number,
                list_path);
  else if (has_extension)
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_LISTED_WITH_SUFFIX,
                wav_path.c_str());
  else
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING, wav_path.c_str(),
                other_extensions().c_str());
}

}  // namespace

bool import_bank(const char *bank_path, const char *list_path,
                 int *sound_count) {
  // A list may come from a pipe, but one with no writer is refused rather
  // than waited on.
  FILE_PTR list;
  switch (open_stream_input(list_path, list)) {
    case INPUT_OPENED:
      break;
    case INPUT_NO_WRITER:
      // As for a pipe that ends without a line, whichever comes first: its
      // writer's end, or the tool's opening it.
      show_message(MSG_CANNOT_READ, list_path);
      return false;
    default:
      show_message(MSG_CANNOT_OPEN_LIST, list_path);
      return false;
  }
  std::vector<std::string> names;
  switch (read_list(list.get(), names)) {
    case LIST_READ:
      break;
    case LIST_TOO_LONG:
      show_message(MSG_TOO_MANY_SOUNDS, list_path, BANK_IMPORT_CAPACITY);
      return false;
    case LIST_NOT_READ:
      show_message(MSG_CANNOT_READ, list_path);
      return false;
  }
  // A pipe or device that ends without a line is a writer that failed or
  // found nothing, not a wish for an empty bank; an empty file still is one.
  if (names.empty() && !input_is_regular_file(list.get())) {
    show_message(MSG_CANNOT_READ, list_path);
    return false;
  }
  list.reset();

  // Every WAV file is loaded before the bank is renamed into place, and
  // every one that cannot be read is reported, so one run shows them all.
  const int count = static_cast<int>(names.size());
  NEW_BANK bank{bank_path, {}, {}};
  start_new_bank(bank, count);
  std::vector<int32_t> lengths;
  bool all_loaded = true;
  // No memory, or no room in a bank: the sounds after it are not read.
  SOUND_READ_RESULT stopped = SOUND_READ;
  int64_t data_size = 0;
  for (size_t i = 0; i < names.size() && stopped == SOUND_READ; i++) {
    const std::string &name = names[i];
    const int line_number = static_cast<int>(i + 1);
    const std::vector<std::string> found = sound_files_of(name);
    if (found.size() > 1) report_chosen_file(found, line_number, list_path);
    int64_t length = 0;
    const auto add = [&](const unsigned char *bytes, size_t size) {
      length += static_cast<int64_t>(size);
      if (all_loaded) add_to_new_bank(bank, bytes, size);
    };
    const SOUND_READ_RESULT read =
        found.empty() ? SOUND_MISSING
                      : read_sound_into_bank(
                            found[0], bank_data_room(count, data_size), add);
    switch (read) {
      case SOUND_READ:
        break;
      case SOUND_MISSING:
        report_missing_sound(name, line_number, list_path);
        all_loaded = false;
        break;
      case SOUND_REFUSED:
      case SOUND_CANCELLED:  // import never cancels
        all_loaded = false;
        break;
      case SOUND_NO_MEMORY:
      case SOUND_TOO_LARGE:
        stopped = read;
        all_loaded = false;
        break;
    }
    data_size += length;
    lengths.push_back(static_cast<int32_t>(length));
  }
  show_folded_notices(list_path, list_path);
  if (stopped == SOUND_TOO_LARGE) show_message(MSG_BANK_TOO_LARGE, list_path);
  if (!all_loaded) {
    discard_new_bank(bank);
    return false;
  }
  if (!finish_new_bank(bank, names, lengths)) return false;
  report_name_changes(names, list_path);
  if (sound_count) *sound_count = count;
  return true;
}
