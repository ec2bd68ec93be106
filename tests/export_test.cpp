// End-to-end tests of export: the built tool runs in a scratch directory on
// banks built from bytes; its output, its exit status and every file it
// leaves are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

using namespace sndbank_test;
namespace fs = std::filesystem;

namespace {

const std::string USAGE =
    "Parameters:\n"
    "-e          exports all sounds to wav files\n"
    "-e #      exports sounds from sound#.snd to wav files\n"
    "-i # filename     imports wav files listed in specified file to snd "
    "file specified by #\n";

void expect_run(const RunResult &run, const std::string &out, int status) {
  EXPECT_FALSE(run.signaled);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.err, "");
}

std::string cannot_open_banks(int first, int last) {
  std::string lines;
  for (int bank = first; bank <= last; bank++)
    lines += "Couldn't open sound" + std::to_string(bank) + ".snd for input\n";
  return lines;
}

TEST(CommandLine, EveryFormRunsWhatItNames) {
  const Files banks = {
      {"sound0.snd", make_bank({{"zero", "\x01"}})},
      {"sound1.snd", make_bank({{"one", "\x02"}})},
      {"sound-3.snd", make_bank({{"minus", "\x03"}})},
      {"sound14.snd", make_bank({{"last", "\x04"}})},
  };
  const Files one = {{"sound1.snd.txt", "one\n"},
                     {"one.wav", exported_wav("\x02")}};
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
    Files added;
  } cases[] = {
      {{}, USAGE, 0, {}},
      {{"-e"},
       cannot_open_banks(2, 13),
       1,
       with(one, {{"sound14.snd.txt", "last\n"},
                  {"last.wav", exported_wav("\x04")}})},
      {{"-e", "1"}, "", 0, one},
      {{"-e", "1", "extra"}, "", 0, one},
      {{"-e", "x"},
       "",
       0,
       {{"sound0.snd.txt", "zero\n"}, {"zero.wav", exported_wav("\x01")}}},
      {{"-e", "-3"},
       "",
       0,
       {{"sound-3.snd.txt", "minus\n"}, {"minus.wav", exported_wav("\x03")}}},
      {{"-e", "2"}, "Couldn't open sound2.snd for input\n", 1, {}},
      {{"-E"}, "", 2, {}},
      {{"--e"}, "", 2, {}},
      {{"-e1"}, "", 2, {}},
      {{"foo"}, "", 2, {}},
      {{"-i"}, "", 2, {}},
      {{"-i", "3"}, "", 2, {}},
  };
  for (const auto &c : cases) {
    std::string command = "sndbank";
    for (const std::string &arg : c.args) command += " " + arg;
    SCOPED_TRACE(command);
    ScratchDir dir;
    put_files(dir.path(), banks);
    expect_run(run_sndbank(c.args, dir.path()), c.out, c.status);
    expect_files(dir.path(), with(banks, c.added));
  }
}

