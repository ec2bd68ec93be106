// Files that cannot be written or read: a disk that fills up (a real one, a
// small tmpfs), permissions that forbid, each run as an unprivileged user,
// special files and links where files are expected, closed standard streams
// and runs killed part way. Whatever fails is reported by name, nothing
// waits for ever, and nothing the user had is lost or left cut off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "test_support.h"

using namespace sndbank_test;
namespace fs = std::filesystem;

namespace {

constexpr size_t SMALL_DISK = 64 * 1024;  // 16 pages
constexpr uid_t NOBODY = 65534;

// Sample data for the tests: bytes that differ, so a misplaced byte shows.
Bytes ramp(size_t size) {
  Bytes bytes;
  for (size_t i = 0; i < size; i++) bytes += static_cast<char>(i * 7 + 1);
  return bytes;
}

uint32_t le32_at(const Bytes &bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// WAV files whose header sizes do not match their length: cut off, or
// holding something else after all.
std::vector<std::string> unwhole_wavs(const ScratchDir &dir) {
  std::vector<std::string> unwhole;
  for (const std::string &name : dir.files()) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") continue;
    const Bytes wav = dir.read(name);
    if (wav.size() < 44 || le32_at(wav, 4) != wav.size() - 8 ||
        le32_at(wav, 40) != wav.size() - 44)
      unwhole.push_back(name);
  }
  return unwhole;
}

// The working directory is a 64 KiB tmpfs; what should take no room on it
// (banks, lists and WAV files that are read) stays outside.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_mount_.mounted())
      GTEST_SKIP() << "The full-disk tests mount a small tmpfs, which needs "
                      "root: "
                   << disk_mount_.error();
  }

  // The bank sound1.snd on the disk, as a link to a file outside it.
  void link_bank(const Bytes &bank) {
    outside_.write("sound1.snd", bank);
    ASSERT_EQ(symlink((outside_ / "sound1.snd").c_str(),
                      (disk_ / "sound1.snd").c_str()),
              0);
  }

  ScratchDir outside_;
  ScratchDir disk_;
  TmpfsMount disk_mount_{disk_.path(), SMALL_DISK};
};

// Once the disk is full, the bank stops there, with one message: the other
// entries would only fail too, each a window to click on Windows.
TEST_F(FullDisk, ExportStopsTheBankWhereTheDiskIsFull) {
  // 5 pages each for the first two WAVs; the third needs 10 of the 6 left.
  // Once its partial file is gone, the list fits.
  const Bytes first = ramp(20000), second = ramp(20000), third = ramp(40000),
              fourth = ramp(100);
  link_bank(make_bank({{"first", first},
                       {"second", second},
                       {"third", third},
                       {"fourth", fourth}}));
  const Bytes bank = outside_.read("sound1.snd");

  const RunResult run = run_sndbank({"-e", "1"}, disk_.path());
  EXPECT_EQ(run.out,
            "Could not write third.wav: the disk is full\n"
            "The disk is full: export of sound1.snd stopped after 2 of 4 "
            "entries\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(unwhole_wavs(disk_), std::vector<std::string>{});
  expect_files(disk_.path(),
               {{"sound1.snd", bank},
                {"sound1.snd.txt", "first\nsecond\nthird\nfourth\n"},
                {"first.wav", exported_wav(first)},
                {"second.wav", exported_wav(second)}});
}

TEST_F(FullDisk, ExportOntoAFullDiskRemovesWhatItCouldNotWrite) {
  // Both files are created, but their buffered bytes fail on the close.
  link_bank(make_bank({{"boom", Bytes("\x00\x7f\x80", 3)}}));
  const Bytes bank = outside_.read("sound1.snd");
  fill_disk(disk_ / "filler");
  const Bytes filler = disk_.read("filler");

  const RunResult run = run_sndbank({"-e", "1"}, disk_.path());
  EXPECT_EQ(run.out,
            "Could not write boom.wav: the disk is full\n"
            "Could not write sound1.snd.txt: the disk is full\n");
  EXPECT_EQ(run.status, 1);
  expect_files(disk_.path(), {{"sound1.snd", bank}, {"filler", filler}});
}

// Unmounts a FUSE mount when the test ends, however it ends.
struct FuseUnmount {
  std::string path;
  ~FuseUnmount() { shell("fusermount -u '" + path + "' >/dev/null 2>&1"); }
};

// A disk that fails part way through a bank: the first failed read stops
// the bank with one message, not one for each entry left. The bank lies on
// a FAT image whose cluster chain is cut after its third 2 KiB cluster,
// mounted read-only by fusefat with no page cache, so that a read past
// 6 KiB fails as a bad disk's does.
TEST(FailingDisk, ExportStopsTheBankAtTheFirstFailedRead) {
  ScratchDir image_dir, mount_point, work;
  const std::string image = image_dir / "fat.img", mount = mount_point.path();
  const Bytes bank = make_bank(
      {{"aaa", ramp(4000)}, {"bbb", ramp(4000)}, {"ccc", ramp(4000)}});
  int status = -1;
  shell("PATH=$PATH:/usr/sbin:/sbin mkfs.vfat -C '" + image +
            "' 16384 >/dev/null 2>&1",
        &status);
  if (status != 0) GTEST_SKIP() << "mkfs.vfat failed (Debian's dosfstools)";
  {
    shell("fusefat -o rw+ '" + image + "' '" + mount + "' >/dev/null 2>&1",
          &status);
    if (status != 0) GTEST_SKIP() << "fusefat failed (Debian's fusefat, FUSE)";
    FuseUnmount unmount{mount};
    write_file(mount + "/sound1.snd", bank);
  }
  // The file has clusters 2 onwards, in both FATs; the third's link to the
  // fourth becomes "bad cluster".
  Bytes disk = read_file(image);
  const auto le16_at = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(disk[at]) |
                               static_cast<unsigned char>(disk[at + 1]) << 8);
  };
  // The boot sector: bytes per sector, reserved sectors, FATs, FAT sectors.
  const size_t sector = le16_at(11), fat_start = sector * le16_at(14),
               fat_size = sector * le16_at(22);
  for (size_t copy = 0; copy < static_cast<unsigned char>(disk[16]); copy++)
    disk.replace(fat_start + copy * fat_size + 2 * 4, 2, "\xf7\xff");
  write_file(image, disk);
  shell(
      "fusefat -o ro,direct_io '" + image + "' '" + mount + "' >/dev/null 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  FuseUnmount unmount{mount};
  ASSERT_EQ(
      symlink((mount + "/sound1.snd").c_str(), (work / "sound1.snd").c_str()),
      0);

  const RunResult run = run_sndbank({"-e", "1"}, work.path());
  EXPECT_EQ(run.out, "Could not read sound1.snd\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(work.files(), (std::vector<std::string>{"aaa.wav", "sound1.snd",
                                                    "sound1.snd.txt"}));
  EXPECT_EQ(work.read("sound1.snd.txt"), "aaa\nbbb\nccc\n");
}

