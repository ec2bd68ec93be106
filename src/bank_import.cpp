#include "bank_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bank_format.h"
#include "file_handles.h"
#include "messages.h"
#include "wav_reader.h"

namespace {

enum LIST_RESULT { LIST_READ, LIST_TOO_LONG, LIST_NOT_READ };

// Every line of the list without its line end, a last line without a
// newline included. A NUL byte ends a name, as it ends any file name.
LIST_RESULT read_list(FILE *list, std::vector<std::string> &names) {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t size;
  LIST_RESULT result = LIST_READ;
  while ((size = getline(&line, &capacity, list)) >= 0) {
    if (names.size() == BANK_IMPORT_CAPACITY) {
      result = LIST_TOO_LONG;
      break;
    }
    if (size > 0 && line[size - 1] == '\n') size--;
    if (size > 0 && line[size - 1] == '\r') size--;
    names.emplace_back(line, strnlen(line, static_cast<size_t>(size)));
  }
  std::free(line);
  // getline also stops when a line outgrows memory, without marking the
  // stream: only the end of the file ends the list.
  if (result == LIST_READ && (std::ferror(list) || !std::feof(list)))
    result = LIST_NOT_READ;
  return result;
}

// The permissions the bank would get from fopen: an existing bank keeps its
// own, a new one gets the usual ones under the umask.
mode_t new_bank_mode(const char *bank_path) {
  struct stat status;
  if (stat(bank_path, &status) == 0) return status.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

// The bank being written: a file beside the bank that takes its place by a
// rename only once it is complete, so a failure never costs the old bank.
// It has no name until then where the system allows, so an import that is
// interrupted, however it ends, leaves nothing behind. Each sound's data go
// in as soon as it is loaded, so import holds one sound at a time.
struct NEW_BANK {
  const char *path;       // as the command line names it, for messages
  std::string target;     // the bank, or the file its link points at
  FILE_PTR file;          // empty when no file could be made
  std::string temp_path;  // the file's name, while it has one
  bool written = true;    // every write so far succeeded
};

// A name beside target that no file has yet.
std::string unused_name_beside(const std::string &target) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06llx",
                static_cast<unsigned long long>(random() & 0xFFFFFF));
  return target + suffix;
}