// Files dropped on the program arrive as its arguments, with their folders:
// each is done in its own folder, whatever the working directory, and in
// order. Silent on success, as -e and -i are.
TEST(CommandLine, DroppedFilesAreDoneInTheirOwnFolders) {
  const Bytes bank = make_bank({{"one", "\x02"}});
  const Files start = {{"game", A_DIRECTORY},
                       {"mods", A_DIRECTORY},
                       {"game/Sound1.SND", bank},
                       {"mods/sound2.snd.txt", "two\n"},
                       {"mods/sound03.snd.txt", "two\n"},
                       {"mods/sound4.snd.txt", "lost\n"},
                       {"mods/two.wav", exported_wav("\x05")},
                       {"mods/sound5.snd", make_bank({{"one", "\x07"}})}};
  const Files exported = {{"game/Sound1.SND.txt", "one\n"},
                          {"game/one.wav", exported_wav("\x02")}};
  const Files imported = {{"mods/SOUND2.SND", make_bank({{"two", "\x05"}})}};
  const struct {
    const char *label;
    std::vector<std::string> args;  // "@" stands for the case's directory
    std::string out;                // here too
    int status;
    Files added;
  } cases[] = {
      {"a bank, in any case", {"game/Sound1.SND"}, "", 0, exported},
      {"a list, by its full path", {"@/mods/sound2.snd.txt"}, "", 0, imported},
      {"both at once",
       {"@/game/Sound1.SND", "mods/sound2.snd.txt"},
       "",
       0,
       with(exported, imported)},
      // The bank export named the list after, never another spelling of
      // its number: on Windows SOUND3.SND is the game's sound3.snd.
      {"a list whose number has a leading zero",
       {"mods/sound03.snd.txt"},
       "",
       0,
       {{"mods/SOUND03.SND", make_bank({{"two", "\x05"}})}}},
      // Each folder has its own WAV files: no name repeats across them.
      {"two banks of two folders, with one entry name",
       {"game/Sound1.SND", "mods/sound5.snd"},
       "",
       0,
       with(exported, {{"mods/sound5.snd.txt", "one\n"},
                       {"mods/one.wav", exported_wav("\x07")}})},
      {"one bank dropped three times, by other spellings",
       {"game/Sound1.SND", "@/game/Sound1.SND", "mods/../game/Sound1.SND"},
       "",
       0,
       exported},
      {"a file that is neither, after one that is",
       {"game/Sound1.SND", "mods/two.wav"},
       "mods/two.wav is neither a bank (soundN.snd) nor its name list "
       "(soundN.snd.txt)\n",
       1,
       exported},
      {"a file that is neither, first",
       {"mods/two.wav", "game/Sound1.SND"},
       "mods/two.wav is neither a bank (soundN.snd) nor its name list "
       "(soundN.snd.txt)\n",
       1,
       exported},
      {"a bank that is not there",
       {"game/sound9.snd"},
       "Couldn't open game/sound9.snd for input\n",
       1,
       {}},
      {"a bank that is not there, after one that is",
       {"game/Sound1.SND", "mods/sound7.snd"},
       "Couldn't open mods/sound7.snd for input\n",
       1,
       exported},
      // Its sound files are looked for, and named, in the list's folder.
      {"a list whose sound is missing",
       {"mods/sound4.snd.txt"},
       "Couldn't open @/mods/lost.wav for input: no such file, nor a .flac, "
       ".ogg, .oga, .opus, .mp3, .aiff or .aif file of that name\n",
       1,
       {}},
      {"a word that is no file", {"-x", "game/Sound1.SND"}, "", 2, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), start);
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg[0] == '@') arg = dir.path() + arg.substr(1);
      args.push_back(arg);
    }
    std::string out = c.out;
    const size_t at = out.find('@');
    if (at != std::string::npos) out.replace(at, 1, dir.path());
    expect_run(run_sndbank(args, dir.path()), out, c.status);
    expect_files(dir.path(), with(start, c.added));
  }
}

// A drop is no command typed for its bank: a WAV file or list there that
// differs from what export would write may be the user's edit, and is kept;
// the rest is written. Dropping the list with the bank then imports the
// edit. -e, typed for the export, writes over them as it always has.
TEST(CommandLine, ADropKeepsWhatTheUserChanged) {
  const Bytes bank = make_bank({{"boom", "\x01"}, {"bang", "\x02"}});
  const Files edited = {{"sound1.snd", bank},
                        {"sound1.snd.txt", "boom\nbang\n"},
                        {"boom.wav", exported_wav("\x7f\x7f")},
                        {"bang.wav", exported_wav("\x02")}};
  const Bytes edited_bank = make_bank({{"boom", "\x7f\x7f"}, {"bang", "\x02"}});
  const Bytes with_boom_again =
      make_bank({{"boom", "\x01"}, {"bang", "\x02"}, {"boom", "\x03"}});
  const std::string kept_boom =
      "boom.wav differs from entry 1 of sound1.snd and is kept; move or "
      "delete it to export that entry again\n";
  const struct {
    const char *label;
    Files before;
    std::vector<std::string> args;
    std::string out;
    int status;
    Files after;
  } cases[] = {
      {"an edited WAV file", edited, {"sound1.snd"}, kept_boom, 1, edited},
      {"an edited WAV file, the list dropped after the bank",
       edited,
       {"sound1.snd", "sound1.snd.txt"},
       kept_boom,
       1,
       with(edited, {{"SOUND1.SND", edited_bank}})},
      {"an edited list",
       with(edited, {{"sound1.snd.txt", "bang\nboom\n"},
                     {"boom.wav", exported_wav("\x01")}}),
       {"sound1.snd"},
       "sound1.snd.txt differs from the names in sound1.snd and is kept; "
       "move or delete it to export the list again\n",
       1,
       with(edited, {{"sound1.snd.txt", "bang\nboom\n"},
                     {"boom.wav", exported_wav("\x01")}})},
      // The later entry of a repeated name writes over the earlier one's
      // file, but never over the user's.
      {"an edited WAV file of a name the bank repeats",
       with(edited, {{"sound1.snd", with_boom_again},
                     {"sound1.snd.txt", "boom\nbang\nboom\n"}}),
       {"sound1.snd"},
       kept_boom +
           "Entry 3 of sound1.snd repeats the name boom; its WAV file "
           "replaces the earlier one\n"
           "boom.wav differs from entry 3 of sound1.snd and is kept; move or "
           "delete it to export that entry again\n",
       1,
       with(edited, {{"sound1.snd", with_boom_again},
                     {"sound1.snd.txt", "boom\nbang\nboom\n"}})},
      {"-e",
       with(edited, {{"sound1.snd.txt", "bang\nboom\n"}}),
       {"-e", "1"},
       "",
       0,
       with(edited, {{"boom.wav", exported_wav("\x01")}})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), c.before);
    expect_run(run_sndbank(c.args, dir.path()), c.out, c.status);
    expect_files(dir.path(), c.after);
  }
}

