// What differs between operating systems, in one place: export and import
// are written once on top of it. One implementation per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_names.h"
#include "file_ptr.h"

// The rules of this system's file names, for names taken from banks.
extern const FILE_NAME_RULES HOST_FILE_NAMES;

// How a line of a name list ends in this system's text files: the list is
// written in binary mode, and read in binary mode with either end.
extern const char LIST_LINE_END[];

// Whether messages are to follow standard output into the file or pipe it
// was redirected to, one line each, rather than open windows that wait for
// a click: on Windows, where `sndbank -e > log.txt` and a scheduled task
// must log everything and never wait. Elsewhere the library's own rule
// holds: a line each on standard output without a display.
bool messages_follow_redirected_output();

// Writes one message to standard output as a line, each of its own lines
// with the system's line end, at once.
void write_message_line(const std::string &text);

// A name as the characters of the file it names, in UTF-8: on Windows, by
// the rule from bytes to file names (windows_file_name); elsewhere the
// bytes, which are the file name.
std::string file_name_as_text(const char *name);

// --- Failures ---

// Why a file could not be examined, opened, written or put in place, as a
// message says it.
enum FAILURE_KIND {
  FAILURE_NONE,
  FAILURE_MISSING,      // no such file, or no such folder on its path
  FAILURE_NOT_REGULAR,  // a directory, FIFO, device or socket where a file
                        // is wanted: never replaced
  FAILURE_READ_ONLY,    // the file exists and the user may not write it
  FAILURE_FORBIDDEN,    // permission denied: its folder, or a link that the
                        // system would not follow for this user
  FAILURE_DISK_FULL,    // no room left on the disk, or in the user's quota
  FAILURE_IN_USE,       // another program holds the file open
  FAILURE_OTHER,        // anything else: system_text says what
};

struct FILE_FAILURE {
  FAILURE_KIND kind = FAILURE_NONE;
  std::string system_text;  // the system's own words, in UTF-8
};

// The failure that a C library call's errno stands for.
FILE_FAILURE failure_from_error(int error);

// stdio without its locking, for reads and writes a byte at a time: the tool
// has one thread.
#ifdef _WIN32
#define getc_unlocked _getc_nolock
#define putc_unlocked _putc_nolock
#endif

// --- Start-up ---

// Opens the null device on any of standard input, output and error that is
// closed, so that no file the tool opens later takes its place and receives
// its messages. Call before anything else. False when that cannot be done.
bool open_missing_standard_streams();

// Makes the interruptions that install_interrupt_handlers handles wait until
// then. The library's start-up installs handlers of its own, which crash
// when a signal finds them half set up, and write to standard error.
void defer_interruptions();

// Removes the new files' temporary names when the run is interrupted: on a
// signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT), or on Windows on
// Ctrl-C, Ctrl-Break or a closed console; then lets the interruptions that
// defer_interruptions held back arrive. Call once the library has started.
// A write past a limit on file sizes (ulimit -f) then fails and is
// reported as any failed write, instead of ending the run unseen.
void install_interrupt_handlers();

// On Windows, lets go of a console that the program did not inherit (one
// Windows made for it, when started by a drop or a double-click): no
// window stays open beside its boxes. A console it shares with cmd,
// PowerShell or a batch file stays. Elsewhere nothing.
void let_go_of_own_console();

// A path whose last part is a Windows short name (SOUN~1IU.TXT) with that
// part's long name (sound1.snd.txt); the path itself where there is none,
// and elsewhere.
std::string long_file_name(const std::string &path);

// Whether a run on dropped files ends with one message that says what it
// did, and the usage text says that files may be dropped: on Windows, where
// a program is started by a drop or a double-click in a console window that
// closes as soon as it ends.
extern const bool DROPS_END_WITH_SUMMARY;

// Whether the library's own system driver can start, that is, whether the
// program may show windows: on Windows always, elsewhere only with an X
// display named in DISPLAY. Where it cannot, trying costs the library's
// module loading and a thread for nothing, a third of the start-up.
bool windows_can_open();

// The command line's arguments, the program's own name first. On Windows
// they are read as UTF-16, so that a list may have any name whatever the
// code page, and given as UTF-8, which the rule for file names reads back as
// the same characters; elsewhere they are argv's bytes.
std::vector<std::string> command_line_arguments(int argc, char **argv);

// --- Input ---

enum INPUT_OPEN_RESULT {
  INPUT_OPENED,
  INPUT_MISSING,      // no such file
  INPUT_FORBIDDEN,    // the user may not read it
  INPUT_NOT_REGULAR,  // a kind of file this input may not be: a directory,
                      // FIFO, device or socket where a file is wanted
  INPUT_NO_WRITER,    // a pipe or FIFO that nothing writes to
  INPUT_NOT_OPENED,   // any other reason
};

