// The name list as a unit: the lines that stand for names, and that every
// name reads back from its line as it went, whatever its bytes.
#include "name_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "file_handles.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

// The lines read_name_list reads from these bytes; "" when it fails.
std::vector<std::string> read_back(const Bytes &text) {
  FILE_PTR file(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  std::vector<std::string> lines;
  EXPECT_EQ(read_name_list(file.get(), 1000, lines), LIST_READ);
  return lines;
}

TEST(ListLine, EscapesOnlyWhatWouldNotReadBack) {
  const struct {
    Bytes name;
    bool first_line;
    std::string line;
  } cases[] = {
      {"boom", true, "boom"},
      {"a:b/c\\d", true, "a:b/c\\d"},
      {"caf\xe9", true, "caf\xe9"},
      {"%41", false, "%2541"},
      {"100%", false, "100%"},
      {"a\nb\rc", false, "a%0Ab%0Dc"},
      {"\x1a", false, "%1A"},
      {"\t\x7f", false, "%09%7F"},
      // What a reader would take for a byte order mark, on the first line.
      {"\xef\xbb\xbfxy", true, "%EF\xbb\xbfxy"},
      {"\xff\xfexy", true, "%FF\xfexy"},
      {"\xfe\xffxy", true, "%FE\xffxy"},
      {"\xef\xbb\xbfxy", false, "\xef\xbb\xbfxy"},
      {"\xef\xbbxy", true, "\xef\xbbxy"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.name));
    EXPECT_EQ(hex(list_line_for(c.name, c.first_line)), hex(c.line));
    EXPECT_EQ(hex(name_from_list_line(c.line)), hex(c.name));
  }
}

// A list of names of every byte but NUL reads back as those names, the
// first starting as each byte order mark does in turn.
TEST(ListLine, EveryNameReadsBackFromTheList) {
  std::mt19937 random(20240618);
  for (const Bytes first : {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff", "%4"}) {
    std::vector<std::string> names = {first + "x"};
    while (names.size() < 500) {
      Bytes name(random() % 9, ' ');
      for (char &c : name) c = static_cast<char>(1 + random() % 255);
      names.push_back(name);
    }
    SCOPED_TRACE(hex(first));
    const std::vector<std::string> lines = read_back(name_list_text(names));
    ASSERT_EQ(lines.size(), names.size());
    for (size_t i = 0; i < names.size(); i++)
      ASSERT_EQ(hex(name_from_list_line(lines[i])), hex(names[i]))
          << "line " << i + 1 << ": " << hex(lines[i]);
  }
}

}  // namespace
