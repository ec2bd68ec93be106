#include "bank_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "test_support.h"

using namespace sndbank_test;

namespace {

Bytes as_bytes(const unsigned char *bytes, size_t count) {
  return Bytes(reinterpret_cast<const char *>(bytes), count);
}

const unsigned char *as_unsigned(const Bytes &bytes) {
  return reinterpret_cast<const unsigned char *>(bytes.data());
}

TEST(LittleEndian, ValuesMatchTheirBytesBothWays) {
  const struct {
    int width;  // in bytes
    uint32_t value;
    const char *bytes;
  } cases[] = {
      {2, 0x0000, "00 00"},           {2, 0x0001, "01 00"},
      {2, 0x00FF, "ff 00"},           {2, 0x0100, "00 01"},
      {2, 0x1234, "34 12"},           {2, 0x8000, "00 80"},
      {2, 0xFFFF, "ff ff"},           {4, 0x00000000, "00 00 00 00"},
      {4, 0x00000012, "12 00 00 00"}, {4, 0x12345678, "78 56 34 12"},
      {4, 0x7FFFFFFF, "ff ff ff 7f"}, {4, 0x80000000, "00 00 00 80"},
      {4, 0xFFFFFFFF, "ff ff ff ff"}, {4, 0x00FF00FF, "ff 00 ff 00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    unsigned char written[4];
    if (c.width == 2) {
      write_le16(written, static_cast<uint16_t>(c.value));
      EXPECT_EQ(read_le16(written), c.value);
    } else {
      write_le32(written, c.value);
      EXPECT_EQ(read_le32(written), c.value);
    }
    EXPECT_EQ(hex(as_bytes(written, c.width)), c.bytes);
  }
}

TEST(BankCount, IsSigned) {
  const struct {
    const char *bytes;
    int count;
  } cases[] = {
      {"\x00\x00", 0},     {"\x01\x00", 1},      {"\x80\x00", 128},
      {"\xff\x7f", 32767}, {"\x00\x80", -32768}, {"\xff\xff", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(Bytes(c.bytes, 2)));
    EXPECT_EQ(read_bank_count(as_unsigned(Bytes(c.bytes, 2))), c.count);
  }
}

TEST(BankEntry, ReadsAndWritesTheSixteenByteRecord) {
  const struct {
    const char *label;
    Bytes record;
    std::string name;
    int32_t offset, length;
  } cases[] = {
      // boom's record: name, NUL, three bytes without meaning, offset 18,
      // length 3.
      {"the boom bank's entry",
       Bytes("boom\0xyz\x12\x00\x00\x00\x03\x00\x00\x00", 16), "boom", 18, 3},
      {"offset and length are signed",
       Bytes("abcdefgh\xff\xff\xff\xff\x00\x00\x00\x80", 16), "abcdefgh", -1,
       INT32_MIN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const BANK_ENTRY entry = read_bank_entry(as_unsigned(c.record));
    EXPECT_EQ(bank_entry_name(entry), c.name);
    EXPECT_EQ(entry.offset, c.offset);
    EXPECT_EQ(entry.length, c.length);

    unsigned char written[BANK_ENTRY_SIZE];
    write_bank_entry(entry, written);
    EXPECT_EQ(hex(as_bytes(written, BANK_ENTRY_SIZE)), hex(c.record));
  }
}

TEST(BankEntryName, IsStoredInEightBytesAndReadBackUpToTheFirstNul) {
  const struct {
    const char *label;
    std::string name;
    Bytes field;  // the 8 bytes stored
    std::string read_back;
  } cases[] = {
      {"shorter than 8", "boom", Bytes("boom\0\0\0\0", 8), "boom"},
      {"exactly 8, no NUL", "exactly8", "exactly8", "exactly8"},
      {"10 characters", "tenletters", "tenlette", "tenlette"},
      {"empty", "", Bytes(8, '\0'), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    BANK_ENTRY entry;
    std::memset(&entry, 0xAA, sizeof entry);  // leftovers must not show
    set_bank_entry_name(entry, c.name);
    EXPECT_EQ(hex(Bytes(entry.name, 8)), hex(c.field));
    EXPECT_EQ(bank_entry_name(entry), c.read_back);
  }
}

TEST(BankEntryName, EndsAtTheFirstNulWhateverFollows) {
  BANK_ENTRY entry;
  std::memcpy(entry.name, "ab\0cdefg", 8);
  EXPECT_EQ(bank_entry_name(entry), "ab");
  std::memcpy(entry.name, "\0bcdefgh", 8);
  EXPECT_EQ(bank_entry_name(entry), "");
}

// Every byte a POSIX name may hold stays, so that names round-trip exactly;
// the table below has what Windows changes besides.
TEST(PlainFileName, ReplacesSeparatorsAndControlBytesOnly) {
  for (int byte = 0; byte < 256; byte++) {
    const bool unsafe =
        byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\';
    const std::string original = {'a', static_cast<char>(byte), 'b'};
    std::string name = original;
    EXPECT_EQ(make_plain_file_name(name, POSIX_FILE_NAMES), unsafe)
        << "byte " << byte;
    EXPECT_EQ(hex(name), hex(unsafe ? "a_b" : original)) << "byte " << byte;
  }
}

TEST(PlainFileName, ReplacesEveryUnsafeByteOfAName) {
  const struct {
    std::string name;
    std::string posix;    // as POSIX systems take it
    std::string windows;  // as Windows takes it
  } cases[] = {
      {"../x", ".._x", ".._x"},
      {"/etc/x", "_etc_x", "_etc_x"},
      {"a\\b", "a_b", "a_b"},
      {"\n\r\t\x7f", "____", "____"},
      {"boom", "boom", "boom"},
      {"", "", ""},
      // A drive, a stream, wildcards: plain names on POSIX systems.
      {"C:x", "C:x", "C_x"},
      {"x:y", "x:y", "x_y"},
      {"a*?<>|\"", "a*?<>|\"", "a______"},
      // Devices, in any case, with or without an extension.
      {"NUL", "NUL", "NUL_"},
      {"aux", "aux", "aux_"},
      {"Com7", "Com7", "Com7_"},
      {"lpt1.x", "lpt1.x", "lpt1_.x"},
      {"con.", "con.", "con_"},
      {"COM0", "COM0", "COM0"},
      {"CONSOLE", "CONSOLE", "CONSOLE"},
      {"nulx", "nulx", "nulx"},
      // Spaces before the extension, the console's own names, and COM or
      // LPT with a superscript digit, in Windows-1252 or UTF-8.
      {"nul .a", "nul .a", "nul_ .a"},
      {"CONIN$", "CONIN$", "CONIN$_"},
      {"conout$.txt", "conout$.txt", "conout$_.txt"},
      {"COM\xb9", "COM\xb9", "COM\xb9_"},
      {"lpt\xc2\xb2.x", "lpt\xc2\xb2.x", "lpt\xc2\xb2_.x"},
      {"COM\xb4", "COM\xb4", "COM\xb4"},
      // Windows drops a trailing dot or space.
      {"a.", "a.", "a_"},
      {"b ..", "b ..", "b___"},
      {"..", "..", "__"},
      {"a b", "a b", "a b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.name));
    std::string posix = c.name, windows = c.name;
    EXPECT_EQ(make_plain_file_name(posix, POSIX_FILE_NAMES), c.name != c.posix);
    EXPECT_EQ(posix, c.posix);
    EXPECT_EQ(make_plain_file_name(windows, WINDOWS_FILE_NAMES),
              c.name != c.windows);
    EXPECT_EQ(windows, c.windows);
  }
}

// More than 2 GiB of samples cannot be imported in a test's time and memory,
// so the limit is checked at its edges here.
TEST(BankDataRoom, OffsetsMustStaySigned32Bit) {
  struct Case {
    int entry_count;
    int64_t data_size;
    bool fits;
  };
  const int64_t largest = INT32_MAX;
  const std::vector<Case> cases = {
      {0, 0, true},
      {1, largest - 18, true},  // the bank ends exactly at INT32_MAX
      {1, largest - 17, false},
      {128, largest - 2050, true},  // a full directory counts too
      {128, largest - 2049, false},
      {128, int64_t{1} << 32, false},  // no wrap-around at 32 bits
  };
  for (const Case &c : cases)
    EXPECT_EQ(bank_data_room(c.entry_count, c.data_size) >= 0, c.fits)
        << c.entry_count << " entries, " << c.data_size << " data bytes";
}

}  // namespace
