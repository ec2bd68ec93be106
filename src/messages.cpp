#include "messages.h"

#include <allegro.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform.h"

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
// others into control characters, and a control byte of the name itself
// would reach the terminal as it is, or break the message's line. Names come
// from files, so every byte that is not printable ASCII or part of
// well-formed UTF-8 is shown as '?'. The library also cuts a message at its
// buffer's size, taking the line end with it, so a long name is cut first,
// between characters, and ends in "..." (the library shows the one-character
// ellipsis as '^' without a display).
std::string shown_name(const char *name) {
  std::string shown;
  const auto *bytes = reinterpret_cast<const unsigned char *>(name);
  const size_t size = std::strlen(name);
  for (size_t i = 0; i < size;) {
    size_t length = 1;
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) {
      length = 0;
    } else if (bytes[i] > 0x7F) {
      length = utf8_sequence_length(bytes + i, size - i);
    }
    if (shown.size() + std::max<size_t>(length, 1) > SHOWN_NAME_LIMIT) {
      shown += "...";
      break;
    }
    if (length == 0) {
      shown += '?';
      i++;
    } else {
      shown.append(name + i, length);
      i += length;
    }
  }
  return shown;
}

}  // namespace

void show_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  for (size_t i = 0; format[i] != '\0'; i++) {
    if (format[i] != '%' || format[i + 1] == '\0') {
      text += format[i];
      continue;
    }
    switch (format[++i]) {
      case 's':
        text += shown_name(va_arg(args, const char *));
        break;
      case 'd':
        text += std::to_string(va_arg(args, int));
        break;
      default:  // "%%"; the formats hold no other conversion
        text += format[i];
        break;
    }
  }
  va_end(args);

  // Without a display the library prints the bare text, so without this
  // every message would run into the next one.
  if (messages_need_newline()) text += '\n';
  // The text is passed as an argument, never as the format: file names may
  // hold '%'.
  allegro_message("%s", text.c_str());
}