TEST(CommandLine, ExportOfAllBanksWithNoneThereLeavesNoFiles) {
  ScratchDir dir;
  expect_run(run_sndbank({"-e"}, dir.path()), cannot_open_banks(1, 14), 1);
  expect_files(dir.path(), {});
}

TEST(CommandLine, SoundThatDoesNotStartIsAWarningOnly) {
  // The library reads allegro.cfg from beside the executable and from
  // $HOME, not from the working directory; the tool lives elsewhere, so
  // the scratch directory serves as $HOME.
  ScratchDir dir;
  const Files config = {{"allegro.cfg", "[sound]\ndigi_voices = 1000\n"}};
  put_files(dir.path(), config);
  RunOptions options;
  options.environment = {"HOME=" + dir.path()};

  expect_run(run_sndbank({}, dir.path(), options),
             "Sound not initialized!\n" + USAGE, 0);
  expect_files(dir.path(), config);

  const Files bank = {{"sound1.snd", make_bank({{"boom", "\x01\x7f"}})}};
  put_files(dir.path(), bank);
  expect_run(run_sndbank({"-e", "1"}, dir.path(), options),
             "Sound not initialized!\n", 0);
  expect_files(dir.path(), with(with(config, bank),
                                {{"sound1.snd.txt", "boom\n"},
                                 {"boom.wav", exported_wav("\x01\x7f")}}));
}

// Where no display can be opened, the library starts without one and every
// message is a line on standard output: DISPLAY unset, empty, or naming a
// display that no server answers.
TEST(CommandLine, RunsWithoutADisplayHoweverDisplayIsSet) {
  const Files bank = {{"sound1.snd", make_bank({{"boom", "\x01"}})}};
  for (const char *display : {"", "DISPLAY=", "DISPLAY=:4711"}) {
    SCOPED_TRACE(*display ? display : "DISPLAY unset");
    ScratchDir dir;
    put_files(dir.path(), bank);
    RunOptions options;
    if (*display) options.environment = {display};
    expect_run(run_sndbank({}, dir.path(), options), USAGE, 0);
    expect_run(run_sndbank({"-e", "2"}, dir.path(), options),
               "Couldn't open sound2.snd for input\n", 1);
    expect_run(run_sndbank({"-e", "1"}, dir.path(), options), "", 0);
    expect_files(dir.path(), with(bank, {{"sound1.snd.txt", "boom\n"},
                                         {"boom.wav", exported_wav("\x01")}}));
  }
}

