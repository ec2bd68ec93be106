#include "messages.h"

#include <allegro.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Length of the well-formed UTF-8 sequence that starts the bytes, or 0.
size_t utf8_sequence_length(const unsigned char *bytes, size_t left) {
  const unsigned char lead = bytes[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (left < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; i++)
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  return length;
}

// The library reads message text as UTF-8. Its decoder loops forever on some
// malformed sequences (a 0xFF byte followed by continuation bytes) and turns
// others into control characters, and a control byte of the text itself
// would reach the terminal as it is. Names come from files, so every byte
// that is not printable ASCII, a newline or part of well-formed UTF-8 is
// shown as '?'.
std::string displayable(const std::string &text) {
  std::string shown;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = bytes[i];
    if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
      shown += static_cast<char>(byte);
      i++;
    } else if (const size_t length =
                   utf8_sequence_length(bytes + i, text.size() - i)) {
      shown.append(text, i, length);
      i += length;
    } else {
      shown += '?';
      i++;
    }
  }
  return shown;
}

}  // namespace

void show_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list args_again;
  va_copy(args_again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);

  std::string text(size > 0 ? size : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, args_again);
  va_end(args_again);
  text = displayable(text);

#ifndef ALLEGRO_WINDOWS
  // Without a display the library prints the bare text, so without this
  // every message would run into the next one.
  text += '\n';
#endif
  // The text is passed as an argument, never as the format: file names may
  // hold '%'.
  allegro_message("%s", text.c_str());
}
