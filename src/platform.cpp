// The parts of the platform unit that every system shares.
#include "platform.h"

#include "platform_new_file.h"

LINE_READ_RESULT read_line(FILE *file, std::string &line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = getc_unlocked(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    // The CR of a CR LF end may take the line one byte past the limit.
    if (line.size() > LINE_LENGTH_LIMIT) return LINE_NOT_READ;
    line += static_cast<char>(c);
  }
  if (c == EOF && std::ferror(file)) return LINE_NOT_READ;
  if (!any) return LINE_END;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > LINE_LENGTH_LIMIT ? LINE_NOT_READ : LINE_READ;
}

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