// A limit on file sizes (ulimit -f) fails a write as a full disk does, and
// is reported the same way, rather than ending the run unseen.
TEST(FileSizeLimit, AWriteOverTheLimitIsReported) {
  const Bytes small = ramp(100), big = ramp(40000);
  const Bytes bank = make_bank({{"small", small}, {"big", big}});
  ScratchDir dir;
  dir.write("sound1.snd", bank);
  RunOptions options;
  options.file_size_kib = 20;
  RunResult run = run_sndbank({"-e", "1"}, dir.path(), options);
  EXPECT_EQ(run.out, "Could not write big.wav: File too large\n");
  EXPECT_EQ(run.status, 1);
  expect_files(dir.path(), {{"sound1.snd", bank},
                            {"sound1.snd.txt", "small\nbig\n"},
                            {"small.wav", exported_wav(small)}});

  // The import's bank outgrows the limit: the old one stays.
  dir.write("big.wav", exported_wav(big));
  dir.write("SOUND1.SND", "old");
  run = run_sndbank({"-i", "1", "sound1.snd.txt"}, dir.path(), options);
  EXPECT_EQ(run.out, "Could not write SOUND1.SND: File too large\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.read("SOUND1.SND"), "old");
  EXPECT_EQ(dir.files().size(), 5u) << "a file was left behind";
}

// A failed write leaves every name as it was: a link stays a link to its
// old file, and a file with other hard links keeps all of them.
TEST_F(FullDisk, ExportLeavesLinkedOutputsAsTheyWere) {
  link_bank(make_bank({{"boom", ramp(10)}, {"bang", ramp(20)}}));
  const Bytes bank = outside_.read("sound1.snd");
  const Bytes old_boom = exported_wav("old boom"),
              old_bang = exported_wav("old bang"), old_list = "old\n";
  disk_.write("boom-target.wav", old_boom);
  ASSERT_EQ(symlink("boom-target.wav", (disk_ / "boom.wav").c_str()), 0);
  disk_.write("bang.wav", old_bang);
  ASSERT_EQ(link((disk_ / "bang.wav").c_str(), (disk_ / "bang2.wav").c_str()),
            0);
  disk_.write("sound1.snd.txt", old_list);
  ASSERT_EQ(
      link((disk_ / "sound1.snd.txt").c_str(), (disk_ / "list2.txt").c_str()),
      0);
  fill_disk(disk_ / "filler");
  const Bytes filler = disk_.read("filler");

  const RunResult run = run_sndbank({"-e", "1"}, disk_.path());
  EXPECT_EQ(run.out,
            "Could not write boom.wav: the disk is full\n"
            "The disk is full: export of sound1.snd stopped after 0 of 2 "
            "entries\n"
            "Could not write sound1.snd.txt: the disk is full\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(disk_ / "boom.wav"));
  expect_files(disk_.path(), {{"sound1.snd", bank},
                              {"filler", filler},
                              {"boom.wav", old_boom},
                              {"boom-target.wav", old_boom},
                              {"bang.wav", old_bang},
                              {"bang2.wav", old_bang},
                              {"sound1.snd.txt", old_list},
                              {"list2.txt", old_list}});
}

TEST_F(FullDisk, ImportLeavesTheOldBankAsItWas) {
  struct Case {
    const char *label;
    size_t wav_size;  // sample points of the one WAV listed
    bool fill_first;  // fill the disk before the run
  };
  const Case cases[] = {
      // The new bank's data fail in a write...
      {"a bank larger than the room left", 80000, false},
      // ...or, all buffered, in the flush at the end.
      {"a disk already full", 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string &name : disk_.files())
      std::remove((disk_ / name).c_str());
    const Bytes old_bank = make_bank({{"old", ramp(1000)}});
    disk_.write("SOUND1.SND", old_bank);
    outside_.write("big.wav", make_wav(8, 1, 22050, ramp(c.wav_size)));
    outside_.write("list.txt", outside_ / "big\n");
    Files before = {{"SOUND1.SND", old_bank}};
    if (c.fill_first) {
      fill_disk(disk_ / "filler");
      before["filler"] = disk_.read("filler");
    }

    const RunResult run =
        run_sndbank({"-i", "1", outside_ / "list.txt"}, disk_.path());
    EXPECT_EQ(run.out, "Could not write SOUND1.SND: the disk is full\n");
    EXPECT_EQ(run.status, 1);
    // No temporary file either.
    expect_files(disk_.path(), before);
  }
}

// Each case: the files of a directory, the modes some get ("." is the
// directory itself) and those that nobody owns, a run as nobody, and the
// files the run adds or changes; every other file stays as it was.
struct PermissionCase {
  const char *label;
  Files files;
  std::map<std::string, mode_t> modes;
  std::vector<std::string> owned_by_nobody;
  std::vector<std::string> args;
  int status;
  std::string out;
  Files written;
};

void set_mode(const std::string &path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(Permissions, AsAnUnprivilegedUser) {
  std::string why;
  if (!nobody_can_run_tool(why)) GTEST_SKIP() << why;
  const Bytes boom_data("\x00\x7f\x80", 3);
  const Bytes bank = make_bank({{"boom", boom_data}});
  const Bytes boom_wav = exported_wav(boom_data);
  const Files to_export = {{"sound1.snd", bank}};
  const Files exported = {{"sound1.snd.txt", "boom\n"}, {"boom.wav", boom_wav}};
  const Files to_import = {{"list.txt", "boom\n"},
                           {"boom.wav", boom_wav},
                           {"SOUND1.SND", make_bank({{"old", ramp(10)}})}};
  const std::vector<std::string> export_one = {"-e", "1"};
  const std::vector<std::string> import_one = {"-i", "1", "list.txt"};

  const PermissionCase cases[] = {
      {"a read-only bank exports",
       to_export,
       {{"sound1.snd", 0444}},
       {},
       export_one,
       0,
       "",
       exported},
      {"an unreadable bank leaves the list of its name alone",
       with(to_export, {{"sound1.snd.txt", "mine\n"}}),
       {{"sound1.snd", 0}},
       {},
       export_one,
       1,
       "Couldn't open sound1.snd for input\n",
       {}},
      {"export in an unwritable directory",
       to_export,
       {{".", 0555}},
       {},
       export_one,
       1,
       "Could not open sound1.snd.txt for output: permission denied\n",
       {}},
      // Files that hold what export would write are not written at all.
      {"a read-only list that holds the bank's names",
       with(to_export, exported),
       {{"sound1.snd.txt", 0444}},
       {},
       export_one,
       0,
       "",
       {}},
      {"export in an unwritable directory that holds its files",
       with(to_export, exported),
       {{".", 0555}},
       {},
       export_one,
       0,
       "",
       {}},
      // A drop keeps what it cannot compare, and says why.
      {"a dropped bank's WAV file that may not be read",
       with(to_export, {{"boom.wav", "mine"}}),
       {{"boom.wav", 0}},
       {},
       {"sound1.snd"},
       1,
       "Could not read boom.wav: permission denied\n",
       {{"sound1.snd.txt", "boom\n"}}},
      {"a dropped bank's list that may not be read",
       with(to_export, {{"sound1.snd.txt", "mine\n"}}),
       {{"sound1.snd.txt", 0}},
       {},
       {"sound1.snd"},
       1,
       "Could not read sound1.snd.txt: permission denied\n",
       {{"boom.wav", boom_wav}}},
      {"a WAV that may not be replaced",
       {{"sound1.snd", make_bank({{"boom", boom_data}, {"bang", boom_data}})},
        {"boom.wav", make_wav(8, 1, 22050, "old data")}},
       {{"boom.wav", 0444}},
       {},
       export_one,
       1,
       "Could not open boom.wav for output: it is read-only\n",
       {{"sound1.snd.txt", "boom\nbang\n"}, {"bang.wav", boom_wav}}},
      {"a read-only list imports",
       {{"list.txt", "boom\n"}, {"boom.wav", boom_wav}},
       {{"list.txt", 0444}},
       {},
       import_one,
       0,
       "",
       {{"SOUND1.SND", bank}}},
      {"an unreadable list",
       to_import,
       {{"list.txt", 0}},
       {},
       import_one,
       1,
       "Could not open list.txt for input\n",
       {}},
      {"an unreadable WAV",
       to_import,
       {{"boom.wav", 0}},
       {},
       import_one,
       1,
       "Couldn't open boom.wav for input: permission denied\n",
       {}},
      // The bank itself may be written: the directory is what forbids.
      {"import in an unwritable directory",
       to_import,
       {{"SOUND1.SND", 0666}, {".", 0555}},
       {},
       import_one,
       1,
       "Could not open SOUND1.SND for output: permission denied\n",
       {}},
      // The bank's own trouble is reported only once every sound has been
      // read, and not at all when a sound already failed.
      {"import of a missing WAV in an unwritable directory",
       with(to_import, {{"list.txt", "boom\nlost\n"}}),
       {{".", 0555}},
       {},
       import_one,
       1,
       "Couldn't open lost.wav for input: no such file, nor a .flac, .ogg, "
       ".oga, .opus, .mp3, .aiff or .aif file of that name\n",
       {}},
      // Only a missing file is "no such file": a folder that cannot be
      // searched gives the system's reason.
      {"a sound in a folder that cannot be searched",
       {{"list.txt", "locked/boom\n"},
        {"locked", A_DIRECTORY},
        {"locked/boom.wav", boom_wav}},
       {{"locked", 0}},
       {},
       import_one,
       1,
       "Couldn't open locked/boom.wav for input: permission denied\n",
       {}},
      {"a read-only bank of the user's own, on import",
       to_import,
       {{"SOUND1.SND", 0444}},
       {"SOUND1.SND"},
       import_one,
       1,
       "Could not open SOUND1.SND for output: it is read-only\n",
       {}},
  };
  for (const PermissionCase &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), c.files);
    for (const std::string &name : c.owned_by_nobody)
      ASSERT_EQ(chown((dir / name).c_str(), NOBODY, NOBODY), 0);
    for (const auto &[name, mode] : c.modes)
      set_mode(name == "." ? dir.path() : dir / name, mode);
    RunOptions as_nobody;
    as_nobody.as_nobody = true;
    const RunResult run = run_sndbank(c.args, dir.path(), as_nobody);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    set_mode(dir.path(), 0777);
    expect_files(dir.path(), with(c.files, c.written));
  }
}

// A drop names its files by absolute paths: they are done even where the
// folder the run starts in cannot be searched, or is gone. A relative one
// then gets the reason.
TEST(Drops, AbsolutePathsNeedNoStartingFolder) {
  const Bytes bank = make_bank({{"boom", ramp(3)}});
  const Files exported = {{"sound1.snd", bank},
                          {"sound1.snd.txt", "boom\n"},
                          {"boom.wav", exported_wav(ramp(3))}};
  {
    SCOPED_TRACE("a starting folder that cannot be searched");
    std::string why;
    if (!nobody_can_run_tool(why)) GTEST_SKIP() << why;
    ScratchDir start, files;
    files.write("sound1.snd", bank);
    set_mode(start.path(), 0);
    RunOptions as_nobody;
    as_nobody.as_nobody = true;
    const RunResult run = run_sndbank({files / "sound1.snd", "sound2.snd"},
                                      start.path(), as_nobody);
    EXPECT_EQ(run.out,
              "Couldn't open sound2.snd for input: permission denied\n");
    EXPECT_EQ(run.status, 1);
    expect_files(files.path(), exported);
  }
  {
    SCOPED_TRACE("a starting folder that is gone");
    ScratchDir start, files;
    files.write("sound1.snd", bank);
    int status = -1;
    const std::string out =
        shell("cd '" + start.path() + "' && mkdir gone && cd gone && rmdir " +
                  "../gone && env -u DISPLAY '" + SNDBANK_PATH + "' '" +
                  (files / "sound1.snd") + "' sound2.snd",
              &status);
    EXPECT_EQ(out, "Couldn't open sound2.snd for input\n");
    EXPECT_EQ(status, 1);
    expect_files(files.path(), exported);
  }
}

// --- Special files and links ---

// How a directory entry looks, found without opening it: opening a FIFO
// would wait, and reading a device may never end.
std::string kind_of(const std::string &path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "nothing";
  if (S_ISLNK(status.st_mode))
    return "a link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISCHR(status.st_mode))
    return "device " + std::to_string(major(status.st_rdev)) + ":" +
           std::to_string(minor(status.st_rdev));
  if (S_ISDIR(status.st_mode)) return "a directory";
  return "a file of " + std::to_string(status.st_size) + " bytes";
}

enum class Special { kFifo, kLinkToDevice, kDeviceNode };

// Puts a special file of that kind at path; false when the system does not
// let this user make it.
bool make_special(const std::string &path, Special kind) {
  switch (kind) {
    case Special::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case Special::kLinkToDevice:
      return symlink(harmless_device().c_str(), path.c_str()) == 0;
    case Special::kDeviceNode:  // a second /dev/null
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  }
  return false;
}

// Where a special file stands in for a bank, a list or a WAV file: it is
// refused at once, with the message for that file, and left as it was.
struct SpecialRole {
  const char *label;
  std::string name;  // the special file's
  std::vector<std::string> args;
  std::string out;
  Files written;  // the files the run writes
};

void expect_special_files_refused(Special kind) {
  const Bytes boom_data = ramp(10), bang_data = ramp(20), pop_data = ramp(30);
  const Files base = {
      {"sound1.snd", make_bank({{"boom", boom_data}, {"bang", bang_data}})},
      {"sound2.snd", make_bank({{"pop", pop_data}})},
      {"list.txt", "boom\nbang\n"},
      {"boom.wav", exported_wav(boom_data)},
      {"bang.wav", exported_wav(bang_data)}};
  std::string later_banks;  // -e goes on past a bank it may not wait on
  for (int bank = 3; bank <= 14; bank++)
    later_banks +=
        "Couldn't open sound" + std::to_string(bank) + ".snd for input\n";
  const SpecialRole roles[] = {
      {"the banks to export",
       "sound1.snd",
       {"-e"},
       "Couldn't open sound1.snd for input\n" + later_banks,
       {{"sound2.snd.txt", "pop\n"}, {"pop.wav", exported_wav(pop_data)}}},
      {"the list export writes",
       "sound1.snd.txt",
       {"-e", "1"},
       "Could not open sound1.snd.txt for output: it is no regular file\n",
       {}},
      {"a WAV file export writes",
       "boom.wav",
       {"-e", "1"},
       "Could not open boom.wav for output: it is no regular file\n",
       {{"sound1.snd.txt", "boom\nbang\n"}}},
      {"the bank import writes",
       "SOUND1.SND",
       {"-i", "1", "list.txt"},
       "Could not open SOUND1.SND for output: it is no regular file\n",
       {}},
  };
  for (const SpecialRole &role : roles) {
    SCOPED_TRACE(role.label);
    ScratchDir dir;
    Files expected = base;
    expected.erase(role.name);
    put_files(dir.path(), expected);
    ASSERT_TRUE(make_special(dir / role.name, kind)) << std::strerror(errno);
    const std::string special = kind_of(dir / role.name);

    const RunResult run = run_sndbank(role.args, dir.path(), with_timeout(10));
    ASSERT_FALSE(run.signaled) << "killed after 10 s: it waited";
    EXPECT_EQ(run.out, role.out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(kind_of(dir / role.name), special);
    EXPECT_EQ(kind_of(harmless_device()), "device 1:3");
    expected[role.name] =
        kind == Special::kLinkToDevice ? A_LINK_TO_A_DEVICE : A_SPECIAL_FILE;
    expect_files(dir.path(), with(expected, role.written));
  }
}

TEST(SpecialFiles, FifosAndLinksToDevicesAreRefusedAtOnce) {
  for (const Special kind : {Special::kFifo, Special::kLinkToDevice}) {
    SCOPED_TRACE(kind == Special::kFifo ? "a FIFO" : "a link to a device");
    expect_special_files_refused(kind);
  }
}

TEST(SpecialFiles, DeviceNodesAreRefusedAndKept) {
  ScratchDir probe;
  if (!make_special(probe / "device", Special::kDeviceNode))
    GTEST_SKIP() << "Making a device node needs root: " << std::strerror(errno);
  expect_special_files_refused(Special::kDeviceNode);
}

// A list that never ends, or whose writer never comes, is reported at once
// and in bounded memory; the old bank stays.
TEST(SpecialFiles, ListsThatNeverEndAreReported) {
  const struct {
    const char *label;
    std::function<void(const std::string &)> make_list;
    std::string out;
  } cases[] = {
      {"a FIFO with no writer",
       [](const std::string &path) {
         ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
       },
       "Could not read list.txt\n"},
      {"a link to /dev/zero: one endless line",
       [](const std::string &path) {
         ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
       },
       "Could not read list.txt\n"},
      {"a link to /dev/urandom: endless lines",
       [](const std::string &path) {
         ASSERT_EQ(symlink("/dev/urandom", path.c_str()), 0);
       },
       "list.txt lists more than 128 sounds\n"},
      {"a line longer than any file name",
       [](const std::string &path) {
         write_file(path, "boom\n" + std::string(100000, 'x') + "\n");
       },
       "Could not read list.txt\n"},
  };
  const Bytes old_bank = make_bank({{"old", ramp(10)}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("SOUND1.SND", old_bank);
    dir.write("boom.wav", exported_wav(ramp(5)));
    c.make_list(dir / "list.txt");
    const RunResult run =
        run_sndbank({"-i", "1", "list.txt"}, dir.path(), with_timeout(10));
    ASSERT_FALSE(run.signaled) << "killed after 10 s: it waited";
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "KiB at the peak";
    EXPECT_EQ(first_difference(old_bank, dir.read("SOUND1.SND")), "");
    EXPECT_EQ(dir.files(),
              (std::vector<std::string>{"SOUND1.SND", "boom.wav", "list.txt"}));
  }
}

// A list from a pipe that something writes to is read, even when its
// writer is slow to write. A pipe or device that ends without a line is a
// writer that failed or found nothing: it is refused, and the old bank
// stays. (An empty regular file is an empty bank.)
TEST(SpecialFiles, AListFromAPipeIsReadIfItGivesALine) {
  const struct {
    const char *command;  // sndbank runs the tool
    std::string out;      // empty when the bank is written
  } cases[] = {
      {"printf 'boom\\n' | sndbank -i 1 /dev/stdin", ""},
      {"(sleep 0.3; printf 'boom\\n') | sndbank -i 1 /dev/stdin", ""},
      {"(sleep 0.3) | sndbank -i 1 /dev/stdin", "Could not read /dev/stdin\n"},
      // No WAV file found, so no name, whether the writer is still there
      // when the list is opened or has ended already.
      {"(sleep 0.3; find . -name '*.nomatch') | sed 's/\\.wav$//' | "
       "sndbank -i 1 /dev/stdin",
       "Could not read /dev/stdin\n"},
      {"find . -name '*.nomatch' | sed 's/\\.wav$//' | sndbank -i 1 /dev/stdin",
       "Could not read /dev/stdin\n"},
      {"sndbank -i 1 /dev/null", "Could not read /dev/null\n"},
      // The tool opens the null device on a closed standard input.
      {"sndbank -i 1 /dev/stdin <&-", "Could not read /dev/stdin\n"},
  };
  const Bytes old_bank = make_bank({{"old", ramp(10)}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    ScratchDir dir;
    dir.write("boom.wav", exported_wav(ramp(5)));
    dir.write("SOUND1.SND", old_bank);
    int status = -1;
    const std::string out =
        shell("cd '" + dir.path() + "' && sndbank() { env -u DISPLAY '" +
                  SNDBANK_PATH + "' \"$@\"; } && " + c.command,
              &status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(status, c.out.empty() ? 0 : 1);
    if (c.out.empty())
      EXPECT_EQ(bank_difference({{"boom", ramp(5)}}, dir.read("SOUND1.SND")),
                "");
    else
      EXPECT_EQ(first_difference(old_bank, dir.read("SOUND1.SND")), "");
    EXPECT_EQ(dir.files(),
              (std::vector<std::string>{"SOUND1.SND", "boom.wav"}));
  }
}

// An output that is a link is written where the link points, a dangling
// link included, as writing the file in place would; the link stays.
TEST(Links, AnOutputThatIsALinkIsWrittenWhereItPoints) {
  const Bytes boom_data = ramp(10);
  const Bytes bank = make_bank({{"boom", boom_data}});
  const struct {
    const char *label;
    std::string link;
    std::string destination;  // inside the directory "real"
    bool destination_exists;
    std::vector<std::string> args;
    Bytes written;
  } cases[] = {
      {"a WAV file",
       "boom.wav",
       "boom.wav",
       true,
       {"-e", "1"},
       exported_wav(boom_data)},
      {"a dangling WAV file",
       "boom.wav",
       "new.wav",
       false,
       {"-e", "1"},
       exported_wav(boom_data)},
      {"a dangling list",
       "sound1.snd.txt",
       "list",
       false,
       {"-e", "1"},
       "boom\n"},
      {"a dangling bank",
       "SOUND1.SND",
       "bank",
       false,
       {"-i", "1", "list.txt"},
       bank},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    fs::create_directory(dir / "real");
    dir.write("sound1.snd", bank);
    dir.write("list.txt", "boom\n");
    if (c.link != "boom.wav") dir.write("boom.wav", exported_wav(boom_data));
    if (c.destination_exists) dir.write("real/" + c.destination, "old");
    fs::create_symlink("real/" + c.destination, dir / c.link);

    const RunResult run = run_sndbank(c.args, dir.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(kind_of(dir / c.link), "a link to real/" + c.destination);
    EXPECT_EQ(first_difference(c.written, dir.read("real/" + c.destination)),
              "");
    std::vector<std::string> in_real;  // no temporary file either
    for (const auto &entry : fs::directory_iterator(dir / "real"))
      in_real.push_back(entry.path().filename());
    EXPECT_EQ(in_real, std::vector<std::string>{c.destination});
  }
}

constexpr uid_t OTHER_USER = 1003;  // neither root nor nobody

// Turns fs.protected_symlinks on for one test and puts back what it was.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    try {
      saved_ = read_file(PATH);
      write_file(PATH, "1\n");
    } catch (const std::exception &error) {
      error_ = error.what();
    }
  }
  ~ProtectedSymlinks() {
    if (!error_.empty()) return;
    try {
      write_file(PATH, saved_);
    } catch (const std::exception &error) {
      ADD_FAILURE() << "fs.protected_symlinks is left on: " << error.what();
    }
  }
  const std::string &error() const { return error_; }

 private:
  static constexpr const char *PATH = "/proc/sys/fs/protected_symlinks";
  std::string saved_;
  std::string error_;
};

// With fs.protected_symlinks on, the kernel follows a link in a sticky
// world-writable directory such as /tmp only for the link's owner or the
// directory's, so that `echo x > link` is refused there. The tool refuses
// the same links, touching nothing, and follows the ones the kernel does.
TEST(Links, ALinkTheKernelWouldNotFollowIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "Links of other users and fs.protected_symlinks need root";
  const ProtectedSymlinks protection;
  if (!protection.error().empty())
    GTEST_SKIP() << "fs.protected_symlinks cannot be set: "
                 << protection.error();
  std::string why;
  if (!nobody_can_run_tool(why)) GTEST_SKIP() << why;
  const Bytes boom_data = ramp(10);
  const Bytes bank = make_bank({{"boom", boom_data}});
  const Bytes old = "old contents";
  const struct {
    const char *label;
    std::string link;  // in the sticky directory, to "elsewhere/file"
    uid_t link_owner;
    bool as_nobody;
    bool file_exists;
    std::vector<std::string> args;
    std::string out;
    Bytes written;  // the file's new contents; none when it is refused
  } cases[] = {
      {"root exports through nobody's link",
       "boom.wav",
       NOBODY,
       false,
       true,
       {"-e", "1"},
       "Could not open boom.wav for output: permission denied\n",
       ""},
      {"root exports through nobody's dangling link",
       "boom.wav",
       NOBODY,
       false,
       false,
       {"-e", "1"},
       "Could not open boom.wav for output: permission denied\n",
       ""},
      {"nobody imports through another user's link",
       "SOUND1.SND",
       OTHER_USER,
       true,
       true,
       {"-i", "1", "list.txt"},
       "Could not open SOUND1.SND for output: permission denied\n",
       ""},
      {"nobody imports through a link of their own",
       "SOUND1.SND",
       NOBODY,
       true,
       true,
       {"-i", "1", "list.txt"},
       "",
       bank},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir sticky, elsewhere;
    set_mode(sticky.path(), 01777);
    sticky.write("sound1.snd", bank);
    sticky.write("list.txt", "boom\n");
    if (c.link != "boom.wav") sticky.write("boom.wav", exported_wav(boom_data));
    const std::string file = elsewhere / "file";
    if (c.file_exists) {
      write_file(file, old);
      ASSERT_EQ(chown(file.c_str(), NOBODY, NOBODY), 0);
    }
    const std::string link = sticky / c.link;
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    RunOptions options;
    options.as_nobody = c.as_nobody;

    const RunResult run = run_sndbank(c.args, sticky.path(), options);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.out.empty() ? 0 : 1);
    EXPECT_EQ(kind_of(link), "a link to " + file);
    if (!c.written.empty()) {
      EXPECT_EQ(first_difference(c.written, read_file(file)), "");
    } else if (c.file_exists) {
      EXPECT_EQ(first_difference(old, read_file(file)), "");
    }
    // Nothing new beside the file, not even a temporary one.
    EXPECT_EQ(elsewhere.files(), c.file_exists
                                     ? std::vector<std::string>{"file"}
                                     : std::vector<std::string>{});
  }
}

// --- Start-up ---

// With a standard stream closed, the first file the tool opens would take
// its descriptor, and messages meant for standard output would land in it
// once they outgrow stdout's buffer.
TEST(StartUp, ClosedStandardStreamsReceiveNoFile) {
  // A hundred renamed entries, a message each, and a repeated name, which
  // makes the status 1.
  std::vector<Sound> sounds;
  Files files;
  std::string list;
  for (int i = 0; i < 100; i++) {
    const std::string name = "a/" + std::to_string(i);
    sounds.push_back({name, ramp(i)});
    files["a%2F" + std::to_string(i) + ".wav"] = exported_wav(ramp(i));
    list += name + "\n";
  }
  sounds.push_back({"a/0", ramp(0)});
  files["sound1.snd"] = make_bank(sounds);
  files["sound1.snd.txt"] = list + "a/0\n";
  const std::vector<std::vector<int>> closed_sets = {
      {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int> &closed : closed_sets) {
    std::string label = "closed:";
    for (const int descriptor : closed)
      label += " " + std::to_string(descriptor);
    SCOPED_TRACE(label);
    ScratchDir dir;
    dir.write("sound1.snd", files["sound1.snd"]);
    RunOptions options;
    options.closed_descriptors = closed;
    const RunResult run = run_sndbank({"-e", "1"}, dir.path(), options);
    EXPECT_EQ(run.status, 1);
    expect_files(dir.path(), files);
  }
}

// --- Ownership ---

constexpr gid_t GROUP = 4242;  // any group; only its number matters

// An import of one sound over an old bank.
const Files OVER_AN_OLD_BANK = {{"list.txt", "boom\n"},
                                {"boom.wav", exported_wav(ramp(5))},
                                {"SOUND1.SND", make_bank({{"old", ramp(10)}})}};
constexpr gid_t NOBODY_GROUP = 65534;

// Import gives the new bank the old one's owner and group as far as the
// user may: root both, anyone else the group where they belong to it.
TEST(Ownership, ImportKeepsTheBanksOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "Giving files away needs root";
  std::string why;
  if (!nobody_can_run_tool(why)) GTEST_SKIP() << why;
  const struct {
    const char *label;
    uid_t old_owner;
    gid_t old_group;
    mode_t mode;
    bool as_nobody;
    std::vector<unsigned> groups;
    gid_t new_group;  // the owner is the old one or nobody, who ran it
  } cases[] = {
      {"root keeps both", NOBODY, GROUP, 0640, false, {}, GROUP},
      {"a member of the group keeps it", 0, GROUP, 0660, true, {GROUP}, GROUP},
      {"anyone else keeps the mode",
       NOBODY,
       GROUP,
       0644,
       true,
       {},
       NOBODY_GROUP},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), OVER_AN_OLD_BANK);
    ASSERT_EQ(chown((dir / "SOUND1.SND").c_str(), c.old_owner, c.old_group), 0);
    set_mode(dir / "SOUND1.SND", c.mode);
    RunOptions options;
    options.as_nobody = c.as_nobody;
    options.groups = c.groups;

    const RunResult run =
        run_sndbank({"-i", "1", "list.txt"}, dir.path(), options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    struct stat status;
    ASSERT_EQ(stat((dir / "SOUND1.SND").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.as_nobody ? NOBODY : c.old_owner);
    EXPECT_EQ(status.st_gid, c.new_group);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(bank_difference({{"boom", ramp(5)}}, dir.read("SOUND1.SND")), "");
  }
}

// A bank's ACL goes with it to the new bank, as its mode does: the mode
// alone would drop the entries of named users and groups. One the new file
// would take from its directory's default is not added.
TEST(Ownership, ImportKeepsTheBanksAcl) {
  if (shell("command -v setfacl").empty())
    GTEST_SKIP() << "setfacl is missing (Debian's acl package)";
  const struct {
    const char *label;
    std::string command;  // run in the directory, where SOUND1.SND is
  } cases[] = {
      {"an ACL of named users and groups",
       "setfacl -m u:1003:rw,g:4242:r SOUND1.SND"},
      {"no ACL, in a directory with a default ACL",
       "setfacl -d -m u:1003:rw ."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), OVER_AN_OLD_BANK);
    const std::string in_dir = "cd '" + dir.path() + "' && ";
    int status = -1;
    const std::string error = shell(in_dir + c.command + " 2>&1", &status);
    if (status != 0)
      GTEST_SKIP() << "The file system of " << dir.path()
                   << " has no ACLs: " << error;
    const std::string acl = shell(in_dir + "getfacl -c SOUND1.SND");

    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(shell(in_dir + "getfacl -c SOUND1.SND"), acl);
    EXPECT_EQ(bank_difference({{"boom", ramp(5)}}, dir.read("SOUND1.SND")), "");
  }
}

// The new bank is a new file: other hard links to the old one keep it,
// and the tool says so.
TEST(Ownership, OtherHardLinksKeepTheOldBankAndAreNamed) {
  ScratchDir dir;
  const Bytes old_bank = make_bank({{"old", ramp(10)}});
  dir.write("list.txt", "boom\n");
  dir.write("boom.wav", exported_wav(ramp(5)));
  dir.write("SOUND1.SND", old_bank);
  ASSERT_EQ(link((dir / "SOUND1.SND").c_str(), (dir / "copy.snd").c_str()), 0);
  const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
  EXPECT_EQ(run.out,
            "SOUND1.SND had other names (hard links), which keep the old "
            "bank\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bank_difference({{"boom", ramp(5)}}, dir.read("SOUND1.SND")), "");
  EXPECT_EQ(first_difference(old_bank, dir.read("copy.snd")), "");
}

// --- Interrupted runs ---

// Whether name is a temporary name beside one of names: the name, a dot
// and six hexadecimal digits.
bool is_temporary_name(const std::string &name, const Files &names) {
  const size_t dot = name.size() >= 7 ? name.size() - 7 : std::string::npos;
  return dot != std::string::npos && name[dot] == '.' &&
         names.count(name.substr(0, dot)) &&
         name.find_first_not_of("0123456789abcdef", dot + 1) ==
             std::string::npos;
}

struct KilledCase {
  const char *label;
  std::vector<std::string> args;
  Files before;       // every file, before each run
  Files after;        // every file a whole run changes
  bool without_proc;  // new files are then named from the start
};

// Runs killed at random points, by each of the signals that are caught
// and by SIGKILL, leave every file as it was or whole: the old list or the
// new, WAV files whose sizes match their headers, the old bank or the new.
// A caught signal also removes any temporary file; SIGKILL may leave one.
// Some runs are killed while the library starts, whose own handlers would
// then crash or write to standard error. Each kind of run is a case of its
// own, so that ctest runs them side by side.
const char *const KILLED_KINDS[] = {"export", "import", "export_without_proc",
                                    "import_without_proc"};

class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, EveryFileIsLeftAsItWasOrWhole) {
  std::vector<Sound> sounds, old_sounds;
  for (int i = 0; i < 24; i++) {
    const std::string name = "s" + std::to_string(10 + i);
    sounds.push_back({name, ramp(128 * 1024 + i)});
    old_sounds.push_back({name, ramp(1000 + i)});
  }
  Files old_export, new_export, import_files;
  std::string old_list, new_list;
  for (size_t i = 0; i < sounds.size(); i++) {
    new_list += sounds[i].name + "\n";
    old_list = old_sounds[i].name + "\n" + old_list;  // in another order
    new_export[sounds[i].name + ".wav"] = exported_wav(sounds[i].data);
    old_export[old_sounds[i].name + ".wav"] = exported_wav(old_sounds[i].data);
  }
  const Bytes bank = make_bank(sounds);
  old_export["sound1.snd"] = new_export["sound1.snd"] = bank;
  old_export["sound1.snd.txt"] = old_list;
  new_export["sound1.snd.txt"] = new_list;
  import_files = new_export;
  import_files["SOUND1.SND"] = make_bank(old_sounds);
  const Files new_bank = {{"SOUND1.SND", bank}};

  const KilledCase cases[] = {
      {"export", {"-e", "1"}, old_export, new_export, false},
      {"import", {"-i", "1", "sound1.snd.txt"}, import_files, new_bank, false},
      {"export without /proc", {"-e", "1"}, old_export, new_export, true},
      {"import without /proc",
       {"-i", "1", "sound1.snd.txt"},
       import_files,
       new_bank,
       true},
  };
  const KilledCase &c = cases[GetParam()];
  if (c.without_proc) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Runs without /proc are skipped: AddressSanitizer needs it";
#else
    if (geteuid() != 0)
      GTEST_SKIP() << "Runs without /proc are skipped: hiding it needs root";
#endif
  }

  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGKILL};
  std::mt19937 random(10 + GetParam());
  SCOPED_TRACE(c.label);
  ScratchDir dir;
  const auto prepare = [&] {
    for (const std::string &name : dir.files())
      std::remove((dir / name).c_str());
    for (const auto &[name, bytes] : c.before) dir.write(name, bytes);
  };
  // A whole run, to know how long one takes.
  prepare();
  RunOptions options;
  options.without_proc = c.without_proc;
  const auto start = std::chrono::steady_clock::now();
  const RunResult whole = run_sndbank(c.args, dir.path(), options);
  const auto run_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  ASSERT_EQ(whole.status, 0) << whole.out;
  int killed = 0;
  for (int run_number = 0; run_number < 36; run_number++) {
    prepare();
    options.interrupt_signal = signals[run_number % std::size(signals)];
    options.interrupt_after_ms = std::uniform_int_distribution<int>(
        0, run_number % 3 == 0 ? 5 : static_cast<int>(run_ms))(random);
    SCOPED_TRACE(std::string(strsignal(options.interrupt_signal)) +
                 " after " + std::to_string(options.interrupt_after_ms) +
                 " ms");
    const RunResult run = run_sndbank(c.args, dir.path(), options);
    if (run.signaled) killed++;
    // A run ended by any signal but the one sent crashed, aborted or hung
    // (the timeout's SIGKILL).
    if (run.status > 128) {
      EXPECT_EQ(run.status - 128, options.interrupt_signal)
          << "ended by " << strsignal(run.status - 128);
    }
    // Without /proc, the library's start-up has ps complain there.
    if (!c.without_proc) {
      EXPECT_EQ(run.err, "");
    }
    for (const std::string &name : dir.files()) {
      const Bytes bytes = dir.read(name);
      const auto old_file = c.before.find(name);
      const auto new_file = c.after.find(name);
      if (old_file != c.before.end() && old_file->second == bytes) continue;
      if (new_file != c.after.end() && new_file->second == bytes) continue;
      if (options.interrupt_signal == SIGKILL &&
          is_temporary_name(name, c.before))
        continue;
      ADD_FAILURE() << name << " is neither as it was nor whole";
    }
    for (const auto &[name, bytes] : c.before)
      EXPECT_TRUE(dir.exists(name)) << name << " is gone";
    EXPECT_EQ(unwhole_wavs(dir), std::vector<std::string>{});
  }
  EXPECT_GT(killed, 0) << "no run was killed: nothing was tested";
}

INSTANTIATE_TEST_SUITE_P(, Interrupted,
                         ::testing::Range(0, static_cast<int>(
                                                 std::size(KILLED_KINDS))),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(KILLED_KINDS[info.param]);
                         });

}  // namespace
