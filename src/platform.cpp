// The parts of the platform unit that every system shares.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform_new_file.h"

FILE_FAILURE failure_from_error(int error) {
  FILE_FAILURE failure;
  failure.system_text = std::strerror(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      failure.kind = FAILURE_MISSING;
      break;
    case EACCES:
    case EPERM:
      failure.kind = FAILURE_FORBIDDEN;
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      failure.kind = FAILURE_DISK_FULL;
      break;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      failure.kind = FAILURE_IN_USE;
      break;
    default:
      failure.kind = FAILURE_OTHER;
      break;
  }
  return failure;
}

INPUT_OPEN_RESULT input_failure_from_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return INPUT_MISSING;
    case EACCES:
    case EPERM:
      return INPUT_FORBIDDEN;
    default:
      return INPUT_NOT_OPENED;
  }
}

FILE_MATCH compare_file(const char *path, const std::vector<BYTES_VIEW> &parts,
                        FILE_FAILURE *failure) {
  FILE_PTR file;
  int error = 0;
  switch (open_regular_input(path, file, &error)) {
    case INPUT_OPENED:
      break;
    case INPUT_MISSING:
    case INPUT_NOT_REGULAR:
      return FILE_NOT_THERE;
    default:
      if (failure) *failure = failure_from_error(error);
      return FILE_NOT_READ;
  }
  int64_t size = 0;
  for (const BYTES_VIEW &part : parts) size += static_cast<int64_t>(part.size);
  if (input_size(file.get()) != size) return FILE_DIFFERS;
  std::vector<unsigned char> block(64 * 1024);
  for (const BYTES_VIEW &part : parts) {
    const auto *expected = static_cast<const unsigned char *>(part.data);
    for (size_t done = 0; done < part.size;) {
      const size_t count = std::min(block.size(), part.size - done);
      errno = 0;
      if (std::fread(block.data(), 1, count, file.get()) != count) {
        if (!std::ferror(file.get())) return FILE_DIFFERS;  // it got shorter
        if (failure) *failure = failure_from_error(errno);
        return FILE_NOT_READ;
      }
      if (std::memcmp(block.data(), expected + done, count) != 0)
        return FILE_DIFFERS;
      done += count;
    }
  }
  return FILE_MATCHES;
}

std::string file_name_of(const std::string &path) {
  std::string folder, name;
  split_path(path, folder, name);
  return name;
}

bool one_file_by_any_case(const std::string &path) {
  std::string folder, name;
  split_path(path, folder, name);
  std::vector<std::string> names;
  if (!folder_entries(folder, names)) return true;
  const std::string folded = folded_file_name(name);
  int alike = 0;
  for (const std::string &listed : names)
    if (folded_file_name(listed) == folded) alike++;
  return alike <= 1;
}

std::string folder_of(const std::string &path) {
  std::string folder, name;
  split_path(path, folder, name);
  return folder;
}

// --- Temporary names ---

namespace {

// The named new files a run may have at once (Windows names each one while
// it is written, Linux where the file system cannot leave it unnamed):
// export has its list and a WAV file, import its bank, and sndbank-mod,
// which writes all the banks of a pack or none, each bank of the pack with
// its first backup: 28 for the game's 14 banks, with room for more.
constexpr int MAX_NEW_FILES = 64;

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
  const std::string name = file_name_of(target);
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

bool refuse_new_file(FILE_FAILURE &failure, FAILURE_KIND kind) {
  failure = {kind, ""};
  return false;
}

bool start_new_file(const char *path, NEW_FILE_PTR &file,
                    FILE_FAILURE *failure) {
  install_interrupt_handlers();  // for callers that skipped it at start-up
  file.reset();
  NEW_FILE_PTR started(new NEW_FILE);
  FILE_FAILURE why;
  if (!create_new_file(path, *started, why)) {
    if (failure) *failure = why;
    return false;  // started's discarder removes what was made
  }
  file = std::move(started);
  return true;
}

FILE *new_file_stream(NEW_FILE &file) { return file.stream; }

bool write_new_file(NEW_FILE_PTR &file, const std::string &bytes,
                    DURABILITY durability, FILE_FAILURE *failure) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file->stream) !=
      bytes.size()) {
    if (failure) *failure = failure_from_error(errno);
    file.reset();
    return false;
  }
  return finish_new_file(file, durability, failure);
}

bool new_file_replaces_linked_file(const NEW_FILE &file) {
  return file.replaces_linked_file;
}

bool close_new_stream(NEW_FILE &file, DURABILITY durability, int &error) {
  FILE *stream = file.stream;
  file.stream = nullptr;
  error = 0;
  // A write that failed earlier left its reason in errno only then; the
  // flush of what is left gives the same one again.
  bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  written = written && (durability == NOT_SYNCED || sync_to_disk(stream));
  if (!written) error = errno;
  const bool closed = std::fclose(stream) == 0;
  if (written && !closed) error = errno;
  return written && closed;
}
