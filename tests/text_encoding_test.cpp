// How a name's bytes become a Windows file name: the same characters on
// every machine, whatever its language setting, so that a bank exported on
// one machine imports on another. The rule is plain code, checked here on
// any system.
#include "text_encoding.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace sndbank_test;

namespace {

std::string code_points(const std::u16string &text) {
  std::string shown;
  char unit[8];
  for (const char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%s%04X", shown.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    shown += unit;
  }
  return shown;
}

TEST(WindowsFileName, Utf8IsReadAsUtf8AndEveryOtherByteAsWindows1252) {
  const struct {
    const char *label;
    Bytes name;
    std::u16string file_name;
  } cases[] = {
      {"ASCII is unchanged", "boom_1.x", u"boom_1.x"},
      {"Windows-1252", "caf\xe9", u"caf\u00e9"},
      {"UTF-8", "caf\xc3\xa9", u"caf\u00e9"},
      {"Windows-1252's own characters", "\x80\x83\x9f", u"\u20ac\u0192\u0178"},
      {"the five bytes it leaves undefined", "\x81\x8d\x8f\x90\x9d",
       u"\u0081\u008d\u008f\u0090\u009d"},
      {"a sequence cut short", "\xe2\x82", u"\u00e2\u201a"},
      {"an overlong form", "\xc0\xaf", u"\u00c0\u00af"},
      {"a surrogate written as UTF-8", "\xed\xa0\x80", u"\u00ed\u00a0\u20ac"},
      {"beyond the basic plane", "\xf0\x9f\x94\x8a", u"\U0001F50A"},
      {"Shift-JIS bytes with a backslash", "\x83\x5c", u"\u0192\\"},
      {"both kinds in one name", "\xe9t\xc3\xa9", u"\u00e9t\u00e9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(code_points(windows_file_name(c.name)), code_points(c.file_name));
  }
}

TEST(Utf8FromUtf16, KeepsEveryCharacterAndReplacesUnpairedSurrogates) {
  const struct {
    std::u16string text;
    Bytes utf8;
  } cases[] = {
      {u"boom", "boom"},
      {u"\u0441\u043f\u0438\u0441\u043e\u043a.txt",
       "\xd1\x81\xd0\xbf\xd0\xb8\xd1\x81\xd0\xbe\xd0\xba.txt"},
      {u"\U0001F50A", "\xf0\x9f\x94\x8a"},
      {std::u16string(1, char16_t{0xD83D}) + u"a",
       "\xef\xbf\xbd"
       "a"},
      {std::u16string(1, char16_t{0xDD0A}), "\xef\xbf\xbd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(code_points(c.text));
    EXPECT_EQ(hex(utf8_from_utf16(c.text)), hex(c.utf8));
    // What UTF-16 gives, the Windows rule reads back as the same characters.
    if (c.utf8.find("\xef\xbf\xbd") == Bytes::npos) {
      EXPECT_EQ(code_points(windows_file_name(c.utf8)), code_points(c.text));
    }
  }
}

}  // namespace
