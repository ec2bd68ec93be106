// Windows (MinGW-w64): no unnamed files, no signals, and a rename that
// cannot replace a file, so a new file is named from the start and marked
// for deletion until it is complete, a console handler removes it on
// Ctrl-C, and MoveFileEx puts it in place. Every name goes to the system as
// UTF-16.
#include <allegro.h>
// windows.h, after allegro.h: both name a BITMAP.
#include <fcntl.h>
#include <io.h>
#include <winalleg.h>
// After windows.h, which winalleg.h includes.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "platform_new_file.h"
#include "text_encoding.h"

const FILE_NAME_RULES HOST_FILE_NAMES = WINDOWS_FILE_NAMES;

const char LIST_LINE_END[] = "\r\n";

bool messages_follow_redirected_output() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  switch (GetFileType(output)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
      return true;
    case FILE_TYPE_CHAR: {
      // A console, or a device such as NUL: "> nul" in a batch file asks
      // for silence, not for boxes.
      DWORD mode;
      return GetConsoleMode(output, &mode) == 0;
    }
    default:
      return false;
  }
}

void write_message_line(const std::string &text) {
  // In binary mode, so that the C runtime adds no CR of its own.
  static const bool binary = _setmode(_fileno(stdout), _O_BINARY) != -1;
  (void)binary;
  std::string line;
  for (const char c : text)
    line += c == '\n' ? std::string(LIST_LINE_END) : std::string(1, c);
  line += LIST_LINE_END;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

namespace {

// Every file name goes to the system as UTF-16, by the one rule from a
// name's bytes (windows_file_name), so that no name depends on the code
// page of the machine it meets.
std::wstring wide_name(const std::string &name) {
  const std::u16string characters = windows_file_name(name);
  return std::wstring(characters.begin(), characters.end());
}

// Whether a part of the path is longer than any file system holds (255
// characters), which Wine, and Windows for some paths, report as a file
// not found.
bool has_overlong_part(const std::wstring &name) {
  size_t run = 0;
  for (const wchar_t c : name) {
    run = c == L'\\' || c == L'/' ? 0 : run + 1;
    if (run > 255) return true;
  }
  return false;
}

// The system's own reason for a path that was not found: the name's length
// where that is why.
DWORD true_error(const std::wstring &name, DWORD error) {
  if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
      has_overlong_part(name))
    return ERROR_FILENAME_EXCED_RANGE;
  return error;
}

}  // namespace

std::string file_name_as_text(const char *name) {
  return utf8_from_utf16(windows_file_name(name));
}

namespace {

// The system's words for an error, on one line.
std::string system_text(DWORD error) {
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::u16string words(text, text + length);
  LocalFree(text);
  while (!words.empty() && (words.back() == u'\r' || words.back() == u'\n' ||
                            words.back() == u' ' || words.back() == u'.'))
    words.pop_back();
  if (words.empty()) return "error " + std::to_string(error);
  return utf8_from_utf16(words);
}

// What a system call's GetLastError() stands for.
FAILURE_KIND failure_kind_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FAILURE_MISSING;
    case ERROR_ACCESS_DENIED:
      return FAILURE_FORBIDDEN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FAILURE_DISK_FULL;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FAILURE_IN_USE;
    default:
      return FAILURE_OTHER;
  }
}

// The failure that a system call's GetLastError() stands for.
FILE_FAILURE failure_from_last_error(DWORD error) {
  return {failure_kind_of(error), system_text(error)};
}

}  // namespace

// --- Start-up ---

bool open_missing_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    const intptr_t handle = _get_osfhandle(descriptor);
    if (handle != -1 && handle != -2) continue;  // -2: a stream of nothing
    const int null_device = _open("NUL", _O_RDWR | _O_BINARY);
    if (null_device < 0) return false;
    if (null_device != descriptor) {
      const bool moved = _dup2(null_device, descriptor) == 0;
      _close(null_device);
      if (!moved) return false;
    }
  }
  return true;
}