// Opens an existing regular file for reading in binary mode. Anything else
// is refused before a byte is read, so that a FIFO with no writer or an
// endless device never holds the tool up. On failure error (if given)
// receives the system's reason, from the call that failed.
INPUT_OPEN_RESULT open_regular_input(const char *path, FILE_PTR &file,
                                     int *error = nullptr);

// The size in bytes of a regular file opened for input, or -1.
int64_t input_size(FILE *file);

// Whether a file opened for input is a regular file, rather than a pipe,
// FIFO, terminal or other device.
bool input_is_regular_file(FILE *file);

// Opens a file to be read line by line, in binary mode: a regular file, a
// pipe or FIFO that something writes to (`... | sndbank -i 1 /dev/stdin`),
// or a terminal or other character device. Directories, block devices and
// sockets are refused, and a pipe with no writer is refused at once rather
// than waited on.
INPUT_OPEN_RESULT open_stream_input(const char *path, FILE_PTR &file,
                                    int *error = nullptr);

// What tells one file from another, however it is named: its device and
// inode, or on Windows its volume serial number and file index. Two names
// that reach one file (a link, or names a file system takes as equal, such
// as "Boom" and "boom" on Windows) give the same identity.
struct FILE_IDENTITY {
  uint64_t volume;
  uint64_t index;
  bool operator<(const FILE_IDENTITY &other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};

// The identity of the file that path names, following links as opening it
// would. False when there is no such file or it cannot be examined; failure
// (if given) then says which.
bool identify_file(const char *path, FILE_IDENTITY &identity,
                   FILE_FAILURE *failure = nullptr);

// What tells whether a file changed since it was last looked at: which file
// it is, its size and when it was last written (to the nanosecond where
// the system keeps that).
struct FILE_STAMP {
  FILE_IDENTITY identity{};
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds, in the system's own epoch
  bool operator==(const FILE_STAMP &other) const {
    return identity.volume == other.identity.volume &&
           identity.index == other.identity.index && size == other.size &&
           modified == other.modified;
  }
  bool operator!=(const FILE_STAMP &other) const { return !(*this == other); }
};

// The stamp of the file that path names. False when there is no such file
// or it cannot be examined.
bool stamp_file(const char *path, FILE_STAMP &stamp);
// The stamp of a file open for input, whatever its name is now.
bool stamp_open_file(FILE *file, FILE_STAMP &stamp);

// Opens a regular file for reading as open_regular_input does, in a way
// that lets other programs rename, replace or delete it meanwhile (on
// Windows, FILE_SHARE_DELETE): a bank kept open while the editor shows it
// can still be saved over.
INPUT_OPEN_RESULT open_shared_input(const char *path, FILE_PTR &file);

// Reads count bytes at offset of a file opened for input, without moving or
// using the stream's position, so that threads may read one file at once.
// False when fewer bytes are there (the file was shortened) or the read
// failed. Never maps the file: a file cut short meanwhile is no crash.
bool read_at(FILE *file, int64_t offset, void *bytes, size_t count);

// The names of the entries of a folder ("" for the working one), as they
// are in it. False where it cannot be read, or where a listing would not
// show every name that reaches a file (Windows: short 8.3 aliases such as
// BOOMLO~1.WAV): callers then look file by file.
bool list_folder(const std::string &folder, std::vector<std::string> &names);

// The names of the entries of a folder ("" for the working one) as a
// listing gives them, long names only on Windows. False where it cannot be
// read.
bool folder_entries(const std::string &folder, std::vector<std::string> &names);

// Whether a name that folds as path's does (folded_file_name) and path
// reach one file: the folder lists no more than one name that folds so,
// as a folder that ignores case does, even where the system gives each
// spelling its own inode (FAT through FUSE). True where the folder cannot
// be listed: then the names are taken as one, never written over unseen.
bool one_file_by_any_case(const std::string &path);

// Whether path is a regular file that holds exactly these bytes, one part
// after the other. Compared block by block, the size first, so that an
// unchanged file of any size costs one read and no memory.
struct BYTES_VIEW {
  const void *data;
  size_t size;
};
enum FILE_MATCH {
  FILE_MATCHES,
  FILE_DIFFERS,    // a regular file with other bytes
  FILE_NOT_THERE,  // no such file, or no regular file
  FILE_NOT_READ,   // a regular file that could not be opened or read:
                   // failure (if given) says why
};
FILE_MATCH compare_file(const char *path, const std::vector<BYTES_VIEW> &parts,
                        FILE_FAILURE *failure = nullptr);

// A hold on a folder that other runs of the tool wait for: export takes it
// while it decides which files a bank's sounds go to and writes them, so
// that banks dropped at once, each by its own process, see each other's
// lists. Released when dropped, and by the system when the process ends
// however it ends. Where the folder cannot be held (a folder the user may
// not write, a file system without locks) the run goes on without.
struct FOLDER_HOLD;  // each system's own
struct FOLDER_HOLD_RELEASER {
  void operator()(FOLDER_HOLD *hold) const;
};
using FOLDER_HOLD_PTR = std::unique_ptr<FOLDER_HOLD, FOLDER_HOLD_RELEASER>;
FOLDER_HOLD_PTR hold_folder(const std::string &folder);

// --- The working directory ---

// The folder of a path and the name in it; the folder is "." for a name
// alone. On Windows '\\' and a drive's ':' separate too.
void split_path(const std::string &path, std::string &folder,
                std::string &name);

// The parts of a path as split_path gives them: "sound3.snd", and its
// folder.
std::string file_name_of(const std::string &path);
std::string folder_of(const std::string &path);

// name in folder: a path the system takes as that file. A name that is
// an absolute path (a list line such as /sfx/boom) stays as it is.
std::string join_path(const std::string &folder, const std::string &name);

// Whether path names its file without the working directory's help.
bool is_absolute_path(const std::string &path);

// The working directory's full path, or "" when it cannot be told (it was
// removed, say); failure (if given) then says why.
std::string current_directory(FILE_FAILURE *failure = nullptr);

bool change_directory(const std::string &path);

// The user's folder for temporary files ($TMPDIR or /tmp; on Windows
// %TEMP%), or "".
std::string temporary_folder();

// The longest path the system opens, in bytes: a file deeper than that is
// opened by a name relative to the working directory.
extern const size_t PATH_LENGTH_LIMIT;

// The working directory, held so that a run can come back to it after
// working in other folders, however deep it lies: on Linux by a descriptor,
// as a folder deeper than PATH_MAX has no path the system takes.
struct WORKING_FOLDER;  // each system's own
struct WORKING_FOLDER_RELEASER {
  void operator()(WORKING_FOLDER *folder) const;
};
using WORKING_FOLDER_PTR =
    std::unique_ptr<WORKING_FOLDER, WORKING_FOLDER_RELEASER>;
// Null when it cannot be held (it was removed, say); failure then says why.
WORKING_FOLDER_PTR hold_working_folder(FILE_FAILURE *failure = nullptr);
bool return_to(const WORKING_FOLDER &folder);

// --- Output: a file appears whole or not at all ---

// A new file that is to take the place of an existing one, or to be created:
// it is written beside its target, unnamed where the system allows, and
// takes the target's name only once it is complete and closed. Until then
// the target stays as it was. Where the new file has a name of its own
// while it is written, an interruption the tool is told of (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE; Ctrl-C or a closed console) removes it; only
// one that gives no notice (SIGKILL, a crash, a power cut) can leave it.
struct NEW_FILE;  // each system's own
struct NEW_FILE_DISCARDER {
  void operator()(NEW_FILE *file) const;
};
// Dropped without finish_new_file, the new file is discarded: nothing of it
// is left and the target is untouched.
using NEW_FILE_PTR = std::unique_ptr<NEW_FILE, NEW_FILE_DISCARDER>;

// Starts the file that is to take path's place. A symbolic link is followed,
// where the system would follow it for this user, to the file it names,
// which is the one replaced or, for a dangling link, created. An existing
// target's permissions, and its owner and group as far as the user may set
// them, carry over; a new file gets the usual permissions under the umask.
// Nothing is touched on refusal, and failure (if given) says why: a target
// that is no regular file (FAILURE_NOT_REGULAR), that the user may not
// write (FAILURE_READ_ONLY), a link the system would not follow for this
// user (FAILURE_FORBIDDEN), or no new file beside it.
bool start_new_file(const char *path, NEW_FILE_PTR &file,
                    FILE_FAILURE *failure = nullptr);

// Where the new contents go, in binary mode. Seek freely; never close it.
FILE *new_file_stream(NEW_FILE &file);

// Whether the file it replaces has other names (hard links): those keep the
// old contents.
bool new_file_replaces_linked_file(const NEW_FILE &file);

enum DURABILITY {
  NOT_SYNCED,      // whole after an interruption, not after a power cut
  SYNCED_TO_DISK,  // on disk before it takes the target's name, and the
                   // name on disk once it has it
};

// Flushes and closes the new file and gives it the target's name. False
// when a write, the flush, the sync, the close or the rename failed; the new
// file is then discarded, the target left as it was, and failure (if given)
// says why. Either way file is empty afterwards.
bool finish_new_file(NEW_FILE_PTR &file, DURABILITY durability,
                     FILE_FAILURE *failure = nullptr);

// Writes bytes to the new file, then finishes it as finish_new_file does.
bool write_new_file(NEW_FILE_PTR &file, const std::string &bytes,
                    DURABILITY durability, FILE_FAILURE *failure = nullptr);
