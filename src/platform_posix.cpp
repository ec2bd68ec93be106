#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "platform.h"
#include "platform_new_file.h"

const FILE_NAME_RULES HOST_FILE_NAMES = POSIX_FILE_NAMES;

const char LIST_LINE_END[] = "\n";

bool messages_follow_redirected_output() { return false; }

void write_message_line(const std::string &text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string file_name_as_text(const char *name) { return name; }

// --- Start-up ---

bool open_missing_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: the closed one.
    if (open("/dev/null", O_RDWR) != descriptor) return false;
  }
  return true;
}

const bool DROPS_END_WITH_SUMMARY = false;

// The library's only system driver here is X's, which opens the display
// that DISPLAY names and fails without one.
void let_go_of_own_console() {}

std::string long_file_name(const std::string &path) { return path; }

bool windows_can_open() {
  const char *display = std::getenv("DISPLAY");
  return display && *display;
}

std::vector<std::string> command_line_arguments(int argc, char **argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// --- Input ---

namespace {

// Without O_NONBLOCK, opening a FIFO waits for a writer.
int open_without_waiting(const char *path) {
  return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A failure to open, with the reason of the call that failed, taken before
// anything else can change errno.
INPUT_OPEN_RESULT failed(INPUT_OPEN_RESULT result, int *error) {
  if (error) *error = errno;
  return result;
}

// A descriptor given up for a failure, with that failure's reason.
INPUT_OPEN_RESULT given_up(int descriptor, INPUT_OPEN_RESULT result,
                           int *error) {
  const int reason = errno;
  close(descriptor);
  if (error) *error = reason;
  return result;
}

// Opens path without waiting, and tells what it is. The descriptor, or -1
// with the reason in failure.
int open_and_examine(const char *path, struct stat &status,
                     INPUT_OPEN_RESULT &failure, int *error) {
  const int descriptor = open_without_waiting(path);
  if (descriptor < 0) {
    failure = failed(input_failure_from_error(errno), error);
    // A socket cannot be opened at all, and is no file to read either.
    if (failure == INPUT_NOT_OPENED && stat(path, &status) == 0 &&
        !S_ISREG(status.st_mode))
      failure = INPUT_NOT_REGULAR;
    return -1;
  }
  if (fstat(descriptor, &status) != 0) {
    failure = given_up(descriptor, INPUT_NOT_OPENED, error);
    return -1;
  }
  return descriptor;
}

// Reads block again from here on, and the descriptor becomes a stream.
INPUT_OPEN_RESULT make_input_stream(int descriptor, FILE_PTR &file,
                                    int *error) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return given_up(descriptor, INPUT_NOT_OPENED, error);
  file.reset(fdopen(descriptor, "rb"));
  if (!file) return given_up(descriptor, INPUT_NOT_OPENED, error);
  return INPUT_OPENED;
}

}  // namespace

INPUT_OPEN_RESULT open_regular_input(const char *path, FILE_PTR &file,
                                     int *error) {
  struct stat status;
  INPUT_OPEN_RESULT failure;
  const int descriptor = open_and_examine(path, status, failure, error);
  if (descriptor < 0) return failure;
  if (!S_ISREG(status.st_mode)) {
    close(descriptor);
    return INPUT_NOT_REGULAR;
  }
  return make_input_stream(descriptor, file, error);
}

int64_t input_size(FILE *file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 ? status.st_size : -1;
}

bool input_is_regular_file(FILE *file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

INPUT_OPEN_RESULT open_stream_input(const char *path, FILE_PTR &file,
                                    int *error) {
  struct stat status;
  INPUT_OPEN_RESULT failure;
  const int descriptor = open_and_examine(path, status, failure, error);
  if (descriptor < 0) return failure;
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) &&
      !S_ISCHR(status.st_mode)) {
    close(descriptor);
    return INPUT_NOT_REGULAR;
  }
  // A pipe without data tells by one read that does not wait: no writer
  // gives the end of the file at once, a writer gives EAGAIN. A byte read
  // goes back to the stream.
  int first_byte = EOF;
  if (S_ISFIFO(status.st_mode)) {
    unsigned char byte;
    const ssize_t got = read(descriptor, &byte, 1);
    if (got == 0) {
      close(descriptor);
      return INPUT_NO_WRITER;
    }
    if (got < 0 && errno != EAGAIN)
      return given_up(descriptor, INPUT_NOT_OPENED, error);
    if (got == 1) first_byte = byte;
  }
  const INPUT_OPEN_RESULT result = make_input_stream(descriptor, file, error);
  if (result == INPUT_OPENED && first_byte != EOF)
    std::ungetc(first_byte, file.get());
  return result;
}

