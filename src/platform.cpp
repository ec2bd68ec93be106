// The parts of the platform unit that every system shares.
#include "platform.h"

#include <csignal>
#include <cstring>

#include "platform_new_file.h"
#include "text_encoding.h"

namespace {

int next_byte(LINE_READER &reader) {
  if (reader.ahead.empty()) return getc_unlocked(reader.file);
  const auto byte = static_cast<unsigned char>(reader.ahead.front());
  reader.ahead.erase(0, 1);
  return byte;
}

// Looks at the first bytes for a byte order mark. Whatever is no mark is
// read again, as the start of the first line.
void read_byte_order_mark(LINE_READER &reader) {
  reader.started = true;
  std::string &start = reader.ahead;
  const auto read_up_to = [&](size_t size) {
    int c;
    while (start.size() < size && (c = getc_unlocked(reader.file)) != EOF)
      start += static_cast<char>(c);
    return start.size() == size;
  };
  if (!read_up_to(2)) return;
  if (start == "\xFF\xFE" || start == "\xFE\xFF") {
    reader.encoding = start[0] == '\xFF' ? TEXT_UTF16_LE : TEXT_UTF16_BE;
    start.clear();
  } else if (start == "\xEF\xBB" && read_up_to(3) && start == "\xEF\xBB\xBF") {
    start.clear();  // UTF-8's: the lines are bytes all the same
  }
}

// The next UTF-16 unit, or EOF. A lone last byte is no unit, but is not
// lost either: it is read as U+FFFD.
int next_unit(LINE_READER &reader) {
  const int first = next_byte(reader);
  if (first == EOF) return EOF;
  const int second = next_byte(reader);
  if (second == EOF) return 0xFFFD;
  return reader.encoding == TEXT_UTF16_LE ? first | second << 8
                                          : first << 8 | second;
}

}  // namespace

LINE_READ_RESULT read_line(LINE_READER &reader, std::string &line) {
  if (!reader.started) read_byte_order_mark(reader);
  const bool utf16 = reader.encoding != TEXT_BYTES;
  line.clear();
  std::u16string units;  // a UTF-16 line, given as UTF-8 once it is whole
  int c;
  bool any = false;
  while ((c = utf16 ? next_unit(reader) : next_byte(reader)) != EOF) {
    any = true;
    if (c == '\n') break;
    // The CR of a CR LF end may take the line one byte past the limit. A
    // unit gives at least one byte of the line.
    if (line.size() + units.size() > LINE_LENGTH_LIMIT) return LINE_NOT_READ;
    if (utf16)
      units += static_cast<char16_t>(c);
    else
      line += static_cast<char>(c);
  }
  if (c == EOF && std::ferror(reader.file)) return LINE_NOT_READ;
  if (!any) return LINE_END;
  if (utf16) line = utf8_from_utf16(units);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > LINE_LENGTH_LIMIT ? LINE_NOT_READ : LINE_READ;
}

// --- Temporary names ---

namespace {

// A run has at most two new files at once: export's list and the WAV file
// it is writing (import has only its bank).
constexpr int MAX_NEW_FILES = 2;

// A slot's path is written only while the interruptions are held, and
// holds its bytes itself, so that a signal handler can read it.
struct TEMPORARY_NAME {
  volatile sig_atomic_t in_use;
  char path[4096];
};
TEMPORARY_NAME temporary_names[MAX_NEW_FILES];

}  // namespace

std::string temporary_name_beside(const std::string &target) {
  // The suffix must fit in the longest name the directory allows.
  std::string folder, name;
  split_path(target, folder, name);
  std::string path = target;
  if (name.size() > 200) path.resize(target.size() - name.size() + 200);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06x",
                static_cast<unsigned>(random_bits() & 0xFFFFFF));
  return path + suffix;
}

bool register_temporary_name(NEW_FILE &file, const std::string &path) {
  if (path.size() >= sizeof temporary_names[0].path) return false;
  for (int slot = 0; slot < MAX_NEW_FILES; slot++) {
    TEMPORARY_NAME &name = temporary_names[slot];
    if (name.in_use) continue;
    std::memcpy(name.path, path.c_str(), path.size() + 1);
    name.in_use = 1;
    file.slot = slot;
    file.temporary_path = path;
    return true;
  }
  return false;
}

void forget_temporary_name(NEW_FILE &file) {
  if (file.slot >= 0) temporary_names[file.slot].in_use = 0;
  file.temporary_path.clear();
  file.slot = -1;
}

void remove_temporary_name(NEW_FILE &file) {
  if (file.temporary_path.empty()) return;
  hold_interruptions();
  remove_named_file(file.temporary_path.c_str());
  forget_temporary_name(file);
  release_interruptions();
}

void remove_every_temporary_name() {
  for (TEMPORARY_NAME &name : temporary_names)
    if (name.in_use) remove_named_file(name.path);
}

// --- New files ---

void NEW_FILE_DISCARDER::operator()(NEW_FILE *file) const {
  if (file->stream) std::fclose(file->stream);
  remove_temporary_name(*file);
  delete file;
}

FILE *new_file_stream(NEW_FILE &file) { return file.stream; }

bool new_file_replaces_linked_file(const NEW_FILE &file) {
  return file.replaces_linked_file;
}

bool close_new_stream(NEW_FILE &file, DURABILITY durability) {
  FILE *stream = file.stream;
  file.stream = nullptr;
  bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  written = written && (durability == NOT_SYNCED || sync_to_disk(stream));
  return std::fclose(stream) == 0 && written;
}
