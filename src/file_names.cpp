#include "file_names.h"

#include <cctype>
#include <cstring>

#include "text_encoding.h"

namespace {

bool is_hex_digit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hex_value(char c) {
  return std::isdigit(static_cast<unsigned char>(c))
             ? c - '0'
             : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// Whether the byte at i must be written as %XX wherever it stands.
bool escaped_anywhere(const std::string &name, size_t i,
                      FILE_NAME_RULES rules) {
  const char c = name[i];
  if (c == '/' || starts_escape(name, i)) return true;
  if (rules != WINDOWS_FILE_NAMES) return false;
  return static_cast<unsigned char>(c) < 0x20 ||
         std::strchr("\\:*?\"<>|", c) != nullptr;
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

bool is_literal_path(const std::string &line, FILE_NAME_RULES rules) {
  if (rules != WINDOWS_FILE_NAMES) return true;
  // A drive's colon, "C:\x", but not "C:x", which is in the drive's own
  // working folder.
  const bool drive = line.size() > 2 && line[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(line[0])) &&
                     (line[2] == '\\' || line[2] == '/');
  for (size_t i = drive ? 2 : 0; i < line.size(); i++)
    if (static_cast<unsigned char>(line[i]) < 0x20 ||
        std::strchr(":*?\"<>|", line[i]) != nullptr)
      return false;
  const size_t last_part = line.find_last_of("\\/");
  return windows_device_name_length(line.substr(
             last_part == std::string::npos ? 0 : last_part + 1)) == 0;
}

bool starts_escape(const std::string &text, size_t i) {
  return text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
         is_hex_digit(text[i + 2]);
}

void append_escape(std::string &text, char byte) {
  static const char HEX[] = "0123456789ABCDEF";
  const auto value = static_cast<unsigned char>(byte);
  text += '%';
  text += HEX[value >> 4];
  text += HEX[value & 0xF];
}

std::string file_name_for(const std::string &name, FILE_NAME_RULES rules) {
  const size_t size = name.size();
  const bool dots = name == "." || name == "..";
  const bool device =
      rules == WINDOWS_FILE_NAMES && windows_device_name_length(name) > 0;
  const bool last_dropped = rules == WINDOWS_FILE_NAMES && size > 0 &&
                            (name.back() == '.' || name.back() == ' ');
  // A last "~digits" is the mark -e gives a name that an earlier bank has
  // (NAME~N): a name that ends so would meet that file.
  const size_t last_digits = name.find_last_not_of("0123456789");
  const bool numbered = last_digits != std::string::npos &&
                        last_digits + 1 < size && name[last_digits] == '~';
  std::string stem;
  for (size_t i = 0; i < size; i++) {
    if (dots || escaped_anywhere(name, i, rules) || (device && i == 0) ||
        (last_dropped && i + 1 == size) || (numbered && i == last_digits))
      append_escape(stem, name[i]);
    else
      stem += name[i];
  }
  return stem;
}

std::string name_from_file_name(const std::string &stem) {
  std::string name;
  for (size_t i = 0; i < stem.size(); i++) {
    if (starts_escape(stem, i)) {
      const char byte = static_cast<char>(hex_value(stem[i + 1]) << 4 |
                                          hex_value(stem[i + 2]));
      if (byte != '\0') {
        name += byte;
        i += 2;
        continue;
      }
    }
    name += stem[i];
  }
  return name;
}

std::string numbered_file_stem(const std::string &stem,
                               const std::string &bank_number) {
  return stem + "~" + bank_number;
}

bool has_extension(const std::string &name, const char *extension) {
  const size_t size = std::strlen(extension);
  if (name.size() < size) return false;
  const size_t start = name.size() - size;
  for (size_t i = 0; i < size; i++)
    if (std::tolower(static_cast<unsigned char>(name[start + i])) !=
        std::tolower(static_cast<unsigned char>(extension[i])))
      return false;
  return true;
}

bool read_bank_file_name(const std::string &file_name, std::string &digits,
                         bool &is_list) {
  std::string name = file_name;
  for (char &c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t end = name.find_first_not_of("0123456789", 5);
  // A number of up to 9 digits: every bank's, and no overflow.
  if (name.compare(0, 5, "sound") != 0 || end == 5 || end > 14 ||
      end == std::string::npos)
    return false;
  const std::string extension = name.substr(end);
  if (extension != ".snd" && extension != ".snd.txt") return false;
  digits = name.substr(5, end - 5);
  is_list = extension == ".snd.txt";
  return true;
}

namespace {

// Unicode's simple case folding of one UTF-16 unit, for the letters of
// the Latin, Greek and Cyrillic blocks; others are their own.
char16_t fold_character(char16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) ||  // Latin-1
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||  // Greek
      (c >= 0x410 && c <= 0x42F))                  // Cyrillic
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0xB5) return 0x3BC;  // the micro sign is mu
  if (c == 0x3C2) return 0x3C3;  // final sigma
  // Latin Extended-A, Cyrillic's extended letters: pairs, capital first.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
      (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
      (c >= 0x4D0 && c <= 0x52F))
    return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) ||
      (c >= 0x4C1 && c <= 0x4CE))
    return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  return c;
}

}  // namespace

std::string folded_file_name(const std::string &name) {
  std::u16string characters = windows_file_name(name);
  for (char16_t &c : characters) c = fold_character(c);
  return utf8_from_utf16(characters);
}

std::string file_name_key(const std::string &stem, FILE_NAME_RULES rules) {
  return rules == POSIX_FILE_NAMES ? stem : folded_file_name(stem);
}
