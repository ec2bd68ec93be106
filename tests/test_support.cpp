/*
 * Gives tests their inputs, runs the tool in a child process, and checks what it leaves behind.
 * Banks and WAV files are built byte by byte, so that a test can state every field, valid or not.
 * A run is forked with the limits, user and signals the test chose, its output is collected
 * through two pipes, and its peak memory comes from a report file. Comparisons return a text that
 * is empty when both sides agree and otherwise names the first difference. The mounts and scratch
 * directories undo themselves in their destructors.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace sndbank_test {

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
Bytes le16(uint16_t value) {
  return Bytes{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Low half first, so 0x12345678 becomes 78 56 34 12.
Bytes le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value)) +
         le16(static_cast<uint16_t>(value >> 16));
}

// Lays out the count, one 16-byte record per entry, then the tail. Nothing is checked against
// anything else: the count may disagree with the entries, and offsets or lengths may be negative
// or point outside the bank, which is how a malformed bank is made.
Bytes raw_bank(int16_t count, const std::vector<RawEntry> &entries,
               const Bytes &tail) {
  Bytes bank = le16(static_cast<uint16_t>(count));
  for (const RawEntry &entry : entries) {
    // The name field is exactly 8 bytes: longer names are cut, shorter ones padded with NULs, and
    // a name of 8 has no terminator.
    Bytes name = entry.name.substr(0, 8);
    name.resize(8, '\0');
    bank += name + le32(static_cast<uint32_t>(entry.offset)) +
            le32(static_cast<uint32_t>(entry.length));
  }
  return bank + tail;
}

// Packs the sounds back to back behind the directory. Two sounds of 3 and 5 bytes have a directory
// of 2 + 32 bytes, so they start at 34 and 37 and the bank is 42 bytes long.
Bytes make_bank(const std::vector<Sound> &sounds) {
  std::vector<RawEntry> entries;
  Bytes data;
  int32_t offset = 2 + 16 * static_cast<int32_t>(sounds.size());
  for (const Sound &sound : sounds) {
    const auto length = static_cast<int32_t>(sound.data.size());
    entries.push_back({sound.name, offset, length});
    offset += length;
    data += sound.data;
  }
  return raw_bank(static_cast<int16_t>(sounds.size()), entries, data);
}

Bytes make_wav(int bits, int channels, int rate, const Bytes &data) {
  // Bytes of one sample across the channels: 16-bit stereo gives 4, and at 44100 Hz a byte rate of
  // 176400.
  const uint32_t block_align = static_cast<uint32_t>(channels * bits / 8);
  const auto size = static_cast<uint32_t>(data.size());
  // The RIFF size leaves out its own 8-byte header, so it is the 44 bytes of headers less 8, plus
  // the data.
  return "RIFF" + le32(size + 36) + "WAVE" + "fmt " + le32(16) + le16(1) +
         le16(static_cast<uint16_t>(channels)) +
         le32(static_cast<uint32_t>(rate)) +
         le32(static_cast<uint32_t>(rate) * block_align) +
         le16(static_cast<uint16_t>(block_align)) +
         le16(static_cast<uint16_t>(bits)) + "data" + le32(size) + data;
}

Bytes exported_wav(const Bytes &bank_data) {
  Bytes data = bank_data;
  // Bank samples are signed and 8-bit WAV samples unsigned. Flipping the top bit converts between
  // them: silence 0x00 becomes 0x80, and the lowest value 0x80 becomes 0x00.
  for (char &byte : data) byte = static_cast<char>(byte ^ 0x80);
  return make_wav(8, 1, 22050, data);
}

// These markers take the place of contents in a Files map and are told from real contents by value
// alone, so no ordinary file in a test may hold exactly one of these texts.
const Bytes A_DIRECTORY = "<a directory>";
const Bytes A_LINK_TO_A_DEVICE = "<a link to a device>";
// Comes only out of files_in; put_files has no branch that creates such a file.
const Bytes A_SPECIAL_FILE = "<a special file>";

void put_files(const std::string &dir, const Files &files) {
  for (const auto &[name, contents] : files) {
    const fs::path path = fs::path(dir) / name;
    // Lets a name such as "a/b.txt" stand alone, without an entry for "a".
    fs::create_directories(path.parent_path());
    if (contents == A_DIRECTORY) {
      fs::create_directories(path);
    } else if (contents == A_LINK_TO_A_DEVICE) {
      fs::create_symlink(harmless_device(), path);
    } else {
      write_file(path.string(), contents);
    }
  }
}

// Describes the tree in the form put_files takes, with names relative to dir, so that the two can
// be compared. Directories get entries of their own.
Files files_in(const std::string &dir) {
  Files files;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    std::error_code ignored;
    // This follows links while symlink_status does not, and both are needed: a link to a regular
    // file is read as that file, whereas a link to a directory or to nothing ends up as
    // A_SPECIAL_FILE.
    const fs::file_status status = fs::status(entry.path(), ignored);
    if (fs::is_symlink(entry.symlink_status()) &&
        fs::is_character_file(status)) {
      files[name] = A_LINK_TO_A_DEVICE;
    } else if (fs::is_directory(entry.symlink_status())) {
      files[name] = A_DIRECTORY;
    } else if (fs::is_regular_file(status)) {
      files[name] = read_file(entry.path().string());
    } else {
      files[name] = A_SPECIAL_FILE;  // opening a FIFO would wait
    }
  }
  return files;
}

std::string files_difference(const Files &expected, const Files &actual) {
  for (const auto &[name, contents] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) return name + " is missing";
    if (found->second != contents)
      return name + ": " + first_difference(contents, found->second);
  }
  // Every expected name has been found with equal contents by now, so only surplus names are left
  // to look for.
  for (const auto &[name, contents] : actual)
    if (!expected.count(name)) return "unexpected file " + name;
  return "";
}

// Adds a failure without ending the test, so later checks still run.
void expect_files(const std::string &dir, const Files &expected) {
  const std::string difference = files_difference(expected, files_in(dir));
  if (!difference.empty()) ADD_FAILURE() << "in " << dir << ": " << difference;
}

// Entries of more win over those of the same name. The first map is taken by value, so the
// caller's own stays as it was.
Files with(Files files, const Files &more) {
  for (const auto &[name, contents] : more) files[name] = contents;
  return files;
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "sndbank-test-XXXXXX");
  // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer. It creates
  // the directory for its owner alone, which is why the permissions are widened below.
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Tests that run the tool as nobody need to reach and use the directory.
  fs::permissions(path_, fs::perms::all);
}

// Errors are swallowed because a destructor must not throw. The walk gives each directory its
// owner's permissions before the increment that descends into it, so nested locked directories are
// reached too.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(const std::string &name) const {
  return path_ + "/" + name;
}

void ScratchDir::write(const std::string &name, const Bytes &contents) const {
  write_file(*this / name, contents);
}

Bytes ScratchDir::read(const std::string &name) const {
  return read_file(*this / name);
}

bool ScratchDir::exists(const std::string &name) const {
  std::error_code ignored;
  // The link itself is looked at, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(*this / name, ignored));
}

// Lists the top level only, subdirectories included by name. Sorting is needed because directory
// order is unspecified.
std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Mounting needs privileges a test run may not have, so a failure is kept in error_ rather than
// thrown. Mode 0777 lets a tool running as nobody write there.
TmpfsMount::TmpfsMount(const std::string &path, size_t size_bytes)
    : path_(path) {
  const std::string options =
      "size=" + std::to_string(size_bytes) + ",mode=0777";
  if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0)
    error_ =
        "mount -t tmpfs -o " + options + " failed: " + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH takes the mount out of the tree at once even if something in it is still open.
  if (mounted()) umount2(path_.c_str(), MNT_DETACH);
}

// Device 1, 3 is the null device on Linux. With a node of its own, a tool that replaced or removed
// the link's target would leave the system's /dev/null alone; where mknod is refused, /dev/null
// itself is used.
const std::string &harmless_device() {
  static const ScratchDir dir_holder;  // removed when the tests end
  static const ScratchDir *const dir = &dir_holder;
  static const std::string path = [] {
    const std::string node = *dir / "null";
    return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
               ? node
               : std::string("/dev/null");
  }();
  return path;
}

// Writes until the file system refuses more, so the path must lie on a small one, such as a
// TmpfsMount. The file stays behind and keeps the space taken.
void fill_disk(const std::string &path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) throw std::runtime_error("cannot create " + path);
  const std::string block(4096, 'x');
  while (write(file, block.data(), block.size()) > 0) {
  }
  // Whatever a partial block left is taken byte by byte.
  while (write(file, "x", 1) > 0) {
  }
  close(file);
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const Bytes &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// Reads both pipes until they close or the deadline passes.
bool drain(int out_fd, int err_fd, std::string &out, std::string &err,
           std::chrono::steady_clock::time_point deadline) {
  // The state is rebuilt on every call, so a drain that timed out can be followed by another on
  // the same pipes: text read so far stays in out and err, and a pipe that had already closed
  // simply reports its end again.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *targets[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // What is left is worked out anew each round, so steady output cannot push the deadline back.
    if (left.count() <= 0) return false;
    // A signal can interrupt poll; the next round waits for the remaining time only.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; i++) {
      // A closed pipe with nothing left in it may report POLLHUP without POLLIN, and must still be
      // read to notice its end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else {
        // poll skips negative descriptors. The pipe itself is left for the caller to close.
        fds[i].fd = -1;
        open_count--;
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// GNU time's report: an optional line about how the command ended, then the
// peak memory in KiB.
void read_time_report(const std::string &path, RunResult &result) {
  std::ifstream report(path);
  std::string line, last;
  const std::string signal_line = "Command terminated by signal ";
  while (std::getline(report, line)) {
    if (line.compare(0, signal_line.size(), signal_line) == 0) {
      result.signaled = true;
      // Follows the shell's convention: signal 11 gives status 139. This replaces the exit status
      // the caller stored before reading the report.
      result.status = 128 + std::atoi(line.c_str() + signal_line.size());
    }
    if (!line.empty()) last = line;
  }
  // The figure is the last line that is not empty, whatever line came before it. An empty report
  // gives 0.
  result.max_rss_kib = std::atol(last.c_str());
}

}  // namespace

namespace {

// The tool for runs as nobody: a copy in a directory of its own that
// anyone may read, made once, and the leak checker's suppressions file
// beside it, which the sanitized tool must read too.
struct NOBODYS_TOOL {
  std::string path;
  std::string lsan_options;  // LSAN_OPTIONS naming the copied file, if any
  std::string error;         // why there is no copy
};

// The copy is made at the first call, and later calls get the same result, a failure included.
// Callers must check error before using the path.
const NOBODYS_TOOL &nobodys_tool() {
  static const ScratchDir dir;
  static const NOBODYS_TOOL tool = [] {
    NOBODYS_TOOL made;
    if (geteuid() != 0) {
      made.error = "Running the tool as nobody needs root";
      return made;
    }
    const auto readable = fs::perms::owner_all | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec;
    std::error_code error;
    // ScratchDir opened the directory to everybody; this takes writing away from all but the
    // owner.
    fs::permissions(dir.path(), readable, error);
    made.path = dir / "sndbank";
    if (!error) fs::copy_file(SNDBANK_PATH, made.path, error);
    const char *options = std::getenv("LSAN_OPTIONS");
    const std::string key = "suppressions=";
    if (!error && options && std::strstr(options, key.c_str())) {
      made.lsan_options = options;
      // Only the path between the key and the next colon is replaced: in
      // "suppressions=/a/b.supp:verbosity=1" the second option survives. Without a colon, end is
      // npos and the replacement runs to the end of the string.
      const size_t start = made.lsan_options.find(key) + key.size();
      const size_t end = made.lsan_options.find(':', start);
      const std::string copy = dir / "lsan.supp";
      fs::copy_file(made.lsan_options.substr(start, end - start), copy, error);
      made.lsan_options.replace(start, end - start, copy);
      // The variable's name is put in front because putenv takes the whole setting as one string.
      made.lsan_options = "LSAN_OPTIONS=" + made.lsan_options;
    }
    if (error) {
      made.error = "No copy of the tool for nobody in " + dir.path() + ": " +
                   error.message();
      return made;
    }
    // The directories above it must let nobody through as well.
    const pid_t child = fork();
    // The group goes first, since after setuid the child may no longer change it. _exit skips the
    // static destructors, which in this child would remove the parent's scratch directories.
    if (child == 0)
      _exit(setgid(65534) == 0 && setuid(65534) == 0 &&
                    access(made.path.c_str(), X_OK) == 0
                ? 0
                : 1);
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      made.error = "Nobody cannot run the tool's copy in " + dir.path();
    return made;
  }();
  return tool;
}

}  // namespace

// Leaves the reason in why, or empties it when the tool can be run. The first call does the
// copying and the trial.
bool nobody_can_run_tool(std::string &why) {
  why = nobodys_tool().error;
  return why.empty();
}

RunOptions with_timeout(int seconds) {
  RunOptions options;
  options.timeout_seconds = seconds;
  return options;
}

// Forks a child that applies the options in order, then becomes GNU time running the tool. The
// parent meanwhile reads both pipes until they close or the timeout passes, then reaps the child
// and reads the report. Failures before the fork throw; a child that cannot set itself up exits
// with 126, and one that cannot start time with 127, both seen in the result's status.
RunResult run_sndbank(const std::vector<std::string> &args,
                      const std::string &dir, const RunOptions &options) {
  std::string tool = SNDBANK_PATH;
  std::string lsan_options;
  if (options.as_nobody) {
    const NOBODYS_TOOL &copy = nobodys_tool();
    if (!copy.error.empty()) throw std::runtime_error(copy.error);
    tool = copy.path;
    lsan_options = copy.lsan_options;
  }
  // The tool runs under GNU time, which measures it alone: the rusage of a
  // child forked from here would also count this test's memory, which the
  // child holds until it execs.
  std::string report_path =
      (fs::temp_directory_path() / "sndbank-rss-XXXXXX").string();
  const int report = mkstemp(&report_path[0]);
  if (report < 0) throw std::runtime_error("mkstemp failed");
  // mkstemp makes the file accessible to its owner only, and time, running as nobody, has to write
  // to it.
  if (options.as_nobody && fchown(report, 65534, 65534) != 0)
    throw std::runtime_error("fchown failed");
  close(report);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    setpgid(0, 0);  // so that the timeout ends the tool along with time
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // The mount over /proc needs a mount namespace of its own, and the private flag must come
    // first, or the mount could spread to the rest of the system. All of it needs root, so it
    // precedes the change to nobody.
    if (options.without_proc &&
        (unshare(CLONE_NEWNS) != 0 ||
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0))
      _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    // putenv keeps the pointer instead of copying; the strings live until the exec. The test's own
    // settings follow, so they override this one.
    if (!lsan_options.empty()) putenv(&lsan_options[0]);
    for (const std::string &setting : options.environment)
      putenv(const_cast<char *>(setting.c_str()));
    if (options.address_space_mib > 0) {
      // MiB to bytes: 64 becomes 67108864. Limits survive an exec, so time and any shell in
      // between run under them as well.
      const rlim_t bytes = static_cast<rlim_t>(options.address_space_mib) << 20;
      const rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.file_size_kib > 0) {
      const rlim_t bytes = static_cast<rlim_t>(options.file_size_kib) << 10;
      const rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // A signal such as SIGQUIT would leave a core file among the outputs.
    const rlimit no_core = {0, 0};
    if (options.interrupt_signal != 0 && setrlimit(RLIMIT_CORE, &no_core) != 0)
      _exit(126);
    // Supplementary groups must be set while still root, then the group, then the user. An empty
    // list drops the groups inherited from root.
    const std::vector<gid_t> groups(options.groups.begin(),
                                    options.groups.end());
    if (options.as_nobody && (setgroups(groups.size(), groups.data()) != 0 ||
                              setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    // The figure goes to a file of its own, so that it does not mix with the tool's error output.
    std::vector<const char *> argv = {"/usr/bin/time", "-f", "%M", "-o",
                                      report_path.c_str()};
    // A shell between time and the tool closes the descriptors, so that
    // time's own files cannot take their places.
    std::string closing = "exec \"$0\" \"$@\"";
    // For descriptors 0 and 2 the script is exec "$0" "$@" 0>&- 2>&-. The shell takes the argument
    // after the script as $0, which is the tool's path pushed next.
    for (const int descriptor : options.closed_descriptors)
      closing += " " + std::to_string(descriptor) + ">&-";
    if (!options.closed_descriptors.empty())
      argv.insert(argv.end(), {"/bin/sh", "-c", closing.c_str()});
    argv.push_back(tool.c_str());
    for (const std::string &arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char **>(argv.data()));
    // Reached only if execv failed.
    _exit(127);
  }
  // The parent must drop its copies of the write ends: while it held them the pipes would never
  // report their end, and every run would last until the timeout.
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.timeout_seconds);
  bool ended = false;
  if (options.interrupt_signal != 0) {
    const auto interrupt_at =
        start + std::chrono::milliseconds(options.interrupt_after_ms);
    ended = drain(out_pipe[0], err_pipe[0], result.out, result.err,
                  std::min(interrupt_at, deadline));
    // A negative pid addresses the whole process group the child created, so the signal reaches
    // the tool and not just time.
    if (!ended) kill(-child, options.interrupt_signal);
  }
  // The pipes close only once the tool has ended, its cleanup done.
  if (!ended &&
      !drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline))
    kill(-child, SIGKILL);
  close(out_pipe[0]);
  close(err_pipe[0]);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {  // time itself, ended by the timeout
    result.signaled = true;
    result.status = 128 + WTERMSIG(status);
  } else {
    // time passes on the tool's exit status. If the tool was ended by a signal, the report
    // overrides this value.
    result.status = WEXITSTATUS(status);
    read_time_report(report_path, result);
  }
  unlink(report_path.c_str());
  return result;
}

// The sound file must already be in the directory, under a name the list entry "sound" leads to.
// The bank written is what only_sound reads.
RunResult import_sound(const ScratchDir &dir) {
  dir.write("list.txt", "sound\n");
  return run_sndbank({"-i", "1", "list.txt"}, dir.path());
}

Bytes only_sound(const ScratchDir &dir) {
  const Bytes bank = dir.read("SOUND1.SND");
  // The directory of a bank with one entry is 2 + 16 bytes; the rest is the sound. A shorter bank
  // gives empty bytes.
  return bank.size() >= 18 ? bank.substr(18) : Bytes();
}

// Treats the bytes as signed samples. Only the common length is compared, so sizes need a check of
// their own. A reference of 100 against 99 gives 10 * log10(10000 / 1), or 40 dB; no noise at all,
// or nothing to compare, gives infinity.
double snr_db(const Bytes &reference, const Bytes &ours) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(reference.size(), ours.size()); i++) {
    const double expected = static_cast<signed char>(reference[i]);
    const double got = static_cast<signed char>(ours[i]);
    signal += expected * expected;
    noise += (got - expected) * (got - expected);
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

std::string hex(const Bytes &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (i) text += ' ';
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// For "ab" against "abc" the common part agrees, so the difference is at byte 2: expected end, got
// 63.
std::string first_difference(const Bytes &expected, const Bytes &actual) {
  const size_t common = std::min(expected.size(), actual.size());
  // Bounded by the shorter length, because this form of mismatch does not check the end of the
  // second range.
  const auto mismatch = std::mismatch(
      expected.begin(), expected.begin() + common, actual.begin());
  const auto at = static_cast<size_t>(mismatch.first - expected.begin());
  if (at == common && expected.size() == actual.size()) return "";
  const auto byte_at = [](const Bytes &bytes, size_t i) {
    return i < bytes.size() ? hex(bytes.substr(i, 1)) : std::string("end");
  };
  return "first difference at byte " + std::to_string(at) + ": expected " +
         byte_at(expected, at) + ", got " + byte_at(actual, at) + " (sizes " +
         std::to_string(expected.size()) + " and " +
         std::to_string(actual.size()) + ")";
}

namespace {

// Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
// opens them again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The caller must have checked that both bytes exist. Without the unsigned casts, a byte of 0x80
// or more would be sign-extended and spoil the other half.
uint16_t le16_at(const Bytes &bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Starts from the highest byte, at + 3, shifting as it goes; all four bytes must exist.
uint32_t le32_at(const Bytes &bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string in_quotes(const Bytes &text) { return "\"" + text + "\""; }

}  // namespace

namespace {

// One Python for the whole test program, started at the first question and
// asked about each file over a socket: a Python per file costs more than
// the test it serves. Each question is a path ended by a NUL, each answer
// the text ended by a NUL.
class WavReader {
 public:
  WavReader() {
    static const char script[] =
        "import sys, wave\n"
        "def read(path):\n"
        "    try:\n"
        "        w = wave.open(path, 'rb')\n"
        "        n = w.getnframes()\n"
        "        data = w.readframes(n)\n"
        "        return ('channels %d, width %d, rate %d, frames %d, data %s' % (\n"
        "            w.getnchannels(), w.getsampwidth(), w.getframerate(), n,\n"
        "            ' '.join('%02x' % b for b in data)))\n"
        "    except Exception as e:\n"
        "        return 'unreadable: %s' % e\n"
        "pending = b''\n"
        "while True:\n"
        "    while b'\\0' not in pending:\n"
        "        more = sys.stdin.buffer.read1(65536)\n"
        "        if not more: sys.exit(0)\n"
        "        pending += more\n"
        "    path, pending = pending.split(b'\\0', 1)\n"
        "    answer = read(os.fsdecode(path))\n"
        "    sys.stdout.buffer.write(answer.encode(sys.stdout.encoding,\n"
        "                                          sys.stdout.errors) + b'\\0')\n"
        "    sys.stdout.buffer.flush()\n";
    int ends[2];
    // Close-on-exec keeps the socket out of other programs the tests start. A stray copy of the
    // parent's end would hide the end of input from Python. The dup2 copies lack the flag, so
    // Python keeps its two.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      dup2(ends[1], 0);
      dup2(ends[1], 1);
      execlp("python3", "python3", "-c",
             (std::string("import os\n") + script).c_str(),
             static_cast<char *>(nullptr));
      _exit(127);
    }
    // Without this copy closed, recv would wait forever after Python had died, instead of
    // reporting the end.
    close(ends[1]);
    socket_ = child_ > 0 ? ends[0] : (close(ends[0]), -1);
  }
  ~WavReader() {
    // Closing comes before waiting: the end of input is what makes the script exit, so waiting
    // first would never return.
    if (socket_ >= 0) close(socket_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }

  // Answers one question at a time, each read to its end before the next is sent. Trouble with
  // Python comes back as text in place of an answer, so it shows up in the test's comparison.
  std::string ask(const std::string &path) {
    if (socket_ < 0) return "python3 could not be started";
    const std::string question = path + '\0';
    for (size_t sent = 0; sent < question.size();) {
      // MSG_NOSIGNAL turns a dead Python into an error here rather than a SIGPIPE that would end
      // the test program.
      const ssize_t n = send(socket_, question.data() + sent,
                             question.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "python3 stopped: " + std::string(strerror(errno));
      sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "python3 stopped before it answered";
      answer.append(buffer, static_cast<size_t>(n));
      // Python writes nothing more until the next question, so the closing NUL is the last byte
      // received.
      if (answer.back() == '\0') break;
    }
    answer.pop_back();
    return answer;
  }

 private:
  pid_t child_ = -1;
  int socket_ = -1;
};

}  // namespace

// The first call starts Python, which then serves later calls until the program ends. A file its
// wave module rejects yields a text starting with "unreadable: ".
std::string wav_as_python_reads(const std::string &path) {
  static WavReader reader;
  return reader.ask(path);
}

namespace {

// Walks a bank of count entries laid out back to back, comparing each with
// the sound expected of it, when there is one.
std::string layout_difference(size_t count, const Bytes &bank,
                              const std::vector<Sound> *expected) {
  if (bank.size() < 2)
    return "bank of " + std::to_string(bank.size()) + " bytes has no count";
  // The count is stored signed, so an expected count above 32767 can never match.
  const auto stored_count = static_cast<int16_t>(le16_at(bank, 0));
  if (stored_count != static_cast<int64_t>(count))
    return "count: expected " + std::to_string(count) + ", got " +
           std::to_string(stored_count);
  const size_t directory_end = 2 + 16 * count;
  if (bank.size() < directory_end)
    return "bank of " + std::to_string(bank.size()) +
           " bytes ends inside its directory";
  // Where the next sound has to start. Each length moves it on, so a gap or an overlap shows as a
  // wrong offset; 64 bits keep a huge stored length from wrapping the sum.
  uint64_t offset = directory_end;
  for (size_t i = 0; i < count; i++) {
    const size_t record = 2 + 16 * i;
    Bytes name = bank.substr(record, 8);
    // A name of 8 characters has no NUL; find then gives npos and the whole field is kept.
    name = name.substr(0, name.find('\0'));
    const std::string entry = "entry " + std::to_string(i) + " ";
    const Sound *sound = expected ? &(*expected)[i] : nullptr;
    if (sound && name != sound->name.substr(0, 8))
      return entry + "name: expected " + in_quotes(sound->name.substr(0, 8)) +
             ", got " + in_quotes(name);
    const std::string where = entry + in_quotes(name) + " ";
    const uint32_t entry_offset = le32_at(bank, record + 8);
    if (entry_offset != offset)
      return where + "offset: expected " + std::to_string(offset) + ", got " +
             std::to_string(entry_offset);
    const uint32_t length = le32_at(bank, record + 12);
    if (sound && length != sound->data.size())
      return where + "length: expected " + std::to_string(sound->data.size()) +
             ", got " + std::to_string(length);
    // Checked before the data is cut out, so a bad length is reported as such.
    if (offset + length > bank.size())
      return where + "data end past the bank's end: " +
             std::to_string(offset + length) + " > " +
             std::to_string(bank.size());
    if (sound) {
      const std::string data_difference =
          first_difference(sound->data, bank.substr(offset, length));
      if (!data_difference.empty()) return where + "data, " + data_difference;
    }
    offset += length;
  }
  // Catches bytes left over after the last sound.
  if (bank.size() != offset)
    return "bank size: expected " + std::to_string(offset) + ", got " +
           std::to_string(bank.size());
  return "";
}

}  // namespace

std::string bank_difference(const std::vector<Sound> &expected,
                            const Bytes &bank) {
  return layout_difference(expected.size(), bank, &expected);
}

// For banks whose sounds are not known in advance: count, offsets and sizes are checked, but names
// and data are not.
std::string bank_layout_difference(size_t count, const Bytes &bank) {
  return layout_difference(count, bank, nullptr);
}

// Undoes hex. Spaces and newlines are skipped wherever they stand, so "0aff" and "0a ff" give the
// same two bytes.
Bytes from_hex(const std::string &text) {
  Bytes bytes;
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd hex: " + text);
  return bytes;
}

// Captures standard output only; a command that wants its errors in the text adds 2>&1. A failing
// command does not throw: its exit status goes to status, if given, with -1 when the shell did not
// exit normally.
std::string shell(const std::string &command, int *status) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  const int raw = pclose(pipe);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

FatMount::FatMount(const std::string &path, bool inode_per_name)
    : path_(path) {
  // The image lies in a directory apart from the mount point, so mounting does not cover it.
  const std::string image = shell_quote(image_dir_ / "fat.img");
  int status = -1;
  // 16 MiB: FAT16, as mkfs.vfat picks for that size.
  std::string out =
      shell("PATH=$PATH:/usr/sbin:/sbin mkfs.vfat -C " + image + " 16384 2>&1",
            &status);
  if (status != 0) {
    error_ = "mkfs.vfat failed (Debian's dosfstools): " + out;
    return;
  }
  // FUSE numbers a file by the name it was reached by, so "Boom" and "BOOM"
  // would differ; use_ino takes fusefat's numbers, the file's first cluster,
  // which a new file gets only once written: no attributes are cached.
  out = shell(std::string("fusefat -o rw+,") +
                  (inode_per_name ? "" : "use_ino,") +
                  "attr_timeout=0,entry_timeout=0 " + image +
                  " " + shell_quote(path) + " 2>&1",
              &status);
  if (status != 0) {
    error_ = "fusefat failed (Debian's fusefat, and FUSE): " + out;
    return;
  }
  // An exit status of 0 is not taken as proof. A mounted file system has a device number different
  // from its parent directory's, so equal numbers mean that nothing was mounted.
  struct stat inside, outside;
  if (stat(path.c_str(), &inside) != 0 ||
      stat((path + "/..").c_str(), &outside) != 0 ||
      inside.st_dev == outside.st_dev)
    error_ = "fusefat mounted nothing on " + path;
}

// Tries each unmounting command until one works. This body runs before the members are destroyed,
// so the image still exists while it is being unmounted.
FatMount::~FatMount() {
  if (!mounted()) return;
  const std::string path = shell_quote(path_);
  shell("{ fusermount -u " + path + " || fusermount3 -u " + path +
        " || umount " + path + "; } >/dev/null 2>&1");
}

}  // namespace sndbank_test