TEST(Export, TheBoomBankGivesItsKnownWavFile) {
  const Bytes bank(
      "\x01\x00"                          // one entry
      "boom\0xyz"                         // name; bytes after the NUL unused
      "\x12\x00\x00\x00\x03\x00\x00\x00"  // offset 18, length 3
      "\x00\x7f\x80",                     // data
      21);
  ScratchDir dir;
  dir.write("sound1.snd", bank);
  expect_run(run_sndbank({"-e", "1"}, dir.path()), "", 0);
  expect_files(dir.path(),
               {{"sound1.snd", bank},
                {"sound1.snd.txt", "boom\n"},
                {"boom.wav", exported_wav(Bytes("\0\x7f\x80", 3))}});
  EXPECT_EQ(hex(dir.read("boom.wav")),
            "52 49 46 46 27 00 00 00 57 41 56 45 "  // RIFF, 39, WAVE
            "66 6d 74 20 10 00 00 00 01 00 01 00 "  // fmt, 16, PCM, mono
            "22 56 00 00 22 56 00 00 01 00 08 00 "  // 22050 Hz, 22050 B/s
            "64 61 74 61 03 00 00 00 80 ff 00");    // data, 3, no pad byte

  EXPECT_EQ(wav_as_python_reads(dir / "boom.wav"),
            "channels 1, width 1, rate 22050, frames 3, data 80 ff 00");
  const std::string wav = "'" + (dir / "boom.wav") + "'";
  EXPECT_EQ(shell("soxi -t " + wav + "; soxi -e " + wav + "; soxi -r " + wav +
                  "; soxi -c " + wav + "; soxi -b " + wav + "; soxi -s " + wav +
                  " 2>&1"),
            "wav\nUnsigned Integer PCM\n22050\n1\n8\n3\n");
}

TEST(Export, WellFormedBanks) {
  Bytes every_byte;
  for (int i = 0; i < 256; i++) every_byte += static_cast<char>(i);
  const struct {
    const char *label;
    Bytes bank;
    Files written;  // besides the bank
  } cases[] = {
      {"count 0", raw_bank(0, {}), {{"sound1.snd.txt", ""}}},
      {"negative count, records behind it",
       raw_bank(-1, {{"ghost", 18, 1}}, "\x05"),
       {{"sound1.snd.txt", ""}}},
      {"count -32768", raw_bank(-32768, {}), {{"sound1.snd.txt", ""}}},
      {"length 0",
       raw_bank(1, {{"quiet", 18, 0}}),
       {{"sound1.snd.txt", "quiet\n"},
        {"quiet.wav", make_wav(8, 1, 22050, "")}}},
      {"name field starting with NUL",
       raw_bank(1, {{Bytes("\0abc", 4), 18, 2}}, "\x01\x02"),
       {{"sound1.snd.txt", "\n"}, {".wav", exported_wav("\x01\x02")}}},
      {"name of 8 characters",
       make_bank({{"exactly8", "\x09"}}),
       {{"sound1.snd.txt", "exactly8\n"},
        {"exactly8.wav", exported_wav("\x09")}}},
      {"bytes above 0x7f in a name are kept",
       make_bank({{"caf\xe9", "\x09"}}),
       {{"sound1.snd.txt", "caf\xe9\n"},
        {"caf\xe9.wav", exported_wav("\x09")}}},
      {"shared offsets",
       raw_bank(2, {{"a", 34, 3}, {"b", 34, 3}}, "\x01\x02\x03"),
       {{"sound1.snd.txt", "a\nb\n"},
        {"a.wav", exported_wav("\x01\x02\x03")},
        {"b.wav", exported_wav("\x01\x02\x03")}}},
      {"entries out of file order",
       raw_bank(2, {{"late", 37, 2}, {"early", 34, 3}}, "\x01\x02\x03\x04\x05"),
       {{"sound1.snd.txt", "late\nearly\n"},
        {"late.wav", exported_wav("\x04\x05")},
        {"early.wav", exported_wav("\x01\x02\x03")}}},
      {"every byte value",
       make_bank({{"all", every_byte}}),
       {{"sound1.snd.txt", "all\n"}, {"all.wav", exported_wav(every_byte)}}},
      {"several entries in directory order",
       make_bank({{"c", "\x7f"}, {"a", Bytes("\x00\x80", 2)}, {"b", "\xff"}}),
       {{"sound1.snd.txt", "c\na\nb\n"},
        {"c.wav", exported_wav("\x7f")},
        {"a.wav", exported_wav(Bytes("\x00\x80", 2))},
        {"b.wav", exported_wav("\xff")}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound1.snd", c.bank);
    expect_run(run_sndbank({"-e", "1"}, dir.path()), "", 0);
    expect_files(dir.path(), with({{"sound1.snd", c.bank}}, c.written));
    for (const auto &[name, contents] : c.written) {
      if (name == "sound1.snd.txt" || !dir.exists(name)) continue;
      const Bytes data = contents.substr(44);
      EXPECT_EQ(wav_as_python_reads(dir / name),
                "channels 1, width 1, rate 22050, frames " +
                    std::to_string(data.size()) + ", data " + hex(data))
          << name;
    }
  }
}

// A file that holds what export would write is not written again: it
// keeps its time stamps and is the same file, on every path. (It also spares
// the disk a bank's worth of writes.)
TEST(Export, FilesThatHoldWhatItWouldWriteAreLeftAsTheyAre) {
  const Bytes bank = make_bank({{"boom", "\x01\x02"}, {"bang", "\x03"}});
  const Files exported = {{"sound1.snd.txt", "boom\nbang\n"},
                          {"boom.wav", exported_wav("\x01\x02")},
                          {"bang.wav", exported_wav("\x03")}};
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-e"}, cannot_open_banks(2, 14), 1},
      {{"-e", "1"}, "", 0},
      {{"sound1.snd"}, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    ScratchDir dir;
    put_files(dir.path(), with({{"sound1.snd", bank}}, exported));
    std::map<std::string, struct stat> before;
    for (const auto &[name, contents] : exported) {
      const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), old_times, 0), 0);
      ASSERT_EQ(stat((dir / name).c_str(), &before[name]), 0);
    }
    expect_run(run_sndbank(c.args, dir.path()), c.out, c.status);
    expect_files(dir.path(), with({{"sound1.snd", bank}}, exported));
    for (const auto &[name, status] : before) {
      struct stat after;
      ASSERT_EQ(stat((dir / name).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, status.st_ino) << name;
      EXPECT_EQ(after.st_mtime, 1000000000) << name;
    }
  }
}