bool identify_file(const char *path, FILE_IDENTITY &identity,
                   FILE_FAILURE *failure) {
  struct stat status;
  if (stat(path, &status) != 0) {
    if (failure) *failure = failure_from_error(errno);
    return false;
  }
  identity = {static_cast<uint64_t>(status.st_dev),
              static_cast<uint64_t>(status.st_ino)};
  return true;
}

namespace {

void stamp_of(const struct stat &status, FILE_STAMP &stamp) {
  stamp.identity = {static_cast<uint64_t>(status.st_dev),
                    static_cast<uint64_t>(status.st_ino)};
  stamp.size = status.st_size;
  stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                   status.st_mtim.tv_nsec;
}

}  // namespace

bool stamp_file(const char *path, FILE_STAMP &stamp) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  stamp_of(status, stamp);
  return true;
}

bool stamp_open_file(FILE *file, FILE_STAMP &stamp) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
  stamp_of(status, stamp);
  return true;
}

INPUT_OPEN_RESULT open_shared_input(const char *path, FILE_PTR &file) {
  // A file open here never holds up a rename or removal.
  return open_regular_input(path, file);
}

bool read_at(FILE *file, int64_t offset, void *bytes, size_t count) {
  auto *at = static_cast<unsigned char *>(bytes);
  while (count > 0) {
    const ssize_t got = pread(fileno(file), at, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    offset += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool list_folder(const std::string &folder, std::vector<std::string> &names) {
  DIR *directory = opendir(folder.empty() ? "." : folder.c_str());
  if (!directory) return false;
  names.clear();
  errno = 0;
  while (const dirent *entry = readdir(directory))
    names.emplace_back(entry->d_name);
  const bool complete = errno == 0;
  closedir(directory);
  return complete;
}

// The folder itself is locked: no file is left in it, and the lock goes
// with the descriptor when the process ends.
struct FOLDER_HOLD {
  int descriptor;
};

void FOLDER_HOLD_RELEASER::operator()(FOLDER_HOLD *hold) const {
  close(hold->descriptor);
  delete hold;
}

FOLDER_HOLD_PTR hold_folder(const std::string &folder) {
  const int descriptor =
      open(folder.empty() ? "." : folder.c_str(),
           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  while (flock(descriptor, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    close(descriptor);
    return nullptr;
  }
  return FOLDER_HOLD_PTR(new FOLDER_HOLD{descriptor});
}

bool folder_entries(const std::string &folder,
                    std::vector<std::string> &names) {
  return list_folder(folder, names);
}

// --- The working directory ---

void split_path(const std::string &path, std::string &folder,
                std::string &name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "."
           : slash == 0               ? "/"
                                      : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_path(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder == "." || is_absolute_path(name)) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool is_absolute_path(const std::string &path) {
  return !path.empty() && path[0] == '/';
}

std::string current_directory(FILE_FAILURE *failure) {
  // A folder deeper than PATH_MAX has a longer path: the buffer grows.
  for (size_t size = PATH_MAX;; size *= 2) {
    std::vector<char> path(size);
    if (getcwd(path.data(), path.size())) return path.data();
    if (errno != ERANGE || size > (1u << 24)) break;
  }
  if (failure) *failure = failure_from_error(errno);
  return "";
}

const size_t PATH_LENGTH_LIMIT = PATH_MAX;

std::string temporary_folder() {
  const char *folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

bool change_directory(const std::string &path) {
  return chdir(path.c_str()) == 0;
}

struct WORKING_FOLDER {
  int descriptor;
};

void WORKING_FOLDER_RELEASER::operator()(WORKING_FOLDER *folder) const {
  close(folder->descriptor);
  delete folder;
}

WORKING_FOLDER_PTR hold_working_folder(FILE_FAILURE *failure) {
  // O_PATH where the folder may be searched but not read.
  int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) descriptor = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    if (failure) *failure = failure_from_error(errno);
    return nullptr;
  }
  return WORKING_FOLDER_PTR(new WORKING_FOLDER{descriptor});
}

bool return_to(const WORKING_FOLDER &folder) {
  return fchdir(folder.descriptor) == 0;
}

// --- Output ---

namespace {

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

// Every cleanup signal.
sigset_t cleanup_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : CLEANUP_SIGNALS)
    sigaddset(&signals, signal_number);
  return signals;
}

// What the signals were before the library's start-up replaced some of
// them with handlers of its own.
struct SIGNALS_AT_START {
  bool known = false;
  sigset_t mask;
  bool ignored[std::size(CLEANUP_SIGNALS)];
};
SIGNALS_AT_START signals_at_start;

void remove_temporary_files(int signal_number) {
  remove_every_temporary_name();
  // The handler was reset to the default action, which this signal now
  // takes as soon as the handler returns: the run ends as it would have.
  raise(signal_number);
}

}  // namespace

void defer_interruptions() {
  if (signals_at_start.known) return;
  const sigset_t deferred = cleanup_signals();
  if (sigprocmask(SIG_BLOCK, &deferred, &signals_at_start.mask) != 0) return;
  for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); i++) {
    struct sigaction action;
    signals_at_start.ignored[i] =
        sigaction(CLEANUP_SIGNALS[i], nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN;
  }
  signals_at_start.known = true;
}

// A signal that was ignored at start (nohup, a background job) stays
// ignored.
void install_interrupt_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  signal(SIGXFSZ, SIG_IGN);
  for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); i++) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (signals_at_start.known && signals_at_start.ignored[i]) {
      action.sa_handler = SIG_IGN;
    } else {
      action.sa_handler = remove_temporary_files;
      action.sa_mask = cleanup_signals();
      action.sa_flags = SA_RESETHAND;
    }
    sigaction(CLEANUP_SIGNALS[i], &action, nullptr);
  }
  if (signals_at_start.known)
    sigprocmask(SIG_SETMASK, &signals_at_start.mask, nullptr);
}

