// Files that cannot be written or read: a disk that fills up (a real one, a
// small tmpfs) and permissions that forbid, each run as an unprivileged user.
// Whatever fails is reported by name, and nothing the user had is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>

#include "test_support.h"

using namespace sndbank_test;

namespace {

constexpr size_t SMALL_DISK = 64 * 1024;  // 16 pages
constexpr uid_t NOBODY = 65534;

// Sample data for the tests: bytes that differ, so a misplaced byte shows.
Bytes ramp(size_t size) {
  Bytes bytes;
  for (size_t i = 0; i < size; i++) bytes += static_cast<char>(i * 7 + 1);
  return bytes;
}

// Every file in the directory, with its contents.
std::map<std::string, Bytes> contents_of(const ScratchDir &dir) {
  std::map<std::string, Bytes> contents;
  for (const std::string &name : dir.files()) contents[name] = dir.read(name);
  return contents;
}

// Compares what a directory holds with what it should hold, naming the first
// file that is missing, extra or different.
void expect_files(const std::map<std::string, Bytes> &actual,
                  const std::map<std::string, Bytes> &expected) {
  for (const auto &[name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << ": " << first_difference(bytes, found->second);
    }
  }
  for (const auto &[name, bytes] : actual)
    if (!expected.count(name)) ADD_FAILURE() << "unexpected file " << name;
}

// WAV files whose header claims more data than the file holds.
std::vector<std::string> truncated_wavs(const ScratchDir &dir) {
  std::vector<std::string> truncated;
  for (const std::string &name : dir.files()) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") continue;
    const Bytes wav = dir.read(name);
    if (wav.size() < 44 ||
        wav.size() - 44 <
            static_cast<uint32_t>(static_cast<unsigned char>(wav[40]) |
                                  static_cast<unsigned char>(wav[41]) << 8 |
                                  static_cast<unsigned char>(wav[42]) << 16 |
                                  static_cast<unsigned char>(wav[43]) << 24))
      truncated.push_back(name);
  }
  return truncated;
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

TEST_F(FullDisk, ExportReportsTheWavThatDidNotFitAndGoesOn) {
  // 5 pages each for the first two WAVs; the third needs 10 of the 6 left.
  // Once its partial file is gone, the fourth and the list fit.
  const Bytes first = ramp(20000), second = ramp(20000), third = ramp(40000),
              fourth = ramp(100);
  link_bank(make_bank({{"first", first},
                       {"second", second},
                       {"third", third},
                       {"fourth", fourth}}));
  const Bytes bank = outside_.read("sound1.snd");

  const RunResult run = run_sndbank({"-e", "1"}, disk_.path());
  EXPECT_EQ(run.out, "Could not write third.wav\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(truncated_wavs(disk_), std::vector<std::string>{});
  expect_files(contents_of(disk_),
               {{"sound1.snd", bank},
                {"sound1.snd.txt", "first\nsecond\nthird\nfourth\n"},
                {"first.wav", exported_wav(first)},
                {"second.wav", exported_wav(second)},
                {"fourth.wav", exported_wav(fourth)}});
}

TEST_F(FullDisk, ExportOntoAFullDiskRemovesWhatItCouldNotWrite) {
  // Both files are created, but their buffered bytes fail on the close.
  link_bank(make_bank({{"boom", Bytes("\x00\x7f\x80", 3)}}));
  const Bytes bank = outside_.read("sound1.snd");
  fill_disk(disk_ / "filler");
  const Bytes filler = disk_.read("filler");

  const RunResult run = run_sndbank({"-e", "1"}, disk_.path());
  EXPECT_EQ(run.out,
            "Could not write boom.wav\n"
            "Could not write sound1.snd.txt\n");
  EXPECT_EQ(run.status, 1);
  expect_files(contents_of(disk_), {{"sound1.snd", bank}, {"filler", filler}});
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
    std::map<std::string, Bytes> before = {{"SOUND1.SND", old_bank}};
    if (c.fill_first) {
      fill_disk(disk_ / "filler");
      before["filler"] = disk_.read("filler");
    }

    const RunResult run =
        run_sndbank({"-i", "1", outside_ / "list.txt"}, disk_.path());
    EXPECT_EQ(run.out, "Could not write SOUND1.SND\n");
    EXPECT_EQ(run.status, 1);
    // No temporary file either.
    expect_files(contents_of(disk_), before);
  }
}

// Each case sets up a directory, runs the tool there as nobody and names
// every file the directory must then hold, with its contents.
struct PermissionCase {
  const char *label;
  std::function<void(const ScratchDir &)> setup;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::function<std::map<std::string, Bytes>(const ScratchDir &)> after;
};

void set_mode(const std::string &path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(Permissions, AsAnUnprivilegedUser) {
  const Bytes boom_data("\x00\x7f\x80", 3);
  const Bytes bank = make_bank({{"boom", boom_data}});
  const Bytes old_bank = make_bank({{"old", ramp(10)}});
  const Bytes boom_wav = exported_wav(boom_data);
  const Bytes old_wav = make_wav(8, 1, 22050, "old data");

  const PermissionCase cases[] = {
      {"a read-only bank exports",
       [&](const ScratchDir &dir) {
         dir.write("sound1.snd", bank);
         set_mode(dir / "sound1.snd", 0444);
       },
       {"-e", "1"},
       0,
       "",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"sound1.snd", bank},
                                             {"sound1.snd.txt", "boom\n"},
                                             {"boom.wav", boom_wav}};
       }},
      {"an unreadable bank leaves the list of its name alone",
       [&](const ScratchDir &dir) {
         dir.write("sound1.snd", bank);
         dir.write("sound1.snd.txt", "mine\n");
         set_mode(dir / "sound1.snd", 0);
       },
       {"-e", "1"},
       1,
       "Couldn't open sound1.snd for input\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"sound1.snd", bank},
                                             {"sound1.snd.txt", "mine\n"}};
       }},
      {"export in an unwritable directory",
       [&](const ScratchDir &dir) {
         dir.write("sound1.snd", bank);
         set_mode(dir.path(), 0555);
       },
       {"-e", "1"},
       1,
       "Could not open sound1.snd.txt for output\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"sound1.snd", bank}};
       }},
      {"a WAV that may not be replaced",
       [&](const ScratchDir &dir) {
         dir.write("sound1.snd",
                   make_bank({{"boom", boom_data}, {"bang", boom_data}}));
         dir.write("boom.wav", old_wav);
         set_mode(dir / "boom.wav", 0444);
       },
       {"-e", "1"},
       1,
       "Could not open boom.wav for output\n",
       [&](const ScratchDir &dir) {
         return std::map<std::string, Bytes>{
             {"sound1.snd", dir.read("sound1.snd")},
             {"sound1.snd.txt", "boom\nbang\n"},
             {"boom.wav", old_wav},
             {"bang.wav", boom_wav}};
       }},
      {"a read-only list imports",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\n");
         dir.write("boom.wav", boom_wav);
         set_mode(dir / "list.txt", 0444);
       },
       {"-i", "1", "list.txt"},
       0,
       "",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", bank}};
       }},
      {"an unreadable list",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\n");
         dir.write("boom.wav", boom_wav);
         dir.write("SOUND1.SND", old_bank);
         set_mode(dir / "list.txt", 0);
       },
       {"-i", "1", "list.txt"},
       1,
       "Could not open list.txt for input\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", old_bank}};
       }},
      {"an unreadable WAV",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\n");
         dir.write("boom.wav", boom_wav);
         dir.write("SOUND1.SND", old_bank);
         set_mode(dir / "boom.wav", 0);
       },
       {"-i", "1", "list.txt"},
       1,
       "Couldn't open boom.wav for input: permission denied\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", old_bank}};
       }},
      {"import in an unwritable directory",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\n");
         dir.write("boom.wav", boom_wav);
         // The bank itself may be written: the directory is what forbids.
         dir.write("SOUND1.SND", old_bank);
         set_mode(dir / "SOUND1.SND", 0666);
         set_mode(dir.path(), 0555);
       },
       {"-i", "1", "list.txt"},
       1,
       "Could not open SOUND1.SND for output\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", old_bank}};
       }},
      // The bank's own trouble is reported only once every sound has been
      // read, and not at all when a sound already failed.
      {"import of a missing WAV in an unwritable directory",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\nlost\n");
         dir.write("boom.wav", boom_wav);
         dir.write("SOUND1.SND", old_bank);
         set_mode(dir.path(), 0555);
       },
       {"-i", "1", "list.txt"},
       1,
       "Couldn't open lost.wav for input: no such file\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\nlost\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", old_bank}};
       }},
      {"a read-only bank of the user's own, on import",
       [&](const ScratchDir &dir) {
         dir.write("list.txt", "boom\n");
         dir.write("boom.wav", boom_wav);
         dir.write("SOUND1.SND", old_bank);
         ASSERT_EQ(chown((dir / "SOUND1.SND").c_str(), NOBODY, NOBODY), 0);
         set_mode(dir / "SOUND1.SND", 0444);
       },
       {"-i", "1", "list.txt"},
       1,
       "Could not open SOUND1.SND for output\n",
       [&](const ScratchDir &) {
         return std::map<std::string, Bytes>{{"list.txt", "boom\n"},
                                             {"boom.wav", boom_wav},
                                             {"SOUND1.SND", old_bank}};
       }},
  };
  for (const PermissionCase &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    c.setup(dir);
    RunOptions as_nobody;
    as_nobody.as_nobody = true;
    const RunResult run = run_sndbank(c.args, dir.path(), as_nobody);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    set_mode(dir.path(), 0777);
    expect_files(contents_of(dir), c.after(dir));
  }
}

