#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace sndbank_test {

Bytes le16(uint16_t value) {
  return Bytes{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

Bytes le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value)) +
         le16(static_cast<uint16_t>(value >> 16));
}

Bytes raw_bank(int16_t count, const std::vector<RawEntry> &entries,
               const Bytes &tail) {
  Bytes bank = le16(static_cast<uint16_t>(count));
  for (const RawEntry &entry : entries) {
    Bytes name = entry.name.substr(0, 8);
    name.resize(8, '\0');
    bank += name + le32(static_cast<uint32_t>(entry.offset)) +
            le32(static_cast<uint32_t>(entry.length));
  }
  return bank + tail;
}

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
  const uint32_t block_align = static_cast<uint32_t>(channels * bits / 8);
  const auto size = static_cast<uint32_t>(data.size());
  return "RIFF" + le32(size + 36) + "WAVE" + "fmt " + le32(16) + le16(1) +
         le16(static_cast<uint16_t>(channels)) +
         le32(static_cast<uint32_t>(rate)) +
         le32(static_cast<uint32_t>(rate) * block_align) +
         le16(static_cast<uint16_t>(block_align)) +
         le16(static_cast<uint16_t>(bits)) + "data" + le32(size) + data;
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "sndbank-test-XXXXXX");
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Tests that run the tool as nobody need to reach and use the directory.
  fs::permissions(path_, fs::perms::all);
}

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
  return fs::exists(fs::symlink_status(*this / name, ignored));
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TmpfsMount::TmpfsMount(const std::string &path, size_t size_bytes)
    : path_(path) {
  const std::string options =
      "size=" + std::to_string(size_bytes) + ",mode=0777";
  if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0)
    error_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  if (mounted()) umount2(path_.c_str(), MNT_DETACH);
}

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
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *targets[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else {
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
      result.status = 128 + std::atoi(line.c_str() + signal_line.size());
    }
    if (!line.empty()) last = line;
  }
  result.max_rss_kib = std::atol(last.c_str());
}

}  // namespace

RunResult run_sndbank(const std::vector<std::string> &args,
                      const std::string &dir, const RunOptions &options) {
  // The tool runs under GNU time, which measures it alone: the rusage of a
  // child forked from here would also count this test's memory, which the
  // child holds until it execs.
  std::string report_path =
      (fs::temp_directory_path() / "sndbank-rss-XXXXXX").string();
  const int report = mkstemp(&report_path[0]);
  if (report < 0) throw std::runtime_error("mkstemp failed");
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
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    if (options.as_nobody && (setgroups(0, nullptr) != 0 ||
                              setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    std::vector<const char *> argv = {
        "/usr/bin/time", "-f", "%M", "-o", report_path.c_str(), SNDBANK_PATH};
    for (const std::string &arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char **>(argv.data()));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(options.timeout_seconds);
  if (!drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline))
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
    result.status = WEXITSTATUS(status);
    read_time_report(report_path, result);
  }
  unlink(report_path.c_str());
  return result;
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

}  // namespace sndbank_test
