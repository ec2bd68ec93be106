// The sound bank's on-disk layout and the rules shared by export and import:
// little-endian fields, directory records, entry names and sample bytes.
//
//   offset 0            entry count, signed 16-bit
//   offset 2            count directory records of 16 bytes (BANK_ENTRY)
//   after the directory sample data, signed 8-bit mono PCM
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int BANK_COUNT_SIZE = 2;
constexpr int BANK_ENTRY_SIZE = 16;
constexpr int BANK_NAME_SIZE = 8;
constexpr int BANK_SAMPLE_RATE = 22050;  // banks store no rate; this is it
// Offsets are signed 32-bit, so no byte of a bank may lie past this.
constexpr int64_t BANK_SIZE_LIMIT = INT32_MAX;
// The most entries a bank that import writes holds.
constexpr int BANK_IMPORT_CAPACITY = 128;

struct BANK_ENTRY {
  char name[BANK_NAME_SIZE];  // NUL-terminated only when shorter than 8
  int32_t offset;             // absolute file position of the first data byte
  int32_t length;             // data bytes, which are also sample points
};

uint16_t read_le16(const unsigned char *bytes);
uint32_t read_le32(const unsigned char *bytes);
void write_le16(unsigned char *bytes, uint16_t value);
void write_le32(unsigned char *bytes, uint32_t value);

// The count field as the bank holds it; zero or below means an empty bank.
int read_bank_count(const unsigned char *bytes);

BANK_ENTRY read_bank_entry(const unsigned char *record);
void write_bank_entry(const BANK_ENTRY &entry, unsigned char *record);

// The bytes of the name field up to the first NUL, at most 8.
std::string bank_entry_name(const BANK_ENTRY &entry);
// Stores bank_name_of(name), NUL-padded.
void set_bank_entry_name(BANK_ENTRY &entry, const std::string &name);

// Position of the first data byte in a bank of entry_count entries laid out
// back to back.
int64_t bank_data_start(int entry_count);

// How many more data bytes a bank of entry_count entries, whose data come
// to data_size bytes so far, can take; negative when it already holds too
// many. Offsets are signed 32-bit and an empty last entry's offset is the
// bank's size, so a bank may be at most BANK_SIZE_LIMIT bytes long.
int64_t bank_data_room(int entry_count, int64_t data_size);

// The name as the bank keeps it: what fits in 8 bytes. A longer name is
// cut between characters, never inside a well-formed UTF-8 sequence; any
// other byte counts as one character.
std::string bank_name_of(const std::string &name);
