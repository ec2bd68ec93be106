/*
 * Turns the bank's count, directory records and names into host values and back, and works out
 * sizes for a bank laid out back to back. Records pass through the little-endian helpers byte by
 * byte, so neither host byte order nor struct padding affects the file. No function checks a
 * buffer's size: callers supply the full field or 16-byte record.
 */
#include "bank_format.h"

#include <algorithm>
#include <cstring>

#include "text_encoding.h"

uint16_t read_le16(const unsigned char *bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t read_le32(const unsigned char *bytes) {
  // Widened before shifting, since a last byte of 0x80 or more shifted by 24 would overflow a
  // signed int.
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

void write_le16(unsigned char *bytes, uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

void write_le32(unsigned char *bytes, uint32_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

int read_bank_count(const unsigned char *bytes) {
  // The cast restores the sign: bytes FF FF give -1, not 65535.
  return static_cast<int16_t>(read_le16(bytes));
}

BANK_ENTRY read_bank_entry(const unsigned char *record) {
  BANK_ENTRY entry;
  std::memcpy(entry.name, record, BANK_NAME_SIZE);
  entry.offset = static_cast<int32_t>(read_le32(record + 8));
  entry.length = static_cast<int32_t>(read_le32(record + 12));
  return entry;
}

void write_bank_entry(const BANK_ENTRY &entry, unsigned char *record) {
  std::memcpy(record, entry.name, BANK_NAME_SIZE);
  write_le32(record + 8, static_cast<uint32_t>(entry.offset));
  write_le32(record + 12, static_cast<uint32_t>(entry.length));
}

std::string bank_entry_name(const BANK_ENTRY &entry) {
  const void *end = std::memchr(entry.name, '\0', BANK_NAME_SIZE);
  const size_t size =
      end ? static_cast<const char *>(end) - entry.name : BANK_NAME_SIZE;
  return std::string(entry.name, size);
}

void set_bank_entry_name(BANK_ENTRY &entry, const std::string &name) {
  const std::string kept = bank_name_of(name);
  // Clearing first pads short names and removes the old name's tail.
  std::memset(entry.name, 0, BANK_NAME_SIZE);
  std::memcpy(entry.name, kept.data(), kept.size());
}

std::string bank_name_of(const std::string &name) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(name.data());
  size_t end = 0;
  while (end < name.size()) {
    // At least 1, so that the loop advances even on a length of 0.
    const size_t length = std::max<size_t>(
        utf8_sequence_length(bytes + end, name.size() - end), 1);
    // Seven ASCII letters and a two-byte character end at 7, as 7 + 2 exceeds 8.
    if (end + length > BANK_NAME_SIZE) break;
    end += length;
  }
  return name.substr(0, end);
}

int64_t bank_data_start(int entry_count) {
  // For 128 entries, 2 + 16 * 128 = 2050.
  return BANK_COUNT_SIZE + static_cast<int64_t>(BANK_ENTRY_SIZE) * entry_count;
}

int64_t bank_data_room(int entry_count, int64_t data_size) {
  return BANK_SIZE_LIMIT - bank_data_start(entry_count) - data_size;
}
