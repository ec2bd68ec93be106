// Import end to end through the built tool, and the pieces of it that no
// command line can reach cheaply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bank_format.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

// 16-bit PCM as a WAV file holds it: signed, little-endian.
Bytes pcm16(const std::vector<int16_t> &values) {
  Bytes bytes;
  for (int16_t value : values) bytes += le16(static_cast<uint16_t>(value));
  return bytes;
}

Bytes wav8(const Bytes &data) { return make_wav(8, 1, 22050, data); }

Bytes lines(const std::string &line, int count) {
  Bytes text;
  for (int i = 0; i < count; i++) text += line + "\n";
  return text;
}

std::vector<std::string> with(std::vector<std::string> names,
                              const std::string &name) {
  names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

struct stat status_of(const std::string &path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets the umask for one scope; the tool inherits it from the test.
struct UMASK_SCOPE {
  explicit UMASK_SCOPE(mode_t mask) : saved(umask(mask)) {}
  ~UMASK_SCOPE() { umask(saved); }
  mode_t saved;
};

}  // namespace

// Export writes a list and WAV files that import takes back unchanged,
// whatever the names: any bytes but NUL, the names that Windows would merge
// or take for devices, and a first name that starts as a byte order mark
// does.
TEST(ImportRoundTrip, ExportedBankComesBackWithTheSameEntries) {
  std::mt19937 random(20240615);
  const Bytes utf8_mark = "\xef\xbb\xbf", utf16_le = "\xff\xfe",
              utf16_be = "\xfe\xff";
  const std::vector<Bytes> firsts = {utf8_mark + "ab", utf16_le + "cd",
                                     utf16_be + "ef"};
  std::vector<Bytes> chosen = {
      "",       "eight_ch", "a:b",  "a*b",  "a?b",  "a\"b", "a<b",     "a>b",
      "a|b",    "a\\b",     "a/b",  "a_b",  "end.", "end ", "end_",    ".",
      "..",     "%41",      "A",    "100%", "CON",  "ab",   "nul.txt", "COM1",
      "conin$", "../x",     "a\nb", "a\r",  "\x1a"};
  chosen.insert(chosen.end(), firsts.begin(), firsts.end());
  for (const Bytes &first : firsts) {
    SCOPED_TRACE("first " + hex(first));
    std::set<Bytes> names(chosen.begin(), chosen.end());
    names.erase(first);
    while (names.size() < BANK_IMPORT_CAPACITY - 1) {
      Bytes name(1 + random() % 8, ' ');
      for (char &c : name) c = static_cast<char>(1 + random() % 255);
      names.insert(name);
    }
    std::vector<Sound> sounds;
    for (const Bytes &name : names) {
      Bytes data(sounds.size() == 5 ? 0 : random() % 2000, '\0');
      for (char &c : data) c = static_cast<char>(random());
      sounds.push_back({name, data});
    }
    std::shuffle(sounds.begin(), sounds.end(), random);
    sounds.insert(sounds.begin(), {first, "\x01"});

    ScratchDir dir;
    dir.write("sound7.snd", make_bank(sounds));
    const RunResult exported = run_sndbank({"-e", "7"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.out;
    const RunResult imported =
        run_sndbank({"-i", "7", "sound7.snd.txt"}, dir.path());
    ASSERT_EQ(imported.status, 0) << imported.out;
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(bank_difference(sounds, dir.read("SOUND7.SND")), "");
  }
}

// One list and its files, imported with "-i 3 list.txt", and the bank that
// must come of it.
struct ImportCase {
  std::string label;
  Bytes list;
  Files files;
  std::vector<Sound> expected;
  std::string out = "";  // the notices the import shows
};

void PrintTo(const ImportCase &c, std::ostream *out) { *out << c.label; }

class Import : public testing::TestWithParam<ImportCase> {};

TEST_P(Import, WritesTheBank) {
  const ImportCase &c = GetParam();
  ScratchDir dir;
  dir.write("list.txt", c.list);
  put_files(dir.path(), c.files);
  const auto before = dir.files();
  const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  // Only the bank is new: no temporary file is left behind.
  EXPECT_EQ(dir.files(), with(before, "SOUND3.SND"));
  EXPECT_EQ(bank_difference(c.expected, dir.read("SOUND3.SND")), "");
}

const Bytes TEN(10, '\x11'), TWENTY(20, '\x22'), THIRTY(30, '\x33');
const std::string LONG_DIRECTORY = std::string(150, 'd') + "/";
const std::string LONG_LINE = LONG_DIRECTORY + std::string(149, 'n');
const std::string ONE_NAME_CUT =
    "1 name in list.txt is longer than 8 bytes: the bank keeps the whole "
    "characters of its first 8\n";

// A full bank: sounds s000 to s127, each of one byte.
ImportCase full_bank() {
  ImportCase full{"ExactlyCapacity", "", {}, {}};
  for (int i = 0; i < BANK_IMPORT_CAPACITY; i++) {
    char name[16];  // room for any int, which gcc checks for
    std::snprintf(name, sizeof name, "s%03d", i);
    full.list += std::string(name) + "\n";
    full.files[std::string(name) + ".wav"] =
        wav8(Bytes(1, static_cast<char>(0x80 + i)));
    full.expected.push_back({name, Bytes(1, static_cast<char>(i))});
  }
  return full;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Import,
    testing::Values(
        // The smallest real bank: 21 bytes, data 00 7f 80 at offset 18.
        ImportCase{"OneEntry",
                   "boom\n",
                   {{"boom.wav", wav8(Bytes("\x80\xff\x00", 3))}},
                   {{"boom", Bytes("\x00\x7f\x80", 3)}}},
        ImportCase{"EmptyListGivesCountZero", "", {}, {}},
        // Offsets 50, 60 and 80; 110 bytes.
        ImportCase{"ThreeEntriesBackToBack",
                   "a\nb\nc\n",
                   {{"a.wav", wav8(TEN)},
                    {"b.wav", wav8(TWENTY)},
                    {"c.wav", wav8(THIRTY)}},
                   {{"a", Bytes(10, '\x91')},
                    {"b", Bytes(20, '\xa2')},
                    {"c", Bytes(30, '\xb3')}}},
        // The WAV file of all ten characters, not the one of the stored
        // eight.
        ImportCase{
            "TenCharacterName",
            "abcdefghij\n",
            {{"abcdefghij.wav", wav8("\x81")}, {"abcdefgh.wav", wav8("\x82")}},
            {{"abcdefgh", "\x01"}},
            ONE_NAME_CUT},
        // Cut between characters: the ninth byte ends a two-byte one.
        ImportCase{"NineByteUtf8Name",
                   "abcdefg\xc3\xa9\n",
                   {{"abcdefg\xc3\xa9.wav", wav8("\x81")}},
                   {{"abcdefg", "\x01"}},
                   ONE_NAME_CUT},
        // A list line finds the file export wrote for its name, and a file
        // a user named as the line first; escapes in a line are the name's.
        ImportCase{"LinesFindTheFilesOfTheirNames",
                   "a/b\n%2Fc\nd_e\n100%\n%2541\n",
                   {{"a%2Fb.wav", wav8("\x81")},
                    {"%2Fc.wav", wav8("\x82")},
                    {"d_e.wav", wav8("\x83")},
                    {"100%.wav", wav8("\x84")},
                    {"%2541.wav", wav8("\x85")},
                    {"A.wav", wav8("\x8f")}},
                   {{"a/b", "\x01"},
                    {"/c", "\x02"},
                    {"d_e", "\x03"},
                    {"100%", "\x04"},
                    {"%41", "\x05"}}},
        // The file export wrote for a name comes before the line taken as
        // a path, which is looked for where there is none.
        ImportCase{"TheEscapedFileComesBeforeTheLineAsAPath",
                   "a/b\nsfx/boom\n",
                   {{"a%2Fb.wav", wav8("\x81")},
                    {"a/b.wav", wav8("\x8f")},
                    {"sfx/boom.wav", wav8("\x82")}},
                   {{"a/b", "\x01"}, {"sfx/boom", "\x02"}}},
        ImportCase{"EmptyLineLoadsDotWav",
                   "a\n\nb\n",
                   {{"a.wav", wav8("\x81")},
                    {".wav", wav8("\x82")},
                    {"b.wav", wav8("\x83")}},
                   {{"a", "\x01"}, {"", "\x02"}, {"b", "\x03"}}},
        ImportCase{"LastLineWithoutNewline",
                   "a\nb",
                   {{"a.wav", wav8("\x81")}, {"b.wav", wav8("\x82")}},
                   {{"a", "\x01"}, {"b", "\x02"}}},
        // A CR kept in the name would load "a\r.wav".
        ImportCase{"CrLfLineEnds",
                   "a\r\nb\r\n",
                   {{"a.wav", wav8("\x81")},
                    {"a\r.wav", wav8("\x8f")},
                    {"b.wav", wav8("\x82")}},
                   {{"a", "\x01"}, {"b", "\x02"}}},
        // 300 characters, split by a directory so that the file can exist.
        ImportCase{"LongLineLoadsTheWholeName",
                   LONG_LINE + "\n",
                   {{LONG_LINE + ".wav", wav8("\x81")},
                    {"dddddddd.wav", wav8("\x82")}},
                   {{"dddddddd", "\x01"}},
                   ONE_NAME_CUT},
        // Names from an 8-bit code page, as old banks hold them: each is
        // opened byte for byte, as export wrote it.
        ImportCase{"NamesThatAreNotUtf8",
                   "\xe9t\xe9\n\x80x\n\xeb\xd2\xee\xa3\n",
                   {{"\xe9t\xe9.wav", wav8("\x81")},
                    {"\x80x.wav", wav8("\x82")},
                    {"\xeb\xd2\xee\xa3.wav", wav8("\x83")}},
                   {{"\xe9t\xe9", "\x01"},
                    {"\x80x", "\x02"},
                    {"\xeb\xd2\xee\xa3", "\x03"}}},
        // Lists as Notepad and old editors save them: a UTF-8 byte order
        // mark is no part of the first name, a UTF-16 list gives its names
        // as UTF-8, and a last line that is DOS's end-of-file mark ends it.
        ImportCase{"Utf8ByteOrderMark",
                   "\xef\xbb\xbf"
                   "boom\r\n",
                   {{"boom.wav", wav8("\x81")}},
                   {{"boom", "\x01"}}},
        ImportCase{"Utf16LittleEndian",
                   Bytes("\xff\xfe"
                         "b\0o\0o\0m\0\r\0\n\0"
                         "\xe9\0t\0\r\0\n\0"
                         "\x3d\xd8\x0a\xdd\r\0\n\0",
                         30),
                   {{"boom.wav", wav8("\x81")},
                    {"\xc3\xa9t.wav", wav8("\x82")},
                    {"\xf0\x9f\x94\x8a.wav", wav8("\x83")}},
                   {{"boom", "\x01"},
                    {"\xc3\xa9t", "\x02"},
                    {"\xf0\x9f\x94\x8a", "\x03"}}},
        ImportCase{
            "Utf16BigEndianWithoutLastNewline",
            Bytes("\xfe\xff"
                  "\0b\0o\0o\0m\0\n"
                  "\0\xe9\0t",
                  16),
            {{"boom.wav", wav8("\x81")}, {"\xc3\xa9t.wav", wav8("\x82")}},
            {{"boom", "\x01"}, {"\xc3\xa9t", "\x02"}}},
        ImportCase{"EndOfFileMarkEndsTheList",
                   "boom\r\nbang\r\n\x1a",
                   {{"boom.wav", wav8("\x81")}, {"bang.wav", wav8("\x82")}},
                   {{"boom", "\x01"}, {"bang", "\x02"}}},
        // A NUL ends the name: the WAV file is that name plus .wav, never a
        // file the list does not name.
        ImportCase{"NulEndsTheName",
                   Bytes("abc\0xyz\n", 8),
                   {{"abc.wav", wav8("\x81")}, {"abc", wav8("\x82")}},
                   {{"abc", "\x01"}}},
        full_bank(),
        // A 16-bit value v becomes (v + 128) >> 8, clamped: each value here
        // sits at a boundary, where half a step rounds up.
        ImportCase{
            "SixteenBitMonoRoundsToNearest",
            "m\n",
            {{"m.wav", make_wav(16, 1, 22050,
                                pcm16({0, 127, 128, 383, 384, -128, -129, -385,
                                       32639, 32640, 32767, -32768}))}},
            {{"m", from_hex("00 00 01 01 02 00 ff fe 7f 7f 7f 80")}}},
        // Channels are averaged exactly, then rounded once.
        ImportCase{
            "SixteenBitStereo",
            "s\n",
            {{"s.wav", make_wav(16, 2, 22050,
                                pcm16({0, 0, 32767, 32767, -32768, -32768,
                                       32767, -32768, 256, 512, -1, 0, 127, 128,
                                       128, 128, 1000, -1000}))}},
            {{"s", from_hex("00 7f 80 00 02 00 00 01 00")}}},
        ImportCase{"EightBitStereo",
                   "s\n",
                   {{"s.wav", make_wav(8, 2, 22050,
                                       from_hex("80 80 ff ff 00 00 ff 00 10 30 "
                                                "81 82 7f 80 00 01"))}},
                   {{"s", from_hex("00 7f 80 00 a0 02 00 81")}}}),
    [](const testing::TestParamInfo<ImportCase> &info) {
      return info.param.label;
    });

// Names the bank keeps differently from the list are notices: the bank is
// written whole, with status 0.
TEST(ImportNotices, NamesThatTheBankChanges) {
  struct Case {
    std::string label;
    Bytes list;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"one long name", "explosion\n",
       "1 name in list.txt is longer than 8 bytes: the bank keeps the whole "
       "characters of its first 8\n"},
      // Two lines that become one bank name: the next export writes one
      // WAV file for both, the later one's.
      {"long names that become one",
       "explosion_big\nboom\nexplosion_small\nexplosion_far\n",
       "Lines 1 (explosion_big) and 3 (explosion_small) of list.txt give the "
       "same bank name explosio: an export of the bank keeps only the sound "
       "of line 3\n"
       "Lines 3 (explosion_small) and 4 (explosion_far) of list.txt give the "
       "same bank name explosio: an export of the bank keeps only the sound "
       "of line 4\n"
       "3 names in list.txt are longer than 8 bytes: the bank keeps the "
       "whole characters of their first 8\n"},
      {"a line repeated", "boom\nboom\n",
       "Lines 1 (boom) and 2 (boom) of list.txt give the same bank name boom: "
       "an export of the bank keeps only the sound of line 2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("list.txt", c.list);
    for (const char *name : {"explosion", "explosion_big", "explosion_small",
                             "explosion_far", "boom"})
      dir.write(std::string(name) + ".wav", wav8("\x81"));
    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(dir.exists("SOUND1.SND"));
  }
}

// A list saved again in another encoding (Notepad's UTF-8 or UTF-16) gives
// back the bank's own bytes where a name reads as one of the bank's by the
// rule for file names; a name outside ASCII that reads as none of them is
// reported, status 1.
TEST(ImportNotices, AListSavedInAnotherEncodingKeepsTheBanksNames) {
  const Bytes cafe_1252 = "caf\xE9", cafe_utf8 = "caf\xC3\xA9";
  const struct {
    std::string label;
    Bytes old_name;  // the bank's, before the import
    Bytes list;
    std::string out;
    int status;
    Bytes new_name;
  } cases[] = {
      {"Windows-1252 name, list as UTF-8", cafe_1252,
       cafe_utf8 + "\nboom\n", "", 0, cafe_1252},
      {"Windows-1252 name, list as UTF-16",
       cafe_1252,
       Bytes("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0b\0o\0o\0m\0", 22),
       "", 0, cafe_1252},
      {"UTF-8 name, list as Windows-1252", cafe_utf8, cafe_1252 + "\nboom\n",
       "", 0, cafe_utf8},
      {"a name the bank does not have", cafe_1252, "caf\xC3\xA8\nboom\n",
       "Line 1 of list.txt: cafe is no name of SOUND1.SND, nor reads "
       "as one; saved in another encoding, the list may have changed it\n",
       1, "caf\xC3\xA8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("SOUND1.SND", make_bank({{c.old_name, "\x05"}, {"boom", "\x06"}}));
    dir.write("list.txt", c.list);
    for (const Bytes &name : {cafe_1252, cafe_utf8, Bytes("caf\xC3\xA8"),
                              Bytes("boom")})
      dir.write(name + ".wav", wav8("\x81"));
    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(bank_difference({{c.new_name, "\x01"}, {"boom", "\x01"}},
                              dir.read("SOUND1.SND")),
              "");
  }
}

// The bank number and the list name as the command line gives them.
struct CommandCase {
  std::string label;
  std::vector<std::string> args;
  std::string bank;  // "" when nothing may be written
  int status;
};

TEST(ImportCommandLine, NamesTheBankFromTheNumber) {
  const std::vector<CommandCase> cases = {
      {"extra argument ignored",
       {"-i", "3", "list.txt", "extra"},
       "SOUND3.SND",
       0},
      {"non-numeric number is 0", {"-i", "x", "list.txt"}, "SOUND0.SND", 0},
      {"negative number", {"-i", "-2", "list.txt"}, "SOUND-2.SND", 0},
      {"no list", {"-i", "3"}, "", 2},
  };
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("list.txt", "a\n");
    dir.write("a.wav", wav8("\x81"));
    const auto before = dir.files();
    const RunResult run = run_sndbank(c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.bank.empty()) {
      EXPECT_EQ(dir.files(), before);
    } else {
      EXPECT_EQ(dir.files(), with(before, c.bank));
      EXPECT_EQ(bank_difference({{"a", "\x01"}}, dir.read(c.bank)), "");
    }
  }
}

// The list may lie anywhere, under a path of any length (this one is longer
// than 31 characters); the WAV files and the bank are still found and
// written in the working directory.
TEST(ImportCommandLine, ListInAnotherDirectory) {
  ScratchDir work, elsewhere;
  elsewhere.write("names.txt", "a\n");
  elsewhere.write("a.wav", wav8("\x8f"));
  work.write("a.wav", wav8("\x81"));
  const RunResult run =
      run_sndbank({"-i", "3", elsewhere / "names.txt"}, work.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(bank_difference({{"a", "\x01"}}, work.read("SOUND3.SND")), "");
  EXPECT_EQ(elsewhere.files(),
            (std::vector<std::string>{"a.wav", "names.txt"}));
}

// Two lines of different names that reach one file, on a file system that
// ignores case (a FAT stick) or through a link, would give two entries one
// sound unseen: the bank is written, and the run says so with status 1.
TEST(ImportNotices, LinesThatReachOneFileAreReported) {
  ScratchDir fat_point, plain;
  FatMount fat(fat_point.path());
  const struct {
    const char *label;
    std::string dir;
    bool link;  // BOOM.wav made a hard link to boom.wav
  } cases[] = {
      {"a hard link", plain.path(), true},
      {"names that differ in case", fat_point.path(), false},  // last
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.link && !fat.mounted())
      GTEST_SKIP() << "No case-insensitive file system to try: " << fat.error();
    write_file(c.dir + "/list.txt", "boom\nBOOM\nbang\n");
    write_file(c.dir + "/boom.wav", wav8("\x81"));
    write_file(c.dir + "/bang.wav", wav8("\x82"));
    if (c.link)
      std::filesystem::create_hard_link(c.dir + "/boom.wav",
                                        c.dir + "/BOOM.wav");
    const RunResult run = run_sndbank({"-i", "3", "list.txt"}, c.dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Lines 1 (boom) and 2 (BOOM) of list.txt both read BOOM.wav: "
              "the file system takes their names as one\n");
    // fusefat loses a write over bytes written before, as the bank's
    // directory is: there the bank is only looked for.
    if (c.link)
      EXPECT_EQ(bank_difference(
                    {{"boom", "\x01"}, {"BOOM", "\x01"}, {"bang", "\x02"}},
                    read_file(c.dir + "/SOUND3.SND")),
                "");
    else
      EXPECT_TRUE(std::filesystem::exists(c.dir + "/SOUND3.SND"));
  }
}

// A name that is too long for a file only as NAME~K is looked for further,
// and found, without a word about NAME~K.
TEST(ImportCommandLine, ANameTooLongOnlyWithItsBankNumberIsFound) {
  ScratchDir dir;
  const std::string name(250, 'n');
  dir.write("sound3.snd.txt", name + "\n");
  dir.write(name + ".wav", wav8("\x81"));
  const RunResult run = run_sndbank({"-i", "3", "sound3.snd.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "1 name in sound3.snd.txt is longer than 8 bytes: the bank keeps "
            "the whole characters of its first 8\n");
  EXPECT_EQ(bank_difference({{"nnnnnnnn", "\x01"}}, dir.read("SOUND3.SND")),
            "");
}

// The end of the message for a missing sound.
const std::string NOR_OTHERS =
    ", nor a .flac, .ogg, .oga, .opus, .mp3, .aiff or .aif file of that name\n";

// An import that must write nothing, and the messages it shows.
struct RefusedCase {
  std::string label;
  std::string list_path;
  Files files;                           // the list among them, if any
  std::vector<std::string> directories;  // made before the files
  std::string out;
};

TEST(ImportRefused, WritesNothingAndReportsEveryProblem) {
  const std::vector<RefusedCase> cases = {
      {"missing list",
       "nolist.txt",
       {},
       {},
       "Could not open nolist.txt for input\n"},
      {"list is a directory",
       "names",
       {},
       {"names"},
       "Could not open names for input\n"},
      {"more names than a bank holds",
       "list.txt",
       {{"list.txt", lines("a", BANK_IMPORT_CAPACITY + 1)},
        {"a.wav", wav8("\x81")}},
       {},
       "list.txt lists more than 128 sounds\n"},
      // Every WAV file that cannot be read, in list order, and the good ones
      // are not written either.
      {"unreadable WAV files",
       "list.txt",
       {{"list.txt", "good\nmissing\nempty\ngood\ngarbage\nfolder\nlast"},
        {"good.wav", wav8("\x81")},
        {"empty.wav", ""},
        {"garbage.wav", "this is no RIFF file, just text"}},
       {"folder.wav"},
       "Couldn't open missing.wav for input: no such file" + NOR_OTHERS +
           "Couldn't open empty.wav for input: not a sound file\n"
           "Couldn't open garbage.wav for input: not a sound file\n"
           "Couldn't open folder.wav for input: not a regular file\n"
           "Couldn't open last.wav for input: no such file" +
           NOR_OTHERS},
      // The list names sounds, not files: a line that ends in .wav asks
      // for x.wav.wav.
      {"a line with the .wav suffix",
       "list.txt",
       {{"list.txt", "good.WAV\n"}, {"good.WAV", wav8("\x81")}},
       {},
       "Couldn't open good.WAV.wav for input: no such file (the list names "
       "each sound without its extension)\n"},
      // Lines that are hard to see in an editor are named by number.
      {"an empty line and one that ends in a space",
       "list.txt",
       {{"list.txt", "good\n\nboom \n"},
        {"good.wav", wav8("\x81")},
        {"boom.wav", wav8("\x81")}},
       {},
       "Couldn't open .wav for input: no such file (line 2 of list.txt is "
       "empty)\n"
       "Couldn't open boom .wav for input: no such file, nor a .flac, .ogg, "
       ".oga, .opus, .mp3, .aiff or .aif file of that name (line 3 of "
       "list.txt ends in a space)\n"},
      // Only a file that is not there is "no such file": the system says
      // what else stopped the look-up.
      {"a name longer than a file name may be",
       "list.txt",
       {{"list.txt", std::string(300, 'x') + "\n"}},
       {},
       "Couldn't open " + std::string(300, 'x') +
           ".wav for input: File name too long\n"},
      // Too long only with the bank's ~3, the name is missing, not too long.
      {"a name too long only as NAME~K",
       "sound3.snd.txt",
       {{"sound3.snd.txt", std::string(250, 'n') + "\n"}},
       {},
       "Couldn't open " + std::string(250, 'n') +
           ".wav for input: no such file" + NOR_OTHERS},
      // DOS's end-of-file mark ends a list only as its last line, and a
      // bank's worth of lines before it are still too many.
      {"an end-of-file mark that is not the last line",
       "list.txt",
       {{"list.txt", "good\n\x1a\ngood\n"}, {"good.wav", wav8("\x81")}},
       {},
       "Couldn't open ?.wav for input: no such file" + NOR_OTHERS},
      {"more names than a bank holds, then the end-of-file mark",
       "list.txt",
       {{"list.txt", lines("a", BANK_IMPORT_CAPACITY + 1) + "\x1a"},
        {"a.wav", wav8("\x81")}},
       {},
       "list.txt lists more than 128 sounds\n"},
  };
  const Bytes old_bank = make_bank({{"old", "\x01\x02"}});
  for (const RefusedCase &c : cases) {
    for (const bool bank_exists : {false, true}) {
      SCOPED_TRACE(c.label + (bank_exists ? ", over an old bank" : ""));
      ScratchDir dir;
      for (const std::string &directory : c.directories)
        std::filesystem::create_directory(dir / directory);
      put_files(dir.path(), c.files);
      ino_t old_inode = 0;
      if (bank_exists) {
        dir.write("SOUND3.SND", old_bank);
        chmod((dir / "SOUND3.SND").c_str(), 0640);
        old_inode = status_of(dir / "SOUND3.SND").st_ino;
      }
      const auto before = dir.files();
      const RunResult run = run_sndbank({"-i", "3", c.list_path}, dir.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, "");
      // No bank and no temporary file; an old bank is the same file, with
      // the same bytes and mode.
      EXPECT_EQ(dir.files(), before);
      if (bank_exists) {
        EXPECT_EQ(first_difference(old_bank, dir.read("SOUND3.SND")), "");
        const struct stat status = status_of(dir / "SOUND3.SND");
        EXPECT_EQ(status.st_ino, old_inode);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
      }
    }
  }
}

// A line that outgrows the memory it may use is a read error, not the end
// of the list: the bank must not be replaced by the names read so far.
TEST(ImportRefused, ListThatOutgrowsMemoryIsAReadError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
#endif
  ScratchDir dir;
  const Bytes old_bank = make_bank({{"old", "\x01\x02"}});
  dir.write("SOUND3.SND", old_bank);
  dir.write("a.wav", wav8("\x81"));
  dir.write("list.txt", "a\n");
  // 400 MiB of NUL bytes and no newline, taking no room on the disk.
  ASSERT_EQ(truncate((dir / "list.txt").c_str(), 400 << 20), 0);
  RunOptions options;
  options.address_space_mib = 300;
  const RunResult run =
      run_sndbank({"-i", "3", "list.txt"}, dir.path(), options);
  EXPECT_EQ(run.out, "Could not read list.txt\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(first_difference(old_bank, dir.read("SOUND3.SND")), "");
  EXPECT_EQ(dir.files(),
            (std::vector<std::string>{"SOUND3.SND", "a.wav", "list.txt"}));
}

// A sound too large for a bank is refused as soon as its header shows it,
// before any reader takes it in: the library's reader would load it whole.
TEST(ImportRefused, ASoundTooLargeIsJudgedFromItsHeader) {
  const struct {
    const char *label;
    int bits;
    int rate;  // low, so that the bank would need twice the bytes or more
    uint32_t data_size;
  } cases[] = {
      {"8-bit, the library's reader", 8, 11025, 0x46000000},  // 1.1 GiB
      {"24-bit, libsndfile", 24, 8000, 0xC0000000},           // 3 GiB
  };
  const Bytes old_bank = make_bank({{"old", "\x01\x02"}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("SOUND3.SND", old_bank);
    dir.write("list.txt", "big\n");
    // The header, then data that take no room on the disk.
    Bytes header = make_wav(c.bits, 1, c.rate, "");
    header.replace(4, 4, le32(36 + c.data_size));
    header.replace(40, 4, le32(c.data_size));
    dir.write("big.wav", header);
    ASSERT_EQ(truncate((dir / "big.wav").c_str(), 44 + off_t{c.data_size}), 0);

    const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
    EXPECT_EQ(run.out, "The sounds in list.txt are too large for one bank\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "KiB at the peak";
    EXPECT_EQ(first_difference(old_bank, dir.read("SOUND3.SND")), "");
  }
}

// A bank that is a link is written where the link points, as writing it in
// place would; the link stays a link.
TEST(ImportLinkedBank, ReplacesTheFileTheLinkPointsAt) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  dir.write("real/bank.snd", make_bank({{"old", "\x01\x02"}}));
  std::filesystem::create_symlink("real/bank.snd", dir / "SOUND3.SND");
  dir.write("boom.wav", wav8(Bytes("\x80\xff\x00", 3)));
  dir.write("list.txt", "boom\n");

  const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "SOUND3.SND"));
  EXPECT_EQ(hex(dir.read("real/bank.snd")),
            hex(make_bank({{"boom", Bytes("\x00\x7f\x80", 3)}})));
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"SOUND3.SND", "boom.wav",
                                                   "list.txt", "real"}));
  std::vector<std::string> beside_target;  // no temporary file either
  for (const auto &entry : std::filesystem::directory_iterator(dir / "real"))
    beside_target.push_back(entry.path().filename());
  EXPECT_EQ(beside_target, std::vector<std::string>{"bank.snd"});
}

TEST(ImportPermissions, NewBankGetsTheUsualModeUnderTheUmask) {
  for (const mode_t mask : {022, 027, 002, 077}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ScratchDir dir;
    dir.write("list.txt", "a\n");
    dir.write("a.wav", wav8("\x81"));
    RunResult run;
    {
      UMASK_SCOPE scope(mask);
      run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
    }
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(status_of(dir / "SOUND3.SND").st_mode & 07777, 0666 & ~mask);
  }
}

TEST(ImportPermissions, ExistingBankKeepsItsMode) {
  ScratchDir dir;
  dir.write("list.txt", "a\n");
  dir.write("a.wav", wav8("\x81"));
  dir.write("SOUND3.SND", make_bank({{"old", "\x01\x02"}}));
  chmod((dir / "SOUND3.SND").c_str(), 0604);
  const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(bank_difference({{"a", "\x01"}}, dir.read("SOUND3.SND")), "");
  EXPECT_EQ(status_of(dir / "SOUND3.SND").st_mode & 07777, 0604u);
}

// WAV files from real encoders at several rates, converted as sox converts
// them to the bank's rate and signed 8-bit mono without dither; a sample
// may differ by one where the two round a tie differently.
TEST(ImportRealEncoders, MatchesSoxConversion) {
  struct Encoded {
    std::string name;
    std::string command;  // writes name.wav
  };
  const std::vector<Encoded> encoded = {
      {"sine16",
       "sox -V1 -n -r 22050 -b 16 -c 1 sine16.wav synth 0.2 sine 440"},
      {"noise16",
       "sox -V1 -n -r 44100 -b 16 -c 2 noise16.wav synth 0.2 whitenoise sine "
       "300"},
      {"sine8", "sox -V1 -n -r 11025 -b 8 -c 1 sine8.wav synth 0.2 sine 500"},
      {"noise8",
       "sox -V1 -n -r 22050 -b 8 -c 2 noise8.wav synth 0.2 sine 500 "
       "whitenoise"},
      {"speech", "espeak-ng -w speech.wav 'sound bank'"},
  };
  ScratchDir dir;
  Bytes list;
  for (const Encoded &e : encoded) {
    int status = 0;
    const std::string out =
        shell("cd '" + dir.path() + "' && " + e.command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << e.command << ": " << out;
    list += e.name + "\n";
  }
  dir.write("list.txt", list);
  const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  const Bytes bank = dir.read("SOUND3.SND");

  for (size_t i = 0; i < encoded.size(); i++) {
    const std::string &name = encoded[i].name;
    SCOPED_TRACE(name);
    int status = 0;
    const std::string reference =
        shell("sox -V1 '" + (dir / name) +
                  ".wav' -D -r 22050 -b 8 -e signed -c 1 -t raw -",
              &status);
    ASSERT_EQ(status, 0);
    const auto field = [&](size_t at) {
      uint32_t value = 0;
      for (int b = 3; b >= 0; b--)
        value = value << 8 | static_cast<unsigned char>(bank[at + b]);
      return value;
    };
    const size_t offset = field(2 + 16 * i + 8),
                 length = field(2 + 16 * i + 12);
    ASSERT_EQ(length, reference.size());
    ASSERT_LE(offset + length, bank.size());
    for (size_t s = 0; s < length; s++) {
      const int ours = static_cast<signed char>(bank[offset + s]);
      const int theirs = static_cast<signed char>(reference[s]);
      ASSERT_LE(std::abs(ours - theirs), 1)
          << "first sample that differs: " << s << ": bank " << ours << ", sox "
          << theirs;
    }
  }
}
