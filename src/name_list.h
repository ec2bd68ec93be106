// The name list: one entry name per line, in directory order, as export
// writes it and import reads it. Reading takes lists as editors leave them
// (a byte order mark, UTF-16, CR LF or LF, a last line without a newline, a
// DOS end-of-file mark); writing gives lines that read back as the bank's
// own bytes, whatever they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// No file name is this long, so a longer line is damage, and reading stops
// there instead of filling memory.
constexpr size_t LINE_LENGTH_LIMIT = 64 * 1024;

enum LINE_READ_RESULT {
  LINE_READ,
  LINE_END,       // the end of the file: no line
  LINE_NOT_READ,  // a read error, or a line longer than LINE_LENGTH_LIMIT
};

// A text file read line by line, as a name list is. A byte order mark at
// its start tells how it is encoded: UTF-8's is skipped, and a UTF-16 file
// (little- or big-endian; Notepad's "Unicode") is read as UTF-16, each line
// given as UTF-8. Without one the lines are the file's bytes, so a list of
// names in any code page keeps them exactly.
enum TEXT_ENCODING { TEXT_BYTES, TEXT_UTF16_LE, TEXT_UTF16_BE };
struct LINE_READER {
  FILE *file = nullptr;
  TEXT_ENCODING encoding = TEXT_BYTES;
  bool started = false;  // the byte order mark has been looked for
  std::string ahead;     // bytes read while looking for it, still to come
};

// Reads the next line, without its LF or CR LF; a last line without a
// newline is a line too. The bytes are kept as they are, NUL included.
LINE_READ_RESULT read_line(LINE_READER &reader, std::string &line);

enum LIST_READ_RESULT {
  LIST_READ,
  LIST_TOO_LONG,  // more than max_lines lines
  LIST_NOT_READ,  // a read error, or a line longer than LINE_LENGTH_LIMIT
};

// Every line of the list as it stands, a last line without a newline
// included, but a last line that is only DOS's end-of-file mark (Ctrl-Z).
// A NUL byte ends a line's name, as it ends any file name.
LIST_READ_RESULT read_name_list(FILE *list, size_t max_lines,
                                std::vector<std::string> &lines);

// The name a line stands for: its %XX escapes decoded (name_from_file_name).
std::string name_from_list_line(const std::string &line);

// The line that stands for a name: its own bytes, but for those that would
// not read back as they are, each written as %XX: a '%' that two
// hexadecimal digits follow, a control byte (a line end, or Ctrl-Z, would
// end the name or the list), and on the first line the first byte of a
// name that starts as a byte order mark does.
std::string list_line_for(const std::string &name, bool first_line);

// The whole list for these names, each line ended by the system's line end.
std::string name_list_text(const std::vector<std::string> &names);