void let_go_of_own_console() {
  // Started by a drop or a double-click, the program got a console of its
  // own, a window beside its boxes that nothing is written to: let go of
  // it. One it shares (cmd, PowerShell, a batch file) is kept, as is one
  // whose output goes elsewhere.
  DWORD processes[2];
  DWORD mode;
  if (GetConsoleProcessList(processes, 2) == 1 &&
      GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    FreeConsole();
}

std::string long_file_name(const std::string &path) {
  const std::wstring name = wide_name(path);
  const DWORD size = GetLongPathNameW(name.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring long_name(size, L'\0');
  const DWORD length = GetLongPathNameW(name.c_str(), &long_name[0], size);
  if (length == 0 || length >= size) return path;
  long_name.resize(length);
  // Only the last part: the folder stays as it was given.
  std::string folder, part;
  split_path(utf8_from_utf16(std::u16string(long_name.begin(), long_name.end())),
             folder, part);
  std::string given_folder, given_name;
  split_path(path, given_folder, given_name);
  return given_folder == "." && path.find_first_of("\\/:") == std::string::npos
             ? part
             : join_path(given_folder, part);
}

const bool DROPS_END_WITH_SUMMARY = true;

bool windows_can_open() { return true; }

std::vector<std::string> command_line_arguments(int, char **) {
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; i++) {
    const std::wstring argument = wide[i];
    arguments.push_back(
        utf8_from_utf16(std::u16string(argument.begin(), argument.end())));
  }
  LocalFree(wide);
  return arguments;
}

// --- Input ---

namespace {

// Windows has no FIFOs among its files; a directory cannot be opened as a
// stream at all (it fails as access denied), so it is told apart first.
// A device name such as NUL opens, and shows itself by its file type.
INPUT_OPEN_RESULT open_input(const char *path, FILE_PTR &file, bool streams_too,
                             int *error) {
  const std::wstring name = wide_name(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return INPUT_NOT_REGULAR;
  FILE_PTR opened(_wfopen(name.c_str(), L"rb"));
  if (!opened) {
    if (errno == ENOENT && has_overlong_part(name)) errno = ENAMETOOLONG;
    if (error) *error = errno;
    return input_failure_from_error(errno);
  }
  const DWORD type = GetFileType(
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.get()))));
  const bool wanted =
      type == FILE_TYPE_DISK ||
      (streams_too && (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR));
  if (!wanted) return INPUT_NOT_REGULAR;
  file = std::move(opened);
  return INPUT_OPENED;
}

}  // namespace

INPUT_OPEN_RESULT open_regular_input(const char *path, FILE_PTR &file,
                                     int *error) {
  return open_input(path, file, false, error);
}

INPUT_OPEN_RESULT open_stream_input(const char *path, FILE_PTR &file,
                                    int *error) {
  return open_input(path, file, true, error);
}

int64_t input_size(FILE *file) { return _filelengthi64(_fileno(file)); }

bool input_is_regular_file(FILE *file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return GetFileType(handle) == FILE_TYPE_DISK;
}

// --- The working directory ---

void split_path(const std::string &path, std::string &folder,
                std::string &name) {
  const size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  name = path.substr(separator + 1);
  folder = path.substr(0, separator + 1);
  // "C:\x" and "\x" are in the root, "C:x" in the drive's working folder;
  // elsewhere the separator is no part of the folder's name.
  const bool root = folder.size() == 1 || folder.back() == ':' ||
                    (folder.size() == 3 && folder[1] == ':');
  if (!root) folder.pop_back();
}

// Through the system's own calls, which take folders longer than MAX_PATH
// where the manifest's longPathAware allows them; the C runtime's do not.
std::string current_directory(FILE_FAILURE *failure) {
  const auto failed = [failure]() {
    if (failure) *failure = failure_from_last_error(GetLastError());
    return std::string();
  };
  std::u16string path(GetCurrentDirectoryW(0, nullptr), u'\0');
  if (path.empty()) return failed();
  const DWORD length = GetCurrentDirectoryW(
      static_cast<DWORD>(path.size()), reinterpret_cast<wchar_t *>(&path[0]));
  if (length == 0 || length >= path.size()) return failed();
  path.resize(length);
  return utf8_from_utf16(path);
}

std::string temporary_folder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "";
  return utf8_from_utf16(std::u16string(folder, folder + length));
}

// With \\?\ or where the manifest's longPathAware allows it.
const size_t PATH_LENGTH_LIMIT = 32767;

bool change_directory(const std::string &path) {
  return SetCurrentDirectoryW(wide_name(path).c_str()) != 0;
}