// An import killed at random points, most of them while it writes its new
// bank: each run leaves the old bank or the whole new one, and nothing
// beside them.
TEST(Interrupted, ImportLeavesTheOldBankOrTheNewOne) {
  ScratchDir dir;
  const Bytes old_bank = make_bank({{"old", ramp(10)}});
  // Forty sounds to resample, a few milliseconds' work each.
  Bytes list;
  for (int i = 0; i < 40; i++) {
    const std::string name = "s" + std::to_string(i);
    int status = 0;
    shell("cd " + dir.path() + " && sox -n -r 44100 -b 16 " + name +
              ".wav synth 1 sine " + std::to_string(100 + 50 * i),
          &status);
    ASSERT_EQ(status, 0) << "sox failed";
    list += name + "\n";
  }
  dir.write("list.txt", list);
  ASSERT_EQ(run_sndbank({"-i", "1", "list.txt"}, dir.path()).status, 0);
  const Bytes new_bank = dir.read("SOUND1.SND");
  const auto files = dir.files();

  std::mt19937 random(20261215);
  int interrupted = 0;
  for (int run_number = 0; run_number < 24; run_number++) {
    dir.write("SOUND1.SND", old_bank);
    RunOptions options = with_timeout(20);
    options.signal_after_ms = 1 + static_cast<int>(random() % 150);
    SCOPED_TRACE("killed after " + std::to_string(options.signal_after_ms) +
                 " ms");
    const RunResult run =
        run_sndbank({"-i", "1", "list.txt"}, dir.path(), options);
    if (run.signaled) interrupted++;
    EXPECT_EQ(dir.files(), files);
    const Bytes bank = dir.read("SOUND1.SND");
    if (bank != new_bank) {
      EXPECT_EQ(hex(bank), hex(old_bank));
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted: the import was too "
                               "quick for this test";
}

}  // namespace
