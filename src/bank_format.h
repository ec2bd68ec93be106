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

// Which bytes of a name a file system cannot hold as they are in a file of
// the current directory.
enum FILE_NAME_RULES {
  POSIX_FILE_NAMES,    // '/', and the names "." and ".."
  WINDOWS_FILE_NAMES,  // also \ : * ? " < > |, control bytes, a last dot
                       // or space, and device names
};

// The stem of the file that holds a name (the sound file is the stem plus
// ".wav"). Every byte that the rules say a file name cannot hold becomes
// %XX, its value in two upper-case hexadecimal digits; so does a '%' that
// two hexadecimal digits follow, so that no two names meet in one stem. A
// name that is "." or ".." has each dot written so; under Windows rules a
// last dot or space is (Windows would drop it), and so is the first byte of
// a device name (CON, NUL.txt, "com1 .x" and the rest), so that CON gives
// %43ON. The '~' of a last '~' and digits is escaped too, so that no name
// meets the NAME~N file that -e writes for a name an earlier bank has
// (boom~2 gives boom%7E2). Bytes above 0x7F stay as they are.
std::string file_name_for(const std::string &name, FILE_NAME_RULES rules);

// Whether a list line, taken as a path, names the file it spells out: under
// Windows rules not when it holds a character that Windows reads as
// something else (a drive or stream ':' other than a drive's at the start,
// a wildcard, a control byte) or its last part is a device name.
bool is_literal_path(const std::string &line, FILE_NAME_RULES rules);

// Whether text[i] is a '%' that two hexadecimal digits follow, which a
// reader of %XX escapes would take for one.
bool starts_escape(const std::string &text, size_t i);

// Appends byte as %XX.
void append_escape(std::string &text, char byte);

// The name a stem holds: every %XX becomes its byte, except %00, as no
// name holds a NUL. The inverse of file_name_for under either rules.
std::string name_from_file_name(const std::string &stem);

// The name as the bank keeps it: what fits in 8 bytes. A longer name is
// cut between characters, never inside a well-formed UTF-8 sequence; any
// other byte counts as one character.
std::string bank_name_of(const std::string &name);

// A bank's file name, soundN.snd, or its name list's, soundN.snd.txt, in
// any case, N of 1 to 9 digits. digits receives N as the name spells it.
bool read_bank_file_name(const std::string &file_name, std::string &digits,
                         bool &is_list);
