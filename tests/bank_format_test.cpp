/*
 * Checks the byte layout of a sound bank: little-endian integers, the signed entry count, the
 * 16-byte directory record, the 8-byte name field and the limit on a bank's size. Most tests walk
 * a table of cases, with SCOPED_TRACE naming the case that failed. Integers are written, read back
 * and compared with their bytes in hex; records go the other way, from bytes to BANK_ENTRY and
 * back. The two cast helpers bridge the char strings of the tests and the unsigned bytes that the
 * format functions take.
 */
#include "bank_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// The explicit count keeps NUL bytes, which a conversion from a C string would stop at.
Bytes as_bytes(const unsigned char *bytes, size_t count) {
  return Bytes(reinterpret_cast<const char *>(bytes), count);
}

// The pointer borrows the string's storage, so it is valid only while that string lives and stays
// unchanged.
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
    // Only the first c.width bytes are compared, as a 16-bit write leaves the other two
    // uninitialised.
    EXPECT_EQ(hex(as_bytes(written, c.width)), c.bytes);
  }
}

// The 128 case (80 00) catches a low byte that is wrongly sign-extended; ff ff must give -1, not
// 65535.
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
    // The temporary string lives until the end of the full expression, so the borrowed pointer
    // outlasts the call.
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
    // The whole record must survive, including the xyz after boom's NUL, so reading may not clean
    // up the name field.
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
    // All 8 bytes are compared, so for boom the four after the name must be 00; any left at aa
    // would fail.
    EXPECT_EQ(hex(Bytes(entry.name, 8)), hex(c.field));
    EXPECT_EQ(bank_entry_name(entry), c.read_back);
  }
}

TEST(BankEntryName, EndsAtTheFirstNulWhateverFollows) {
  BANK_ENTRY entry;
  // The copy takes a fixed 8 bytes because a string copy would stop at the embedded NUL and miss
  // what follows it.
  std::memcpy(entry.name, "ab\0cdefg", 8);
  EXPECT_EQ(bank_entry_name(entry), "ab");
  std::memcpy(entry.name, "\0bcdefgh", 8);
  EXPECT_EQ(bank_entry_name(entry), "");
}


// A name longer than the field is cut between characters.
TEST(BankNameOf, CutsAtEightBytesBetweenCharacters) {
  const struct {
    Bytes name;
    Bytes kept;
  } cases[] = {
      {"exactly8", "exactly8"},
      {"tenletters", "tenlette"},
      // 9 bytes of UTF-8: the last character would be cut in two.
      {"abcdefg\xc3\xa9", "abcdefg"},
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xac"},
      {"abcd\xf0\x9f\x94\x8a!", "abcd\xf0\x9f\x94\x8a"},
      // Bytes that are no UTF-8 count one each.
      {"abcdefg\xe9\xe9", "abcdefg\xe9"},
      {"abcdefg\xc3", "abcdefg\xc3"},
  };
  // Three euro signs take 9 bytes, so two are kept, 6 bytes in all; abcd and a 4-byte character
  // fill the 8 exactly, and only the exclamation mark goes.
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.name));
    EXPECT_EQ(hex(bank_name_of(c.name)), hex(c.kept));
    BANK_ENTRY entry;
    set_bank_entry_name(entry, c.name);
    EXPECT_EQ(hex(bank_entry_name(entry)), hex(c.kept));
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
  // Held in 64 bits like data_size, so that sizes past the limit can be expressed at all.
  const int64_t largest = INT32_MAX;
  const std::vector<Case> cases = {
      {0, 0, true},
      {1, largest - 18, true},  // the bank ends exactly at INT32_MAX
      {1, largest - 17, false},
      {128, largest - 2050, true},  // a full directory counts too
      {128, largest - 2049, false},
      {128, int64_t{1} << 32, false},  // no wrap-around at 32 bits
  };
  // A result of zero or more counts as fitting. The directory takes 2 + 16 * entry_count bytes: 18
  // for one entry, 2050 for 128. A size of 1 << 32 cut to 32 bits would be 0 and seem to fit.
  for (const Case &c : cases)
    EXPECT_EQ(bank_data_room(c.entry_count, c.data_size) >= 0, c.fits)
        << c.entry_count << " entries, " << c.data_size << " data bytes";
}

}  // namespace