struct DamagedCase {
  std::string label;
  Bytes bank;
  std::string out;
  Files written;  // besides the bank
};

// A bank whose second entry, "bad", has the given offset and length, between
// two good ones; every entry keeps its line and its WAV file.
std::vector<DamagedCase> entry_outside_cases() {
  const Bytes data = "\x10\x11\x12\x13";  // at 50, up to the end at 54
  const struct {
    const char *label;
    int32_t offset;
    int32_t length;
    size_t start, size;  // the part of the bank that "bad" exports
  } cases[] = {
      {"negative offset", -4, 2, 0, 0},
      {"negative offset reaching into the file", -1, 3, 0, 2},
      {"negative length", 50, -1, 0, 0},
      {"past the end", 53, 4, 53, 1},
      {"wholly past the end", 1000, 2, 0, 0},
      {"starting at the end", 54, 1, 0, 0},
      {"length 0x7fffffff", 50, 0x7fffffff, 50, 4},
      {"offset and length 0x7fffffff", 0x7fffffff, 0x7fffffff, 0, 0},
      {"lowest offset, highest length", INT32_MIN, 0x7fffffff, 0, 0},
  };
  std::vector<DamagedCase> damaged;
  for (const auto &c : cases) {
    const Bytes bank = raw_bank(
        3, {{"first", 50, 2}, {"bad", c.offset, c.length}, {"last", 52, 2}},
        data);
    damaged.push_back(
        {std::string("entry: ") + c.label,
         bank,
         "sound1.snd is damaged: entry 2 (bad) lies outside the file\n",
         {{"sound1.snd.txt", "first\nbad\nlast\n"},
          {"first.wav", exported_wav("\x10\x11")},
          {"bad.wav", exported_wav(bank.substr(c.start, c.size))},
          {"last.wav", exported_wav("\x12\x13")}}});
  }
  return damaged;
}

