// End-to-end tests of what runs leave for each other in one folder: banks
// that share a name, exported by separate runs in any order, at once, or
// after the user deleted or edited a file, each give their list its own
// bank's sounds back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using namespace sndbank_test;
namespace fs = std::filesystem;

namespace {

// Two banks of a folder that share boom, each with a sound of its own.
const Bytes FIRST = make_bank({{"boom", "\x01"}, {"bang", "\x02"}});
const Bytes SECOND = make_bank({{"pop", "\x03"}, {"boom", "\x04"}});

// One step of a sequence: a run of the tool, or a file removed or edited.
struct STEP {
  std::vector<std::string> args;  // empty: a file step
  std::string removed;            // a file to delete
  std::string edited;             // a file to write over
};

STEP run(std::vector<std::string> args) { return {std::move(args), "", ""}; }
STEP remove_file(const std::string &name) { return {{}, name, ""}; }

void do_steps(const ScratchDir &dir, const std::vector<STEP> &steps) {
  for (const STEP &step : steps) {
    if (!step.removed.empty()) fs::remove(dir.path() + "/" + step.removed);
    if (!step.edited.empty()) dir.write(step.edited, exported_wav("\x7f"));
    if (step.args.empty()) continue;
    const RunResult result = run_sndbank(step.args, dir.path());
    EXPECT_FALSE(result.signaled);
  }
}

// Imports each bank's list with -i of its number: each must give back the
// bank it was exported from, byte for byte, with status 0.
void expect_each_list_gives_its_bank(const ScratchDir &dir) {
  for (const std::string number : {"1", "2"}) {
    SCOPED_TRACE("bank " + number);
    const RunResult result =
        run_sndbank({"-i", number, "sound" + number + ".snd.txt"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(first_difference(dir.read("sound" + number + ".snd"),
                               dir.read("SOUND" + number + ".SND")),
              "");
  }
}

TEST(Runs, EachListImportsItsOwnBankWhateverRanBefore) {
  const struct {
    const char *what;
    std::vector<STEP> steps;
  } cases[] = {
      {"-e", {run({"-e"})}},
      {"-e 1 then -e 2", {run({"-e", "1"}), run({"-e", "2"})}},
      {"-e 2 then -e 1", {run({"-e", "2"}), run({"-e", "1"})}},
      {"-e 2, -e 1, then both again",
       {run({"-e", "2"}), run({"-e", "1"}), run({"-e", "2"}),
        run({"-e", "1"})}},
      {"drops one at a time, the later bank first",
       {run({"sound2.snd"}), run({"sound1.snd"})}},
      {"both dropped together", {run({"sound2.snd", "sound1.snd"})}},
      {"-e, boom~2.wav deleted, -e 2",
       {run({"-e"}), remove_file("boom~2.wav"), run({"-e", "2"})}},
      {"-e, boom.wav deleted, -e 1",
       {run({"-e"}), remove_file("boom.wav"), run({"-e", "1"})}},
      {"-e, every WAV file deleted, -e",
       {run({"-e"}), remove_file("boom.wav"), remove_file("boom~2.wav"),
        remove_file("bang.wav"), remove_file("pop.wav"), run({"-e"})}},
      {"-e 2, boom.wav deleted, -e 1, -e 2",
       {run({"-e", "2"}), remove_file("boom.wav"), run({"-e", "1"}),
        run({"-e", "2"})}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("sound1.snd", FIRST);
    dir.write("sound2.snd", SECOND);
    do_steps(dir, c.steps);
    expect_each_list_gives_its_bank(dir);
  }
}

// The second export says why its sound has a numbered file, whichever
// bank came first; the import that could take either file names the one
// it took.
TEST(Runs, ExportAndImportSayWhichFileANameTakes) {
  ScratchDir dir;
  dir.write("sound1.snd", FIRST);
  dir.write("sound2.snd", SECOND);
  EXPECT_EQ(run_sndbank({"-e", "2"}, dir.path()).out, "");
  const RunResult first = run_sndbank({"-e", "1"}, dir.path());
  EXPECT_EQ(first.out,
            "Entry 1 of sound1.snd is saved as boom~1.wav: sound2.snd.txt "
            "lists a sound of that name\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(hex(dir.read("boom~1.wav")), hex(exported_wav("\x01")));
  EXPECT_EQ(hex(dir.read("boom.wav")), hex(exported_wav("\x04")));
  // Exported again, it writes where its list leads, and says nothing.
  EXPECT_EQ(run_sndbank({"-e", "1"}, dir.path()).out, "");
  const RunResult imported =
      run_sndbank({"-i", "1", "sound1.snd.txt"}, dir.path());
  EXPECT_EQ(imported.out,
            "Line 1 of sound1.snd.txt: boom~1.wav is imported, not boom.wav\n");
  EXPECT_EQ(imported.status, 0);
}

// NAME~N is looked up by the bank being imported: a copy of bank 2's list
// under any name, imported with -i 2, takes bank 2's sounds; the same
// list imported as bank 1 takes the files without a number.
TEST(Runs, NumberedFilesFollowTheBankImportedNotTheListsName) {
  ScratchDir dir;
  dir.write("sound1.snd", FIRST);
  dir.write("sound2.snd", SECOND);
  do_steps(dir, {run({"-e"})});
  dir.write("copy.txt", dir.read("sound2.snd.txt"));
  dir.write("sound1.snd.txt.bak", dir.read("sound2.snd.txt"));
  for (const char *list : {"copy.txt", "sound1.snd.txt.bak"}) {
    SCOPED_TRACE(list);
    const RunResult result = run_sndbank({"-i", "2", list}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(first_difference(SECOND, dir.read("SOUND2.SND")), "");
  }
  EXPECT_EQ(run_sndbank({"-i", "1", "copy.txt"}, dir.path()).status, 0);
  EXPECT_EQ(
      first_difference(make_bank({{"pop", "\x03"}, {"boom", "\x01"}}),
                       dir.read("SOUND1.SND")),
      "");
}

// A NAME.wav that two lists take (left so by a tool that numbered names
// within one run only) differs from the bank that moves off it: perhaps
// the user's edit. Export names it, rather than leave it unseen.
TEST(Runs, AnEditThatTheOtherListKeepsIsNamed) {
  ScratchDir dir;
  dir.write("sound1.snd", FIRST);
  dir.write("sound2.snd", SECOND);
  dir.write("sound2.snd.txt", "pop\nboom\n");
  dir.write("sound1.snd.txt", "boom\nbang\n");
  dir.write("boom.wav", exported_wav("\x7f"));
  const RunResult result = run_sndbank({"-e", "1"}, dir.path());
  EXPECT_EQ(result.out,
            "Entry 1 of sound1.snd is saved as boom~1.wav: sound2.snd.txt "
            "lists a sound of that name\n"
            "boom.wav differs from entry 1 of sound1.snd and is left to "
            "sound2.snd.txt, which names it; the entry is saved as "
            "boom~1.wav\n");
  EXPECT_EQ(hex(dir.read("boom.wav")), hex(exported_wav("\x7f")));
  EXPECT_EQ(hex(dir.read("boom~1.wav")), hex(exported_wav("\x01")));
}

// Banks dropped at once, each on a process of its own, as Windows starts
// one per file when several are dropped one after the other quickly: each
// export waits for the folder while another writes there.
TEST(Runs, BanksExportedAtOnceBySeveralProcesses) {
  std::vector<std::pair<std::string, Bytes>> banks;
  for (int number = 1; number <= 6; number++)
    banks.push_back({"sound" + std::to_string(number) + ".snd",
                     make_bank({{"boom", Bytes(1, static_cast<char>(number))},
                                {"own" + std::to_string(number), "\x10"}})});
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    std::string command = "cd '" + dir.path() + "' && env -u DISPLAY sh -c '";
    for (const auto &bank : banks) {
      dir.write(bank.first, bank.second);
      command += "\"" SNDBANK_PATH "\" " + bank.first + " >/dev/null & ";
    }
    command += "wait'";
    int status = -1;
    shell(command, &status);
    for (size_t i = 0; i < banks.size(); i++) {
      const std::string number = std::to_string(i + 1);
      const RunResult result = run_sndbank(
          {"-i", number, "sound" + number + ".snd.txt"}, dir.path());
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(first_difference(banks[i].second,
                                 dir.read("SOUND" + number + ".SND")),
                "")
          << "bank " << number;
    }
  }
}

}  // namespace

namespace {

// Each form of the command line in a working folder deeper than PATH_MAX,
// where no absolute path reaches the files: they are opened relative to
// the working folder, whose path is never needed.
TEST(Runs, AWorkingFolderDeeperThanPathMax) {
  ScratchDir dir;
  dir.write("bank", make_bank({{"boom", "\x01\x02"}}));
  const std::string level(200, 'd');
  // bash, whose cd falls back to the relative name where the whole path
  // is too long.
  const auto in_deep_folder = [&](const std::string &command, int &status) {
    std::string script = "cd '" + dir.path() + "' || exit 9\n";
    for (int i = 0; i < 25; i++)
      script += "mkdir -p " + level + " && cd " + level + " || exit 9\n";
    dir.write("deep.sh", script + command + "\n");
    return shell("bash '" + dir.path() + "/deep.sh'", &status);
  };
  int status = -1;
  in_deep_folder("cat '" + dir.path() + "/bank' > sound1.snd", status);
  ASSERT_EQ(status, 0);
  const struct {
    std::string args;
    std::string made;  // a file the run must leave
  } cases[] = {
      {"-e 1", "boom.wav"},
      {"-i 1 sound1.snd.txt", "SOUND1.SND"},
      {"sound1.snd", "sound1.snd.txt"},
      {"sound1.snd.txt", "SOUND1.SND"},
      {"../" + level + "/sound1.snd.txt", "SOUND1.SND"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = in_deep_folder(
        "rm -f " + c.made + " && env -u DISPLAY \"" SNDBANK_PATH "\" " +
            c.args + " 2>&1 && test -f " + c.made + " && echo made",
        status);
    EXPECT_EQ(out, "made\n");
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(in_deep_folder("cmp SOUND1.SND sound1.snd && echo same", status),
            "same\n");
  // What the scratch folder's own removal may not reach.
  shell("rm -rf '" + dir.path() + "/" + level + "'");
}

}  // namespace

namespace {

// On a FAT folder whose driver gives each spelling of a name an inode of
// its own, two names that reach one file are still found: by the name the
// folder lists. Import reports the two lines; export, the repeat.
TEST(Runs, TwoSpellingsOfOneFileOnFatWithAnInodeEach) {
  ScratchDir mount_point;
  FatMount fat(mount_point.path(), true);
  if (!fat.mounted())
    GTEST_SKIP() << "No FAT file system through FUSE to try: " << fat.error();
  const std::string dir = mount_point.path();
  write_file(dir + "/boom.wav", exported_wav("\x01"));
  write_file(dir + "/list.txt", "Boom\nboom\n");
  RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir);
  EXPECT_EQ(run.out,
            "Lines 1 (Boom) and 2 (boom) of list.txt both read boom.wav: "
            "the file system takes their names as one\n");
  EXPECT_EQ(run.status, 1);

  const Bytes bank = make_bank({{"Boom", "\x01"}, {"BOOM", "\x02"}});
  write_file(dir + "/sound1.snd", bank);
  run = run_sndbank({"-e", "1"}, dir);
  EXPECT_EQ(run.out,
            "Entry 2 of sound1.snd repeats the name BOOM; its WAV file "
            "replaces the earlier one\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
