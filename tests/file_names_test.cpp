#include "file_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// The name rule: what each system's files cannot hold is escaped, and
// nothing else, so that no two names meet in one file.
TEST(FileNameFor, EscapesWhatTheSystemCannotHoldAndNothingElse) {
  const struct {
    Bytes name;
    std::string posix;
    std::string windows;
  } cases[] = {
      {"boom", "boom", "boom"},
      {"", "", ""},
      // Nine names that would all have been "a_b".
      {"a:b", "a:b", "a%3Ab"},
      {"a*b", "a*b", "a%2Ab"},
      {"a?b", "a?b", "a%3Fb"},
      {"a\"b", "a\"b", "a%22b"},
      {"a<b", "a<b", "a%3Cb"},
      {"a>b", "a>b", "a%3Eb"},
      {"a|b", "a|b", "a%7Cb"},
      {"a\\b", "a\\b", "a%5Cb"},
      {"a/b", "a%2Fb", "a%2Fb"},
      {"../x", "..%2Fx", "..%2Fx"},
      // Windows drops a last dot or space: only that byte is escaped.
      {"end.", "end.", "end%2E"},
      {"end ", "end ", "end%20"},
      {"b ..", "b ..", "b .%2E"},
      {".", "%2E", "%2E"},
      {"..", "%2E%2E", "%2E%2E"},
      {"...", "...", "..%2E"},
      // Devices, in any case, with or without an extension: their first
      // byte.
      {"CON", "CON", "%43ON"},
      {"nul.txt", "nul.txt", "%6Eul.txt"},
      {"Com7", "Com7", "%43om7"},
      {"nul .a", "nul .a", "%6Eul .a"},
      {"CONIN$", "CONIN$", "%43ONIN$"},
      {"COM\xb9", "COM\xb9", "%43OM\xb9"},
      {"lpt\xc2\xb2.x", "lpt\xc2\xb2.x", "%6Cpt\xc2\xb2.x"},
      {"con.", "con.", "%63on%2E"},
      {"COM0", "COM0", "COM0"},
      {"CONSOLE", "CONSOLE", "CONSOLE"},
      // Control bytes are plain bytes on Linux; DEL is one on Windows too.
      {"a\nb\x7f", "a\nb\x7f", "a%0Ab\x7f"},
      // A '%' that an escape could be read into, and one that none could.
      {"%41", "%2541", "%2541"},
      {"%2f", "%252f", "%252f"},
      {"100%", "100%", "100%"},
      {"%4", "%4", "%4"},
      {"%%41", "%%2541", "%%2541"},
      {"caf\xe9", "caf\xe9", "caf\xe9"},
      // A last '~' and digits would meet -e's NAME~N of another bank.
      {"boom~2", "boom%7E2", "boom%7E2"},
      {"~12", "%7E12", "%7E12"},
      {"a~~1", "a~%7E1", "a~%7E1"},
      {"boom~", "boom~", "boom~"},
      {"a~2b", "a~2b", "a~2b"},
      {"a~\xb2", "a~\xb2", "a~\xb2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.name));
    EXPECT_EQ(file_name_for(c.name, POSIX_FILE_NAMES), c.posix);
    EXPECT_EQ(file_name_for(c.name, WINDOWS_FILE_NAMES), c.windows);
    EXPECT_EQ(hex(name_from_file_name(c.posix)), hex(c.name));
    EXPECT_EQ(hex(name_from_file_name(c.windows)), hex(c.name));
  }
}

// Any name but one with a NUL comes back from its file name, under both
// rules, so no two names can share one: names of 1 to 8 bytes of every
// value, with the bytes that the rules treat apart drawn often.
TEST(FileNameFor, IsInvertedByNameFromFileName) {
  std::mt19937 random(20240617);
  const Bytes special =
      "%./\\:*?\"<>| \x01\x1f\x7f"
      "0aAfF9CcNnOoUuLl$\xb9\xc2~1";
  for (const FILE_NAME_RULES rules : {POSIX_FILE_NAMES, WINDOWS_FILE_NAMES}) {
    for (int i = 0; i < 50000; i++) {
      Bytes name(1 + random() % 8, ' ');
      for (char &c : name)
        c = random() % 2 ? special[random() % special.size()]
                         : static_cast<char>(1 + random() % 255);
      const std::string stem = file_name_for(name, rules);
      ASSERT_EQ(hex(name_from_file_name(stem)), hex(name))
          << "stem " << hex(stem);
    }
  }
}

TEST(NameFromFileName, DecodesEitherCaseButNoNul) {
  EXPECT_EQ(name_from_file_name("a%2fb%2Fc"), "a/b/c");
  EXPECT_EQ(name_from_file_name("%00x"), "%00x");
  EXPECT_EQ(name_from_file_name("%zz%4"), "%zz%4");
}

TEST(BankFileName, IsSoundNSndOrItsListInAnyCase) {
  const struct {
    std::string name;
    bool bank;
    std::string digits;
    bool is_list;
  } cases[] = {
      {"sound3.snd", true, "3", false},
      {"SOUND03.SND.TXT", true, "03", true},
      {"Sound14.Snd", true, "14", false},
      {"sound123456789.snd", true, "123456789", false},
      {"sound1234567890.snd", false, "", false},
      {"sound.snd", false, "", false},
      {"sound3.snd.bak", false, "", false},
      {"sound-3.snd", false, "", false},
      {"boom.wav", false, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string digits;
    bool is_list = false;
    ASSERT_EQ(read_bank_file_name(c.name, digits, is_list), c.bank);
    if (!c.bank) continue;
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(is_list, c.is_list);
  }
}

TEST(HasExtension, MatchesTheEndInAnyCase) {
  const struct {
    const char *name;
    const char *extension;
    bool has;
  } cases[] = {
      {"boom.wav", ".wav", true},      {"BOOM.WaV", ".wav", true},
      {"sound1.SND", ".snd", true},    {"wav", ".wav", false},
      {"boom.wav.txt", ".wav", false}, {"boomwav", ".wav", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(has_extension(c.name, c.extension), c.has)
        << c.name << " " << c.extension;
}

}  // namespace