TEST(Export, DamagedBanksExportWhatTheyHold) {
  std::vector<DamagedCase> cases = {
      {"directory ends inside a record",
       raw_bank(3, {{"one", 26, 2}}, "partial!\x01\x02"),
       "sound1.snd is damaged: its directory ends after 1 of 3 entries\n",
       {{"sound1.snd.txt", "one\n"}, {"one.wav", exported_wav("\x01\x02")}}},
      {"count alone",
       raw_bank(2, {}),
       "sound1.snd is damaged: its directory ends after 0 of 2 entries\n",
       {{"sound1.snd.txt", ""}}},
      {"0 bytes",
       "",
       "sound1.snd is damaged: it is too short to hold its entry count\n",
       {{"sound1.snd.txt", ""}}},
      {"1 byte",
       "\x01",
       "sound1.snd is damaged: it is too short to hold its entry count\n",
       {{"sound1.snd.txt", ""}}},
      {"directory ends early and an entry lies outside",
       raw_bank(2, {{"far", 100, 1}}),
       "sound1.snd is damaged: its directory ends after 1 of 2 entries\n"
       "sound1.snd is damaged: entry 1 (far) lies outside the file\n",
       {{"sound1.snd.txt", "far\n"}, {"far.wav", exported_wav("")}}},
  };
  for (const DamagedCase &c : entry_outside_cases()) cases.push_back(c);

  for (const DamagedCase &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound1.snd", c.bank);
    expect_run(run_sndbank({"-e", "1"}, dir.path()), c.out, 1);
    expect_files(dir.path(), with({{"sound1.snd", c.bank}}, c.written));
  }
}

// A name this system's files cannot hold is saved under its escaped name,
// and said so; every other byte is a plain file name byte here. The list
// keeps the name, so that import finds the file by the same rule.
TEST(Export, NamesAreSavedUnderAFileNameOnlyTheyHave) {
  const struct {
    Bytes name;
    std::string saved;  // the WAV file, less ".wav"
    std::string line;   // the list's line
  } cases[] = {
      {"../x", "..%2Fx", "../x"},
      {"/etc/x", "%2Fetc%2Fx", "/etc/x"},
      {".", "%2E", "."},
      {"..", "%2E%2E", ".."},
      {"%41", "%2541", "%2541"},
      // Names that would once have met in a_b, with a_b itself.
      {"a/b", "a%2Fb", "a/b"},
      {"a\\b", "a\\b", "a\\b"},
      {"a_b", "a_b", "a_b"},
      {"a:b*", "a:b*", "a:b*"},
      // Control bytes: plain in a file name here, escaped in the list.
      {"a\nb", "a\nb", "a%0Ab"},
      {"\x1b[2J", "\x1b[2J", "%1B[2J"},
      {"del\x7f", "del\x7f", "del%7F"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.name));
    // The tool runs one level down, so a name that climbed out of its
    // directory would show up beside it.
    ScratchDir top;
    fs::create_directory(top / "work");
    const std::string work = top / "work";
    const Bytes bank = make_bank({{"ok", "\x01"}, {c.name, "\x02"}});
    put_files(work, {{"sound1.snd", bank}});

    expect_run(run_sndbank({"-e", "1"}, work),
               c.saved == c.name
                   ? ""
                   : "Entry 2 of sound1.snd is saved as " + c.saved +
                         ".wav: its name is not a plain file name\n",
               0);
    EXPECT_EQ(top.files(), std::vector<std::string>{"work"});
    expect_files(work, {{"sound1.snd", bank},
                        {"sound1.snd.txt", "ok\n" + c.line + "\n"},
                        {"ok.wav", exported_wav("\x01")},
                        {c.saved + ".wav", exported_wav("\x02")}});
  }
}

