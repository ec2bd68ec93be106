#include "bank_format.h"

#include <cctype>
#include <cstring>

uint16_t read_le16(const unsigned char *bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t read_le32(const unsigned char *bytes) {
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
  std::memset(entry.name, 0, BANK_NAME_SIZE);
  std::memcpy(entry.name, name.data(),
              name.size() < BANK_NAME_SIZE ? name.size() : BANK_NAME_SIZE);
}

int64_t bank_data_start(int entry_count) {
  return BANK_COUNT_SIZE + static_cast<int64_t>(BANK_ENTRY_SIZE) * entry_count;
}

int64_t bank_data_room(int entry_count, int64_t data_size) {
  return BANK_SIZE_LIMIT - bank_data_start(entry_count) - data_size;
}

namespace {

bool is_separator_or_control(char c, FILE_NAME_RULES rules) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return true;
  return rules == WINDOWS_FILE_NAMES && std::strchr(":*?\"<>|", c) != nullptr;
}

// The length of the device name that the name starts with, when Windows
// takes the name for a device, else 0. Windows looks at the part before the
// first dot, less any spaces at its end, in any case: NUL, NUL.txt and
// "nul .a" are all the null device. COM and LPT take a digit 1 to 9 or a
// superscript 1, 2 or 3, as Windows-1252 or UTF-8 bytes.
size_t windows_device_name_length(const std::string &name) {
  std::string stem = name.substr(0, name.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char &c : stem)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return stem.size();
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)
    return 0;
  const std::string number = stem.substr(3);
  if (number.size() == 1 && number[0] >= '1' && number[0] <= '9')
    return stem.size();
  for (const char *superscript :
       {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
    if (number == superscript) return stem.size();
  return 0;
}

}  // namespace

bool make_plain_file_name(std::string &name, FILE_NAME_RULES rules) {
  bool replaced = false;
  for (char &c : name) {
    if (is_separator_or_control(c, rules)) {
      c = '_';
      replaced = true;
    }
  }
  if (rules != WINDOWS_FILE_NAMES) return replaced;
  for (size_t end = name.size();
       end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '); end--) {
    name[end - 1] = '_';
    replaced = true;
  }
  if (const size_t device = windows_device_name_length(name)) {
    name.insert(device, 1, '_');
    replaced = true;
  }
  return replaced;
}
