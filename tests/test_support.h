// Shared helpers for the tests: byte builders for banks and WAV files,
// scratch directories, and a runner for the built tool.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sndbank_test {

using Bytes = std::string;  // raw file contents

// A bank entry as the test wants it on disk.
struct RawEntry {
  Bytes name;  // up to 8 bytes; shorter names are NUL-padded
  int32_t offset;
  int32_t length;
};

// A bank of the given count, directory records and trailing bytes, exactly
// as given: nothing is checked, so damaged banks are easy to build.
Bytes raw_bank(int16_t count, const std::vector<RawEntry> &entries,
               const Bytes &tail = "");

struct Sound {
  Bytes name;
  Bytes data;  // signed bank bytes
};
// A well-formed bank: the sounds' data back to back after the directory.
Bytes make_bank(const std::vector<Sound> &sounds);

// A canonical 44-byte-header PCM WAV file around data as given.
Bytes make_wav(int bits, int channels, int rate, const Bytes &data);

// The WAV file export writes for an entry's (signed) bank bytes.
Bytes exported_wav(const Bytes &bank_data);

Bytes le16(uint16_t value);
Bytes le32(uint32_t value);

// Files by their paths in a directory, with their contents: what a test
// puts there, or what the directory must hold.
using Files = std::map<std::string, Bytes>;

// Stand-ins for directory entries that are no regular file.
extern const Bytes A_DIRECTORY;
extern const Bytes A_LINK_TO_A_DEVICE;  // harmless_device(), below
extern const Bytes A_SPECIAL_FILE;      // any other: a FIFO, a device

// Writes each file under dir, making the folders its path asks for; a
// directory or a link to a device where a stand-in says so.
void put_files(const std::string &dir, const Files &files);

// Every entry under dir, by its path from there: a regular file (or a link
// to one) with its contents, a directory as A_DIRECTORY, with what it holds
// as entries of their own, and anything else as its stand-in, never opened.
Files files_in(const std::string &dir);

// Empty when the two are equal; otherwise the first path that is missing,
// extra or different, for a failure message.
std::string files_difference(const Files &expected, const Files &actual);

// Expects dir to hold exactly these files (as files_in sees them).
void expect_files(const std::string &dir, const Files &expected);

// files with more added, or put in place of those of the same name.
Files with(Files files, const Files &more);

// A directory that exists for one test and is removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const;

  void write(const std::string &name, const Bytes &contents) const;
  Bytes read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // Names of the directory's entries, sorted.
  std::vector<std::string> files() const;

 private:
  std::string path_;
};

// A small tmpfs mounted over an existing directory for one test, so that a
// full disk is real, and unmounted afterwards. Mounting needs root: a test
// checks mounted() and skips with error() otherwise.
class TmpfsMount {
 public:
  TmpfsMount(const std::string &path, size_t size_bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount &) = delete;
  TmpfsMount &operator=(const TmpfsMount &) = delete;

  bool mounted() const { return error_.empty(); }
  const std::string &error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// A FAT file system, as a USB stick holds it, mounted over an existing
// directory for one test through FUSE (Debian's fusefat, from an image of
// its own) and unmounted afterwards: names that differ only in the case of
// their ASCII letters reach one file, and names outside ASCII are refused.
// It needs FUSE, which a container may lack: a test checks mounted() and
// skips with error() otherwise.
class FatMount {
 public:
  // inode_per_name: without fusefat's own numbers, so that FUSE numbers a
  // file by the name it was reached by, and "Boom" and "boom" have inodes
  // of their own, as some FAT drivers give them.
  explicit FatMount(const std::string &path, bool inode_per_name = false);
  ~FatMount();
  FatMount(const FatMount &) = delete;
  FatMount &operator=(const FatMount &) = delete;

  bool mounted() const { return error_.empty(); }
  const std::string &error() const { return error_; }

 private:
  std::string path_;
  ScratchDir image_dir_;  // outside the mount, removed after it
  std::string error_;
};

// A character device for a test to link an output to. A faulty run as root
// could replace the device a link names, so for root it is a node of
// /dev/null's numbers in a directory of the test program's own; for anyone
// else it is /dev/null, which they cannot replace.
const std::string &harmless_device();

// Writes the file until the filesystem holding it has no room left.
void fill_disk(const std::string &path);

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &contents);

struct RunOptions {
  bool as_nobody = false;             // run as uid/gid 65534, as setpriv would
  std::vector<unsigned> groups = {};  // nobody's supplementary groups
  int timeout_seconds = 60;
  std::vector<std::string> environment = {};  // extra "NAME=value" settings
  long address_space_mib = 0;  // a limit on the tool's memory, when not 0
  long file_size_kib = 0;      // a limit on the files it writes, when not 0
  std::vector<int> closed_descriptors = {};  // of 0, 1 and 2: closed for
                                             // the tool, as by `<&- >&-`
  int interrupt_signal = 0;    // sent to the tool after interrupt_after_ms,
  int interrupt_after_ms = 0;  // unless it has ended by then
  bool without_proc = false;   // /proc hidden from the tool (root only)
};

// Options for a run that is ended after seconds: a hang guard.
RunOptions with_timeout(int seconds);

struct RunResult {
  int status = -1;        // exit status, or 128 + signal when killed
  bool signaled = false;  // ended by a signal (a crash or the timeout)
  std::string out;        // everything written to stdout
  std::string err;        // everything written to stderr
  long max_rss_kib = 0;   // the tool's peak resident memory
};

// Runs the built sndbank in dir with DISPLAY unset, under /usr/bin/time
// (which measures its memory).
RunResult run_sndbank(const std::vector<std::string> &args,
                      const std::string &dir, const RunOptions &options = {});

// Whether runs as nobody can be made: they need root, and a copy of the tool
// that nobody can reach, as the build may lie in a folder that only its
// owner can (a clone in /root). Otherwise why says why, for the test to skip
// with.
bool nobody_can_run_tool(std::string &why);

// Imports sound.wav, the one name of a list (list.txt, written here), into
// bank 1 in dir.
RunResult import_sound(const ScratchDir &dir);

// The data of the only entry of bank 1 (SOUND1.SND) in dir.
Bytes only_sound(const ScratchDir &dir);

// The signal-to-noise ratio of ours against the reference, in dB, over the
// samples both have, each a signed bank byte.
double snr_db(const Bytes &reference, const Bytes &ours);

// "00 7f 80", for readable failure messages.
std::string hex(const Bytes &bytes);
// The reverse: bytes from hex digits, spaces and newlines ignored.
Bytes from_hex(const std::string &text);

// Empty when the two are equal; otherwise where they first differ, with
// both values, for a failure message.
std::string first_difference(const Bytes &expected, const Bytes &actual);

// What Python's wave module reads from a WAV file, as
// "channels 1, width 1, rate 22050, frames 3, data 80 ff 00" (width in
// bytes, data as stored), or "unreadable: " and Python's complaint.
std::string wav_as_python_reads(const std::string &path);

// "" when bank holds exactly these sounds in this order, laid out back to
// back after the directory (entry 0 at 2 + 16 * count, each next offset the
// previous offset plus the previous length, nothing after the last data);
// otherwise the first difference with both values. Names are compared as
// stored: up to the first NUL, at most 8 characters.
std::string bank_difference(const std::vector<Sound> &expected,
                            const Bytes &bank);

// The same for a bank of count entries whose names and data are not known:
// "" when it is laid out as import lays a bank out.
std::string bank_layout_difference(size_t count, const Bytes &bank);

// Runs a shell command and returns its standard output; status via *status.
std::string shell(const std::string &command, int *status = nullptr);

}  // namespace sndbank_test