// Links the unnamed file under a fresh name beside the bank.
bool name_new_bank(NEW_BANK &bank) {
  char descriptor_path[32];
  std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d",
                fileno(bank.file.get()));
  for (int attempt = 0; attempt < 100; attempt++) {
    bank.temp_path = unused_name_beside(bank.target);
    if (linkat(AT_FDCWD, descriptor_path, AT_FDCWD, bank.temp_path.c_str(),
               AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) break;
  }
  bank.temp_path.clear();
  return false;
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Nothing is reported here: a bank that cannot be written is reported once
// every WAV file has been read, after anything wrong with those.
void start_new_bank(NEW_BANK &bank, int entry_count) {
  // A link to a bank is followed, as writing the bank in place would.
  char *resolved = realpath(bank.path, nullptr);
  bank.target = resolved ? resolved : bank.path;
  std::free(resolved);
  // Import must not replace a bank that the user may not write.
  if (access(bank.target.c_str(), W_OK) != 0 && errno != ENOENT) return;

  // Naming the file later goes through /proc; without it, or where the file
  // system has no unnamed files, it is named from the start.
  int descriptor = -1;
  if (access("/proc/self/fd", X_OK) == 0)
    descriptor = open(directory_of(bank.target).c_str(),
                      O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    bank.temp_path = bank.target + ".XXXXXX";
    descriptor = mkstemp(&bank.temp_path[0]);
    if (descriptor < 0) return;
  }
  bank.file.reset(fdopen(descriptor, "wb"));
  if (!bank.file) {
    close(descriptor);
    if (!bank.temp_path.empty()) unlink(bank.temp_path.c_str());
    return;
  }
  bank.written = fchmod(descriptor, new_bank_mode(bank.target.c_str())) == 0;
  // The directory goes in last, once every length is known.
  bank.written =
      fseeko(bank.file.get(), bank_data_start(entry_count), SEEK_SET) == 0 &&
      bank.written;
}

void add_to_new_bank(NEW_BANK &bank, const unsigned char *bytes, size_t count) {
  if (bank.file && bank.written)
    bank.written = write_all(bank.file.get(), bytes, count);
}

void discard_new_bank(NEW_BANK &bank) {
  bank.file.reset();
  if (!bank.temp_path.empty()) unlink(bank.temp_path.c_str());
}

bool finish_new_bank(NEW_BANK &bank, const std::vector<std::string> &names,
                     const std::vector<int32_t> &lengths) {
  if (!bank.file) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, bank.path);
    return false;
  }
  const std::vector<unsigned char> head = bank_head(names, lengths);
  FILE *file = bank.file.get();
  bool written = bank.written && fseeko(file, 0, SEEK_SET) == 0 &&
                 write_all(file, head.data(), head.size());
  written = std::fflush(file) == 0 && written;
  // On disk before it takes the bank's name, so that not even a power cut
  // can leave an empty bank in place of the old one.
  written = written && fsync(fileno(file)) == 0;
  written = written && (!bank.temp_path.empty() || name_new_bank(bank));
  written = std::fclose(bank.file.release()) == 0 && written;
  written =
      written && std::rename(bank.temp_path.c_str(), bank.target.c_str()) == 0;
  if (!written) {
    discard_new_bank(bank);
    show_message(MSG_CANNOT_WRITE, bank.path);
  }
  return written;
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
      show_message(MSG_SAME_BANK_NAME, static_cast<int>(first + 1),
                   names[first].c_str(), static_cast<int>(i + 1),
                   names[i].c_str(), list_path, bank_name.c_str(),
                   static_cast<int>(i + 1));
    }
    last_line_of[bank_name] = i;
  }
  if (shortened == 1) show_message(MSG_NAME_SHORTENED, list_path);
  if (shortened > 1) show_message(MSG_NAMES_SHORTENED, shortened, list_path);
}

}  // namespace

int64_t bank_data_room(int entry_count, int64_t data_size) {
  return BANK_SIZE_LIMIT - bank_data_start(entry_count) - data_size;
}

bool import_bank(const char *bank_path, const char *list_path) {
  FILE_PTR list(std::fopen(list_path, "r"));
  if (!list) {
    show_message(MSG_CANNOT_OPEN_LIST, list_path);
    return false;
  }
  std::vector<std::string> names;
  switch (read_list(list.get(), names)) {
    case LIST_READ:
      break;
    case LIST_TOO_LONG:
      show_message(MSG_TOO_MANY_SOUNDS, list_path);
      return false;
    case LIST_NOT_READ:
      show_message(MSG_CANNOT_READ, list_path);
      return false;
  }
  list.reset();

  // Every WAV file is loaded before the bank is renamed into place, and
  // every one that cannot be read is reported, so one run shows them all.
  const int count = static_cast<int>(names.size());
  NEW_BANK bank{bank_path, {}, {}, {}};
  start_new_bank(bank, count);
  std::vector<int32_t> lengths;
  bool all_loaded = true;
  int64_t data_size = 0;
  for (const std::string &name : names) {
    const std::string wav_path = name + ".wav";
    int64_t length = 0;
    const auto add = [&](const unsigned char *bytes, size_t size) {
      length += static_cast<int64_t>(size);
      if (all_loaded) add_to_new_bank(bank, bytes, size);
    };
    switch (
        read_wav_into_bank(wav_path, bank_data_room(count, data_size), add)) {
      case WAV_READ:
        break;
      case WAV_REFUSED:
        all_loaded = false;
        break;
      case WAV_NO_MEMORY:
        discard_new_bank(bank);
        return false;
      case WAV_TOO_LARGE:
        show_message(MSG_BANK_TOO_LARGE, list_path);
        discard_new_bank(bank);
        return false;
    }
    data_size += length;
    lengths.push_back(static_cast<int32_t>(length));
  }
  if (!all_loaded) {
    discard_new_bank(bank);
    return false;
  }
  if (!finish_new_bank(bank, names, lengths)) return false;
  report_name_changes(names, list_path);
  return true;
}