namespace {

sigset_t mask_before_hold;

}  // namespace

// The cleanup signals wait while they are held.
void hold_interruptions() {
  const sigset_t held = cleanup_signals();
  sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void release_interruptions() {
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void remove_named_file(const char *path) { unlink(path); }

uint32_t random_bits() {
  static std::mt19937 random{std::random_device{}()};
  return random();
}

namespace {

// The file that writing to path would create or replace: path itself, or
// the end of its chain of symbolic links, which need not exist; exists and
// status tell about it. Only the last component matters, as rename() takes
// the directories as they are. On failure errno says why.
bool follow_links(const std::string &path, std::string &target, bool &exists,
                  struct stat &status) {
  if (path.empty() || path.back() == '/') {  // names no file
    errno = EISDIR;
    return false;
  }
  target = path;
  for (int depth = 0; depth < 40; depth++) {
    exists = lstat(target.c_str(), &status) == 0;
    if (!exists) return errno == ENOENT;
    if (!S_ISLNK(status.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t size = readlink(target.c_str(), link, sizeof link);
    if (size <= 0 || size == static_cast<ssize_t>(sizeof link)) {
      if (size >= 0) errno = ENAMETOOLONG;
      return false;
    }
    const std::string destination(link, static_cast<size_t>(size));
    if (destination[0] == '/' || target.find('/') == std::string::npos)
      target = destination;
    else
      target = folder_of(target) + "/" + destination;
  }
  errno = ELOOP;  // as open() would find
  return false;
}

// Whether the kernel, asked to open path, follows its links to the file
// follow_links found, or for a dangling link to nothing. It may refuse where
// readlink did not: with fs.protected_symlinks, a link in a sticky
// world-writable directory such as /tmp is followed only for its owner or
// the directory's. O_PATH needs no permission on the file itself.
bool kernel_follows_links(const char *path, bool exists,
                          const struct stat &found) {
  const int descriptor = open(path, O_PATH | O_CLOEXEC);
  if (descriptor < 0) return !exists && errno == ENOENT;
  struct stat opened;
  // A different file: the link changed under us.
  const bool same = exists && fstat(descriptor, &opened) == 0 &&
                    opened.st_dev == found.st_dev &&
                    opened.st_ino == found.st_ino;
  close(descriptor);
  return same;
}

// The descriptor's file, if it has no name, is reached through /proc for
// linkat().
std::string descriptor_path(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

bool unnamed_files_can_be_named() {
  static const bool possible = access("/proc/self/fd", X_OK) == 0;
  return possible;
}

// Opens a file beside target, unnamed where the system allows and named
// from the start otherwise. The descriptor, or -1.
int create_beside(const std::string &target, mode_t mode, NEW_FILE &file) {
  if (unnamed_files_can_be_named()) {
    const int descriptor =
        open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
  }
  // Some file systems have no unnamed files.
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string path = temporary_name_beside(target);
    hold_interruptions();
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const int error = errno;
    if (descriptor >= 0 && !register_temporary_name(file, path)) {
      unlink(path.c_str());
      close(descriptor);
      release_interruptions();
      return -1;
    }
    release_interruptions();
    if (descriptor >= 0) return descriptor;
    if (error != EEXIST) break;
  }
  return -1;
}

// The old file's owner and group, as far as the user may give them away or
// choose them: root keeps both, anyone else the group if they are in it.
// Then its permissions, less a set-user or set-group bit whose owner or
// group could not be kept.
// A file system that has no owners or modes of its own (FAT through FUSE)
// refuses to set any, even the ones the new file has already: only what
// differs is set.
bool keep_owner_and_mode(int descriptor, const struct stat &old) {
  mode_t mode = old.st_mode & 07777;
  struct stat now;
  if (fstat(descriptor, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(descriptor, old.st_uid, old.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_ISGID);
  if (fstat(descriptor, &now) != 0) return false;
  if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  return (now.st_mode & 07777) == mode || fchmod(descriptor, mode) == 0;
}

// The old file's access ACL goes with its mode: the mode alone would drop
// the entries of named users and groups. Where the old file has none, one
// the new file took from its directory's default is dropped. A file system
// without ACLs has none to keep.
bool keep_access_acl(int descriptor, const std::string &old_path) {
  static const char ACL_NAME[] = "system.posix_acl_access";
  std::vector<char> acl(64 * 1024);  // the most an attribute can hold
  const ssize_t size =
      lgetxattr(old_path.c_str(), ACL_NAME, acl.data(), acl.size());
  if (size < 0 && (errno == ENODATA || errno == ENOTSUP))
    return fremovexattr(descriptor, ACL_NAME) == 0 || errno == ENODATA ||
           errno == ENOTSUP;
  if (size < 0) return false;
  return fsetxattr(descriptor, ACL_NAME, acl.data(), static_cast<size_t>(size),
                   0) == 0 ||
         errno == ENOTSUP;
}

// Gives an unnamed file a temporary name to rename, with the interruptions
// held so that the handler finds it registered or not there.
bool link_temporary_name(const std::string &source, NEW_FILE &file) {
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string path = temporary_name_beside(file.target);
    hold_interruptions();
    const bool linked = linkat(AT_FDCWD, source.c_str(), AT_FDCWD,
                               path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    const int error = errno;
    const bool registered = linked && register_temporary_name(file, path);
    if (linked && !registered)
      unlink(path.c_str());  // a signal would not know to remove it
    release_interruptions();
    if (linked) return registered;
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  return false;
}

// Gives an unnamed file a name: the target's own when nothing has it, so
// that not even a kill leaves a stray name (and nothing need be held back
// for the handler), else a temporary one to rename.
bool name_unnamed_file(int descriptor, NEW_FILE &file) {
  const std::string source = descriptor_path(descriptor);
  if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, file.target.c_str(),
             AT_SYMLINK_FOLLOW) == 0)
    return true;
  return errno == EEXIST && link_temporary_name(source, file);
}

}  // namespace

bool create_new_file(const char *path, NEW_FILE &started,
                     FILE_FAILURE &failure) {
  const auto failed = [&failure]() {
    failure = failure_from_error(errno);
    return false;
  };
  bool exists;
  struct stat old;
  if (!follow_links(path, started.target, exists, old)) return failed();
  // The target differs from path only where path is a link.
  if (started.target != path && !kernel_follows_links(path, exists, old))
    return refuse_new_file(failure, FAILURE_FORBIDDEN);
  if (exists && !S_ISREG(old.st_mode))
    return refuse_new_file(failure, FAILURE_NOT_REGULAR);
  // Replacing a file takes only a writable directory; the file itself
  // must be writable too, as it would be for writing it in place.
  if (exists &&
      faccessat(AT_FDCWD, started.target.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EACCES ? refuse_new_file(failure, FAILURE_READ_ONLY)
                           : failed();

  // A new file gets the usual permissions from the umask; one that replaces
  // another stays private until it has that file's owner and permissions.
  const int descriptor =
      create_beside(started.target, exists ? S_IRUSR | S_IWUSR : 0666, started);
  if (descriptor < 0) return failed();
  started.stream = fdopen(descriptor, "wb");
  if (!started.stream) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return failed();
  }
  if (exists) {
    if (!keep_owner_and_mode(descriptor, old) ||
        !keep_access_acl(descriptor, started.target))
      return failed();
    started.replaces_linked_file = old.st_nlink > 1;
  }
  return true;
}

bool sync_to_disk(FILE *stream) { return fsync(fileno(stream)) == 0; }

namespace {

// Once a new file has its name, the folder's entry for it must reach the
// disk too, or a power cut could bring back the old file under the name.
// Best done: a file system that cannot sync a folder has nothing to sync.
void sync_folder_of(const std::string &path) {
  const int folder =
      open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

}  // namespace

bool finish_new_file(NEW_FILE_PTR &file_ptr, DURABILITY durability,
                     FILE_FAILURE *failure) {
  const NEW_FILE_PTR owned = std::move(file_ptr);
  NEW_FILE &file = *owned;
  const auto failed = [failure](int error) {
    if (failure) *failure = failure_from_error(error);
    return false;
  };
  const auto named = [&]() {
    if (durability == SYNCED_TO_DISK) sync_folder_of(file.target);
    return true;
  };
  // The file is closed before it takes any name, and an unnamed one is
  // reached through a second descriptor until it has one.
  const bool unnamed = file.temporary_path.empty();
  const int kept = unnamed ? dup(fileno(file.stream)) : -1;
  const int dup_error = errno;
  int error = 0;
  if (!close_new_stream(file, durability, error)) {
    if (kept >= 0) close(kept);
    return failed(error);
  }
  if (unnamed) {
    if (kept < 0) return failed(dup_error);
    const bool linked = name_unnamed_file(kept, file);
    const int link_error = errno;
    close(kept);
    if (!linked) return failed(link_error);
    if (file.temporary_path.empty()) return named();  // named target
  }
  hold_interruptions();
  const bool renamed =
      std::rename(file.temporary_path.c_str(), file.target.c_str()) == 0;
  const int rename_error = errno;
  if (renamed) forget_temporary_name(file);
  release_interruptions();
  // owned's discarder removes a temporary name left over.
  return renamed ? named() : failed(rename_error);
}
