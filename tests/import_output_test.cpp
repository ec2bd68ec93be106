// Import writes each sound's data into a temp file beside the bank as soon as
// the sound is loaded, and renames it into place at the end: whatever goes
// wrong on the way, the old bank stays as it was and no temp file is left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "test_support.h"

using namespace sndbank_test;

namespace {

const Bytes OLD_BANK = make_bank({{"old", "xyz"}});

// Three sounds of different sizes, their WAV files and their list, in dir.
std::vector<Sound> write_sounds(const ScratchDir &dir, size_t size) {
  std::vector<Sound> sounds = {{"first", Bytes(size, '\x10')},
                               {"second", Bytes(2 * size, '\x20')},
                               {"third", Bytes(size / 2, '\x30')}};
  Bytes list;
  for (const Sound &sound : sounds) {
    Bytes wav_data = sound.data;
    for (char &byte : wav_data) byte = static_cast<char>(byte ^ 0x80);
    dir.write(sound.name + ".wav", make_wav(8, 1, 22050, wav_data));
    list += sound.name + "\n";
  }
  dir.write("list.txt", list);
  return sounds;
}

const std::vector<std::string> INPUTS = {"first.wav", "list.txt", "second.wav",
                                         "third.wav"};

std::vector<std::string> with_bank(std::vector<std::string> files) {
  files.push_back("SOUND1.SND");
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(ImportOutput, SoundsFollowTheDirectoryBackToBack) {
  ScratchDir dir;
  const std::vector<Sound> sounds = write_sounds(dir, 1000);
  dir.write("SOUND1.SND", OLD_BANK);
  const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(hex(dir.read("SOUND1.SND")), hex(make_bank(sounds)));
  EXPECT_EQ(dir.files(), with_bank(INPUTS));
}

TEST(ImportOutput, FailuresLeaveTheOldBankAndNoTempFile) {
  struct Case {
    const char *what;
    const char *missing_wav;  // removed before the run, or null
    bool read_only_dir;       // run as nobody in a directory it cannot write
    bool read_only_bank;      // run as nobody on a bank it cannot write
    const char *out;
  };
  const std::vector<Case> cases = {
      {"a WAV file in the middle is missing", "second.wav", false, false,
       "Couldn't open second.wav for input\n"},
      {"the directory cannot be written", nullptr, true, false,
       "Could not open SOUND1.SND for output\n"},
      {"the bank may not be written", nullptr, false, true,
       "Could not open SOUND1.SND for output\n"},
      // The bank's trouble is reported only once every sound has been read.
      {"a WAV file is missing and the directory cannot be written", "third.wav",
       true, false, "Couldn't open third.wav for input\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_sounds(dir, 1000);
    dir.write("SOUND1.SND", OLD_BANK);
    std::vector<std::string> files = with_bank(INPUTS);
    if (c.missing_wav) {
      std::remove((dir / c.missing_wav).c_str());
      files.erase(std::find(files.begin(), files.end(), c.missing_wav));
    }
    if (c.read_only_bank) chmod((dir / "SOUND1.SND").c_str(), 0444);
    if (c.read_only_dir) chmod(dir.path().c_str(), 0555);

    RunOptions options;
    options.as_nobody = c.read_only_dir || c.read_only_bank;
    const RunResult run =
        run_sndbank({"-i", "1", "list.txt"}, dir.path(), options);
    chmod(dir.path().c_str(), 0777);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(hex(dir.read("SOUND1.SND")), hex(OLD_BANK));
    EXPECT_EQ(dir.files(), files);
  }
}

// A file system too small for the new bank: writing the sounds' data fails
// part way through.
TEST(ImportOutput, AFullDiskLeavesTheOldBankAndNoTempFile) {
  ScratchDir outer;
  const std::string disk = outer / "disk";
  mkdir(disk.c_str(), 0777);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{disk};

  // The WAV files, the list and the old bank take 11 of the 16 pages; the
  // new bank would need 7.
  Bytes list;
  for (const char *name : {"first", "second", "third"}) {
    write_file(disk + "/" + name + ".wav",
               make_wav(8, 1, 22050, Bytes(8 * 1024, '\x80')));
    list += std::string(name) + "\n";
  }
  write_file(disk + "/list.txt", list);
  write_file(disk + "/SOUND1.SND", OLD_BANK);

  const RunResult run = run_sndbank({"-i", "1", "list.txt"}, disk);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Could not write SOUND1.SND\n");
  EXPECT_EQ(hex(read_file(disk + "/SOUND1.SND")), hex(OLD_BANK));
  EXPECT_EQ(shell("ls " + disk),
            "SOUND1.SND\nfirst.wav\nlist.txt\nsecond.wav\nthird.wav\n");
}
