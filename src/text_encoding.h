// Text encodings that names meet on their way between banks, lists, the
// command line, file names and messages: UTF-8, UTF-16 and Windows-1252.
// Names stay byte strings everywhere else; these turn them into characters
// only where a system or a reader needs characters.
#pragma once

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence that starts bytes (no
// overlong form, no surrogate, nothing past U+10FFFF), or 0.
size_t utf8_sequence_length(const unsigned char *bytes, size_t left);

// Windows-1252's character for a byte. The five bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the
// same number, as Windows itself maps them.
char32_t windows_1252_character(unsigned char byte);

// The one rule from a name's bytes to the characters of a Windows file
// name, the same on every machine whatever its language setting: each
// well-formed UTF-8 sequence is read as UTF-8, and every other byte as its
// Windows-1252 character. So a name from an old Windows bank and the same
// name as UTF-8 (what Notepad saves) find the same file.
std::u16string windows_file_name(const std::string &name);

// UTF-16 as UTF-8. An unpaired surrogate, which no UTF-8 can hold, becomes
// U+FFFD.
std::string utf8_from_utf16(const std::u16string &text);