TEST(Export, ARepeatedNameKeepsTheLaterEntryAndBothLines) {
  const struct {
    const char *label;
    Bytes bank;
    std::string out;
    Files written;                                  // besides the bank
    std::pair<std::string, std::string> link = {};  // made before the run
  } cases[] = {
      {"same name",
       make_bank({{"boom", "\x01"}, {"bang", "\x02"}, {"boom", "\x03"}}),
       "Entry 3 of sound1.snd repeats the name boom; its WAV file replaces "
       "the earlier one\n",
       {{"sound1.snd.txt", "boom\nbang\nboom\n"},
        {"boom.wav", exported_wav("\x03")},
        {"bang.wav", exported_wav("\x02")}}},
      // Another name that reaches the same file is found by what the file
      // is, as names that a file system takes as equal are.
      {"a name whose file is a link to an earlier one's",
       make_bank({{"boom", "\x01"}, {"bang", "\x02"}}),
       "Entry 2 of sound1.snd repeats the name bang; its WAV file replaces "
       "the earlier one\n",
       {{"sound1.snd.txt", "boom\nbang\n"},
        {"boom.wav", exported_wav("\x02")},
        {"bang.wav", exported_wav("\x02")}},
       {"bang.wav", "boom.wav"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound1.snd", c.bank);
    if (!c.link.first.empty())
      fs::create_symlink(c.link.second, dir / c.link.first);
    expect_run(run_sndbank({"-e", "1"}, dir.path()), c.out, 1);
    expect_files(dir.path(), with({{"sound1.snd", c.bank}}, c.written));
  }
}

// On a file system that ignores case, as a FAT USB stick does, names that
// differ only in case are one file: the second entry's WAV file replaces
// the first's, under its own spelling, and export says so.
TEST(Export, NamesThatAFileSystemTakesAsOneAreRepeats) {
  ScratchDir mount_point;
  FatMount fat(mount_point.path());
  if (!fat.mounted())
    GTEST_SKIP() << "No case-insensitive file system to try: " << fat.error();
  const std::string dir = mount_point.path();
  const Bytes bank = make_bank({{"Boom", "\x01"}, {"BOOM", "\x02"}});
  write_file(dir + "/sound1.snd", bank);
  expect_run(run_sndbank({"-e", "1"}, dir),
             "Entry 2 of sound1.snd repeats the name BOOM; its WAV file "
             "replaces the earlier one\n",
             1);
  expect_files(dir, {{"sound1.snd", bank},
                     {"sound1.snd.txt", "Boom\nBOOM\n"},
                     {"BOOM.wav", exported_wav("\x02")}});
}

// All banks export into one directory: under -e, a name that a later bank
// shares with an earlier one gets a file of its own, NAME~N.wav, and the
// list of each bank leads import to its own sounds. Exported alone later,
// the bank writes where its list leads.
TEST(Export, ANameSharedAcrossBanksGetsAFileOfItsOwnUnderE) {
  ScratchDir dir;
  const Bytes first = make_bank({{"boom", "\x01"}, {"bang", "\x02"}});
  const Bytes second = make_bank({{"pop", "\x03"}, {"boom", "\x04"}});
  dir.write("sound1.snd", first);
  dir.write("sound2.snd", second);
  expect_run(run_sndbank({"-e"}, dir.path()),
             "Entry 2 of sound2.snd is saved as boom~2.wav: sound1.snd has "
             "an entry of that name\n" +
                 cannot_open_banks(3, 14),
             1);
  const Files exported = {{"sound1.snd", first},
                          {"sound2.snd", second},
                          {"sound1.snd.txt", "boom\nbang\n"},
                          {"sound2.snd.txt", "pop\nboom\n"},
                          {"boom.wav", exported_wav("\x01")},
                          {"bang.wav", exported_wav("\x02")},
                          {"pop.wav", exported_wav("\x03")},
                          {"boom~2.wav", exported_wav("\x04")}};
  expect_files(dir.path(), exported);

  for (const char *number : {"1", "2"}) {
    const std::string list = std::string("sound") + number + ".snd.txt";
    expect_run(run_sndbank({"-i", number, list}, dir.path()), "", 0);
    EXPECT_EQ(
        first_difference(dir.read(std::string("sound") + number + ".snd"),
                         dir.read(std::string("SOUND") + number + ".SND")),
        "")
        << list;
  }

  dir.write("boom.wav", exported_wav("\x7f"));  // bank 1's, edited
  expect_run(run_sndbank({"-e", "2"}, dir.path()), "", 0);
  EXPECT_EQ(hex(dir.read("boom.wav")), hex(exported_wav("\x7f")));
  EXPECT_EQ(hex(dir.read("boom~2.wav")), hex(exported_wav("\x04")));
}

// A name that ends as -e marks another bank's shared name (boom~2) has a
// file of its own, so that neither bank's export writes over the other's
// sound and each list leads import to its own.
TEST(Export, ANameEndingInTildeAndDigitsMeetsNoSharedNamesFile) {
  ScratchDir dir;
  const Bytes first = make_bank({{"boom~2", "\x01"}, {"bang", "\x02"}});
  const Bytes second = make_bank({{"boom", "\x03"}, {"bang", "\x04"}});
  dir.write("sound1.snd", first);
  dir.write("sound2.snd", second);
  expect_run(run_sndbank({"-e"}, dir.path()),
             "Entry 1 of sound1.snd is saved as boom%7E2.wav: its name is "
             "not a plain file name\n"
             "Entry 2 of sound2.snd is saved as bang~2.wav: sound1.snd has "
             "an entry of that name\n" +
                 cannot_open_banks(3, 14),
             1);
  expect_files(dir.path(), {{"sound1.snd", first},
                            {"sound2.snd", second},
                            {"sound1.snd.txt", "boom~2\nbang\n"},
                            {"sound2.snd.txt", "boom\nbang\n"},
                            {"boom%7E2.wav", exported_wav("\x01")},
                            {"bang.wav", exported_wav("\x02")},
                            {"boom.wav", exported_wav("\x03")},
                            {"bang~2.wav", exported_wav("\x04")}});
  for (const std::string number : {"1", "2"}) {
    SCOPED_TRACE("bank " + number);
    expect_run(
        run_sndbank({"-i", number, "sound" + number + ".snd.txt"}, dir.path()),
        "", 0);
    EXPECT_EQ(first_difference(dir.read("sound" + number + ".snd"),
                               dir.read("SOUND" + number + ".SND")),
              "");
  }
}

TEST(Export, OutputsThatCannotBeWritten) {
  const Bytes bank = make_bank({{"boom", "\x01"}, {"bang", "\x02"}});
  const Files wavs = {{"boom.wav", exported_wav("\x01")},
                      {"bang.wav", exported_wav("\x02")}};
  const Files list = {{"sound1.snd.txt", "boom\nbang\n"}};
  const struct {
    const char *label;
    Files present;  // besides the bank
    std::string out;
    Files after;  // besides the bank
  } cases[] = {
      {"a directory holds a WAV file's name",
       {{"boom.wav", A_DIRECTORY}},
       "Could not open boom.wav for output: it is no regular file\n",
       with(with(list, wavs), {{"boom.wav", A_DIRECTORY}})},
      {"a directory holds the list's name",
       {{"sound1.snd.txt", A_DIRECTORY}},
       "Could not open sound1.snd.txt for output: it is no regular file\n",
       {{"sound1.snd.txt", A_DIRECTORY}}},
      // A device is never replaced, and the link to it stays.
      {"a WAV file's name leads to a device",
       {{"boom.wav", A_LINK_TO_A_DEVICE}},
       "Could not open boom.wav for output: it is no regular file\n",
       with(with(list, wavs), {{"boom.wav", A_LINK_TO_A_DEVICE}})},
      {"the list's name leads to a device",
       {{"sound1.snd.txt", A_LINK_TO_A_DEVICE}},
       "Could not open sound1.snd.txt for output: it is no regular file\n",
       {{"sound1.snd.txt", A_LINK_TO_A_DEVICE}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound1.snd", bank);
    put_files(dir.path(), c.present);
    expect_run(run_sndbank({"-e", "1"}, dir.path()), c.out, 1);
    expect_files(dir.path(), with({{"sound1.snd", bank}}, c.after));
  }
}

TEST(Export, ABankThatCannotBeOpenedLeavesAnExistingListAlone) {
  const Files list = {{"sound1.snd.txt", "old list\n"}};
  const struct {
    const char *label;
    Files bank;
  } cases[] = {
      {"no bank", {}},
      {"a directory holds the bank's name", {{"sound1.snd", A_DIRECTORY}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), with(list, c.bank));
    expect_run(run_sndbank({"-e", "1"}, dir.path()),
               "Couldn't open sound1.snd for input\n", 1);
    expect_files(dir.path(), with(list, c.bank));
  }
}

TEST(Export, PercentSignsInNamesAreShownAsTheyAre) {
  const Bytes bank = make_bank({{"%s%n", "\x01"}, {"%d/%x", "\x02"}});
  ScratchDir dir;
  dir.write("sound1.snd", bank);
  put_files(dir.path(), {{"%s%n.wav", A_DIRECTORY}});
  expect_run(run_sndbank({"-e", "1"}, dir.path()),
             "Could not open %s%n.wav for output: it is no regular file\n"
             "Entry 2 of sound1.snd is saved as %d%2F%x.wav: its name is not "
             "a plain file name\n",
             1);
  expect_files(dir.path(), {{"sound1.snd", bank},
                            {"sound1.snd.txt", "%s%n\n%d/%x\n"},
                            {"%s%n.wav", A_DIRECTORY},
                            {"%d%2F%x.wav", exported_wav("\x02")}});
}

}  // namespace