struct WORKING_FOLDER {
  std::string path;
};

void WORKING_FOLDER_RELEASER::operator()(WORKING_FOLDER *folder) const {
  delete folder;
}

WORKING_FOLDER_PTR hold_working_folder(FILE_FAILURE *failure) {
  std::string path = current_directory(failure);
  if (path.empty()) return nullptr;
  return WORKING_FOLDER_PTR(new WORKING_FOLDER{std::move(path)});
}

bool return_to(const WORKING_FOLDER &folder) {
  return change_directory(folder.path);
}

std::string join_path(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder == "." || is_absolute_path(name)) return name;
  const char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder + name
                                                    : folder + "\\" + name;
}

// "C:\x", "\\server\share\x" and "\x"; "C:x" still takes the drive's own
// working folder.
bool is_absolute_path(const std::string &path) {
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
  return path.size() > 2 && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

namespace {

// A handle that only looks at the file, whatever else has it open.
HANDLE open_for_attributes(const std::string &path) {
  return CreateFileW(wide_name(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

bool identify_file(const char *path, FILE_IDENTITY &identity,
                   FILE_FAILURE *failure) {
  const HANDLE handle = open_for_attributes(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (failure)
      *failure = failure_from_last_error(true_error(wide_name(path), error));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  if (!known && failure) *failure = failure_from_last_error(GetLastError());
  CloseHandle(handle);
  if (known)
    identity = {information.dwVolumeSerialNumber,
                static_cast<uint64_t>(information.nFileIndexHigh) << 32 |
                    information.nFileIndexLow};
  return known;
}

namespace {

bool stamp_of(HANDLE handle, FILE_STAMP &stamp) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  stamp.identity = {information.dwVolumeSerialNumber,
                    static_cast<uint64_t>(information.nFileIndexHigh) << 32 |
                        information.nFileIndexLow};
  stamp.size = static_cast<int64_t>(
      static_cast<uint64_t>(information.nFileSizeHigh) << 32 |
      information.nFileSizeLow);
  // 100-nanosecond steps.
  stamp.modified = static_cast<int64_t>(
      (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime)
           << 32 |
       information.ftLastWriteTime.dwLowDateTime) *
      100);
  return true;
}

}  // namespace

bool stamp_file(const char *path, FILE_STAMP &stamp) {
  const HANDLE handle = open_for_attributes(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = stamp_of(handle, stamp);
  CloseHandle(handle);
  return known;
}

bool stamp_open_file(FILE *file, FILE_STAMP &stamp) {
  return stamp_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                  stamp);
}

INPUT_OPEN_RESULT open_shared_input(const char *path, FILE_PTR &file) {
  // _wfopen shares reading and writing only, so a rename over the file
  // would fail while it is open: the handle is made here instead.
  const std::wstring name = wide_name(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return INPUT_NOT_REGULAR;
  const HANDLE handle = CreateFileW(
      name.c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return INPUT_MISSING;
    if (error == ERROR_ACCESS_DENIED) return INPUT_FORBIDDEN;
    return INPUT_NOT_OPENED;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return INPUT_NOT_REGULAR;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return INPUT_NOT_OPENED;
  }
  FILE_PTR opened(_fdopen(descriptor, "rb"));
  if (!opened) {
    _close(descriptor);
    return INPUT_NOT_OPENED;
  }
  file = std::move(opened);
  return INPUT_OPENED;
}

bool read_at(FILE *file, int64_t offset, void *bytes, size_t count) {
  const HANDLE handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  auto *at = static_cast<unsigned char *>(bytes);
  while (count > 0) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD wanted =
        static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, at, wanted, &got, &place) || got == 0) return false;
    at += got;
    offset += got;
    count -= got;
  }
  return true;
}

// Not listed: a name that has "~" may reach a file by its short alias,
// which a listing of long names does not show.
bool list_folder(const std::string &, std::vector<std::string> &) {
  return false;
}

// A folder cannot be locked as such: a hidden file in it, opened for this
// process alone, is the hold, and goes when it is closed, however the
// process ends. Another run waits while the file is open, or while its
// deletion is under way.
struct FOLDER_HOLD {
  HANDLE handle;
};

void FOLDER_HOLD_RELEASER::operator()(FOLDER_HOLD *hold) const {
  CloseHandle(hold->handle);
  delete hold;
}

FOLDER_HOLD_PTR hold_folder(const std::string &folder) {
  const std::wstring path = wide_name(join_path(folder, "sndbank.lock"));
  // Another run holds it for as long as one bank takes; a file that stays
  // refused (a read-only sndbank.lock left by hand) is waited on for a
  // moment only.
  for (int refused = 0; refused < 50;) {
    const HANDLE handle = CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
            FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    if (handle != INVALID_HANDLE_VALUE)
      return FOLDER_HOLD_PTR(new FOLDER_HOLD{handle});
    const DWORD error = GetLastError();
    // Held by another run: wait. A folder that refuses the file (read-only,
    // say) holds nothing: export then reports the files it cannot write.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
      return nullptr;
    if (error == ERROR_ACCESS_DENIED) {
      if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
      refused++;
    }
    Sleep(20);
  }
  return nullptr;
}

bool folder_entries(const std::string &folder,
                    std::vector<std::string> &names) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(wide_name(join_path(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  names.clear();
  do {
    const std::wstring name = found.cFileName;
    names.push_back(
        utf8_from_utf16(std::u16string(name.begin(), name.end())));
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

// --- Output ---

namespace {

// The console handler runs on a thread of its own: temporary names come
// and go under this lock.
CRITICAL_SECTION temporary_names_lock;

// Ctrl-C, Ctrl-Break, a closed console: each new file is opened with
// FILE_SHARE_DELETE, so it goes once the process ends, which it does here,
// with the status Windows gives an interrupted program, and without the
// library's exit handlers: they would wait on its window's thread. The lock
// stays taken, so no new file can appear meanwhile.
BOOL WINAPI remove_temporary_files(DWORD) {
  EnterCriticalSection(&temporary_names_lock);
  remove_every_temporary_name();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

// The console's events reach a handler of the tool's own from the start.
void defer_interruptions() {}

void install_interrupt_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&temporary_names_lock);
  SetConsoleCtrlHandler(remove_temporary_files, TRUE);
}

void hold_interruptions() { EnterCriticalSection(&temporary_names_lock); }

void release_interruptions() { LeaveCriticalSection(&temporary_names_lock); }

void remove_named_file(const char *path) {
  DeleteFileW(wide_name(path).c_str());
}

uint32_t random_bits() {
  static unsigned counter = 0;
  return static_cast<uint32_t>(GetCurrentProcessId()) * 2654435761u +
         static_cast<uint32_t>(GetTickCount()) + counter++;
}

namespace {

enum TARGET_KIND {
  TARGET_ABSENT,
  TARGET_FILE,
  TARGET_LINKED_FILE,
  TARGET_NOT_REGULAR,
  TARGET_READ_ONLY,
  TARGET_UNKNOWN
};

// What the target is now; for TARGET_UNKNOWN, error says why. Windows
// programs seldom meet symbolic links, and MoveFileEx replaces a link
// itself, so none is followed.
TARGET_KIND examine_target(const char *path, DWORD &error) {
  const HANDLE handle = open_for_attributes(path);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return TARGET_ABSENT;
    return error == ERROR_ACCESS_DENIED ? TARGET_READ_ONLY : TARGET_UNKNOWN;
  }
  error = GetLastError();
  BY_HANDLE_FILE_INFORMATION information;
  TARGET_KIND kind = TARGET_UNKNOWN;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    kind = TARGET_NOT_REGULAR;  // a device: NUL, CON, COM1 and the rest
  } else if (GetFileInformationByHandle(handle, &information)) {
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = TARGET_NOT_REGULAR;
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      kind = TARGET_READ_ONLY;
    else
      kind = information.nNumberOfLinks > 1 ? TARGET_LINKED_FILE : TARGET_FILE;
  } else {
    error = GetLastError();
  }
  CloseHandle(handle);
  return kind;
}

}  // namespace

namespace {

bool set_deleted_on_close(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition = {deleted};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Creates a new file beside target under a fresh name, registered for the
// console handler. The handle, or INVALID_HANDLE_VALUE with the reason in
// error.
HANDLE create_beside(NEW_FILE &file, DWORD &error) {
  error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string path = temporary_name_beside(file.target);
    hold_interruptions();
    const HANDLE handle =
        CreateFileW(wide_name(path).c_str(), GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    const bool registered =
        handle != INVALID_HANDLE_VALUE && register_temporary_name(file, path);
    release_interruptions();
    if (handle != INVALID_HANDLE_VALUE) {
      if (!registered) {  // the handler would not know to remove it
        CloseHandle(handle);
        remove_named_file(path.c_str());
        error = ERROR_TOO_MANY_OPEN_FILES;
        return INVALID_HANDLE_VALUE;
      }
      // Marked for deletion until it is complete: however the process
      // ends (a closed console, which Wine ends without notice, the Task
      // Manager, a crash), the system removes the file with its last handle.
      set_deleted_on_close(handle, true);
      return handle;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool create_new_file(const char *path, NEW_FILE &started,
                     FILE_FAILURE &failure) {
  const auto failed = [&failure](DWORD error) {
    failure = failure_from_last_error(error);
    return false;
  };
  started.target = path;
  DWORD error = 0;
  switch (examine_target(path, error)) {
    case TARGET_NOT_REGULAR:
      return refuse_new_file(failure, FAILURE_NOT_REGULAR);
    case TARGET_READ_ONLY:
      return refuse_new_file(failure, FAILURE_READ_ONLY);
    case TARGET_UNKNOWN:
      return failed(error);
    case TARGET_LINKED_FILE:
      started.replaces_linked_file = true;
      break;
    case TARGET_ABSENT:
    case TARGET_FILE:
      break;
  }
  const HANDLE handle = create_beside(started, error);
  if (handle == INVALID_HANDLE_VALUE) return failed(error);
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return failed(ERROR_TOO_MANY_OPEN_FILES);
  }
  started.stream = _fdopen(descriptor, "wb");
  if (!started.stream) {
    _close(descriptor);
    return failed(ERROR_TOO_MANY_OPEN_FILES);
  }
  return true;
}

bool sync_to_disk(FILE *stream) { return _commit(_fileno(stream)) == 0; }

bool finish_new_file(NEW_FILE_PTR &file_ptr, DURABILITY durability,
                     FILE_FAILURE *failure) {
  const NEW_FILE_PTR owned = std::move(file_ptr);
  NEW_FILE &file = *owned;
  // On failure, owned's discarder removes the new file.
  const HANDLE handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream)));
  if (!set_deleted_on_close(handle, false)) {
    if (failure) *failure = failure_from_last_error(GetLastError());
    return false;
  }
  int error = 0;
  if (!close_new_stream(file, durability, error)) {
    if (failure) *failure = failure_from_error(error);
    return false;
  }

  // rename() cannot replace an existing file here; MoveFileEx can, in one
  // step, and with WRITE_THROUGH it returns once the move is on disk.
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durability == SYNCED_TO_DISK) flags |= MOVEFILE_WRITE_THROUGH;
  hold_interruptions();
  const std::wstring temporary = wide_name(file.temporary_path);
  const std::wstring target = wide_name(file.target);
  bool written = MoveFileExW(temporary.c_str(), target.c_str(), flags) != 0;
  DWORD move_error = GetLastError();
  if (!written && (move_error == ERROR_ACCESS_DENIED ||
                   move_error == ERROR_SHARING_VIOLATION)) {
    // A file that is open, even with its deletion shared (the editor keeps
    // the bank it shows open so), cannot be replaced, but it can be moved
    // aside: the new file then takes its name, and the old one goes once
    // the last handle on it is closed, as on POSIX.
    const std::wstring aside = temporary + L".old";
    if (MoveFileExW(target.c_str(), aside.c_str(), 0)) {
      written = MoveFileExW(temporary.c_str(), target.c_str(), flags) != 0;
      if (written) {
        DeleteFileW(aside.c_str());
      } else {
        move_error = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), 0);
      }
    }
  }
  if (written) forget_temporary_name(file);
  release_interruptions();
  if (!written && failure) {
    *failure = failure_from_last_error(move_error);
    // The target was found writable at the start: another program that
    // holds it open without sharing its deletion is what denies the move.
    const DWORD attributes = GetFileAttributesW(wide_name(file.target).c_str());
    if (move_error == ERROR_ACCESS_DENIED &&
        attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & FILE_ATTRIBUTE_READONLY))
      failure->kind = FAILURE_IN_USE;
  }
  return written;
}
