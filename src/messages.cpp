#include "messages.h"

#include <allegro.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <string>

#include "platform.h"
#include "text_encoding.h"

namespace {

// A name is shown as the file it names: on Windows as the characters the
// file name has. The library reads message text as UTF-8. Its decoder loops
// forever on some malformed sequences (a 0xFF byte followed by continuation
// bytes) and turns others into control characters, and a control byte of the
// name itself would reach the terminal as it is, or break the message's line.
// Names come from files, so every byte that is not printable ASCII or part of
// well-formed UTF-8 is shown as '?'. The library also cuts a message at its
// buffer's size, taking the line end with it, so a long name is cut first,
// between characters, and ends in "..." (the library shows the one-character
// ellipsis as '^' without a display).
std::string shown_name(const char *file_name) {
  const std::string name = file_name_as_text(file_name);
  std::string shown;
  const auto *bytes = reinterpret_cast<const unsigned char *>(name.data());
  const size_t size = name.size();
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
      shown.append(name, i, length);
      i += length;
    }
  }
  return shown;
}

// How this run's messages reach the user.
enum MESSAGE_OUTPUT {
  MESSAGE_LOG,    // written to the file or pipe of standard output
  MESSAGE_LINES,  // printed by the library, without a display
  MESSAGE_BOXES,  // a window each, that waits for the user
};

MESSAGE_OUTPUT message_output() {
  if (messages_follow_redirected_output()) return MESSAGE_LOG;
  return system_driver && system_driver->id != SYSTEM_NONE ? MESSAGE_BOXES
                                                           : MESSAGE_LINES;
}

// The text of a message: the format with each %s a shown name and each %d
// a number.
std::string format_text(const char *format, va_list args) {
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
  return text;
}

// Notices that may come by the hundred, one per entry, are folded where
// each would be a window to click: after this many of a kind in a run, the
// rest are counted, and one message says how many there were.
constexpr int NOTICES_SHOWN_IN_BOXES = 3;

struct NOTICE_COUNT {
  int shown = 0;
  int folded = 0;  // since the last show_folded_notices
};
NOTICE_COUNT notice_counts[NOTICE_KINDS];

}  // namespace

std::string message_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  return text;
}

void show_text(const std::string &text) {
  // The text is passed as an argument, never as the format: file names may
  // hold '%'.
  switch (message_output()) {
    case MESSAGE_LOG:
      write_message_line(text);
      break;
    case MESSAGE_LINES:
      // The library prints the bare text, which would run into the next.
      allegro_message("%s\n", text.c_str());
      break;
    case MESSAGE_BOXES:
      allegro_message("%s", text.c_str());
      break;
  }
}

void show_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  show_text(text);
}

void show_notice(NOTICE_KIND kind, const char *format, ...) {
  NOTICE_COUNT &count = notice_counts[kind];
  if (message_output() == MESSAGE_BOXES &&
      count.shown >= NOTICES_SHOWN_IN_BOXES) {
    count.folded++;
    return;
  }
  count.shown++;
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  show_text(text);
}

void show_folded_notices(const char *source, const char *list_path) {
  // Each takes the count and source, and those that say where to read
  // every name take list_path after them.
  static const struct {
    const char *one, *several;
  } FOLDED[] = {
      {MSG_MORE_CHANGED_NAME, MSG_MORE_CHANGED_NAMES},
      {MSG_MORE_REPEATED_NAME, MSG_MORE_REPEATED_NAMES},
      {MSG_MORE_SAME_BANK_NAME, MSG_MORE_SAME_BANK_NAMES},
      {MSG_MORE_SOUND_FILE_CHOSEN, MSG_MORE_SOUND_FILES_CHOSEN},
      {MSG_MORE_ENTRY_OUTSIDE, MSG_MORE_ENTRIES_OUTSIDE},
      {MSG_MORE_SOUND_NOT_READ, MSG_MORE_SOUNDS_NOT_READ},
  };
  static_assert(std::size(FOLDED) == NOTICE_KINDS, "one row per kind");
  for (int kind = 0; kind < NOTICE_KINDS; kind++) {
    const int folded = notice_counts[kind].folded;
    notice_counts[kind].folded = 0;
    if (folded == 0) continue;
    show_message(folded == 1 ? FOLDED[kind].one : FOLDED[kind].several, folded,
                 source, list_path);
  }
}
