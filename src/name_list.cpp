#include "name_list.h"

#include <cstring>

#include "file_names.h"
#include "platform.h"
#include "text_encoding.h"

namespace {

// DOS's end-of-file mark, which old editors leave as a list's last line.
const char END_OF_FILE_MARK[] = "\x1A";

// The byte order marks a reader takes from a list's first bytes.
const char *const BYTE_ORDER_MARKS[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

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

LIST_READ_RESULT read_name_list(FILE *list, size_t max_lines,
                                std::vector<std::string> &lines) {
  LINE_READER reader;
  reader.file = list;
  std::string line;
  for (;;) {
    switch (read_line(reader, line)) {
      case LINE_READ:
        break;
      case LINE_END:
        if (!lines.empty() && lines.back() == END_OF_FILE_MARK)
          lines.pop_back();
        return lines.size() > max_lines ? LIST_TOO_LONG : LIST_READ;
      case LINE_NOT_READ:
        return LIST_NOT_READ;
    }
    // One line more than that may still be the end-of-file mark.
    if (lines.size() > max_lines) return LIST_TOO_LONG;
    lines.push_back(line.substr(0, line.find('\0')));
  }
}

std::string name_from_list_line(const std::string &line) {
  return name_from_file_name(line);
}

std::string list_line_for(const std::string &name, bool first_line) {
  bool mark = false;
  for (const char *byte_order_mark : BYTE_ORDER_MARKS)
    mark = mark ||
           name.compare(0, std::strlen(byte_order_mark), byte_order_mark) == 0;
  std::string line;
  for (size_t i = 0; i < name.size(); i++) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F || (first_line && mark && i == 0) ||
        starts_escape(name, i))
      append_escape(line, name[i]);
    else
      line += name[i];
  }
  return line;
}

std::string name_list_text(const std::vector<std::string> &names) {
  std::string text;
  for (size_t i = 0; i < names.size(); i++)
    text += list_line_for(names[i], i == 0) + LIST_LINE_END;
  return text;
}
