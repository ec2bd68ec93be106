#include "messages.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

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
  MESSAGE_HANDLER,  // given to a front end's own handler
  MESSAGE_LOG,      // written to the file or pipe of standard output
  MESSAGE_LINES,    // printed by the library, without a display
  MESSAGE_BOXES,    // a window each, that waits for the user
};

std::function<void(const std::string &)> message_handler;

MESSAGE_OUTPUT message_output() {
  if (message_handler) return MESSAGE_HANDLER;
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

// However many banks and lists a run has, it shows at most this many
// windows before its last; the rest go to the log, which the last names.
constexpr int BOXES_PER_RUN = 5;
int boxes_shown = 0;

// Notices that may come by the hundred, one per entry, are folded where
// each would be a window to click: after this many of a kind in a run, the
// rest are counted, and one message says how many there were.
constexpr int NOTICES_SHOWN_IN_BOXES = 3;

struct NOTICE_COUNT {
  int shown = 0;
  int folded = 0;  // since the last show_folded_notices
};
NOTICE_COUNT notice_counts[NOTICE_KINDS];

// Where messages are windows: every message of the run, shown or folded,
// for the log that a run which folds any of them writes.
std::vector<std::string> run_messages;
bool any_folded = false;
// Whether the last window shown named the log already, as a folded
// message does: then no window more is needed to name it.
bool last_names_log = false;
std::string log_path = MESSAGE_LOG_NAME;
// A front end of its own that wants notices folded as the windows fold
// them (set_message_handler).
bool handler_folds = false;

// A window shows about this many characters whole, on any screen.
constexpr size_t SUMMARY_LIMIT = 2000;

// Writes every message of the run, and the summary if any, to the log,
// whole or not at all: where it was placed, or where that cannot be
// written (a read-only folder, a CD), in the working directory or the
// user's temporary folder, and log_path becomes where it is.
bool write_run_log(const std::string &summary) {
  std::string text;
  const auto add = [&](const std::string &message) {
    for (const char c : message)
      text += c == '\n' ? std::string(LIST_LINE_END) : std::string(1, c);
    text += LIST_LINE_END;
  };
  for (const std::string &message : run_messages) add(message);
  if (!summary.empty()) add(summary);
  std::vector<std::string> places = {log_path, MESSAGE_LOG_NAME};
  const std::string temporary = temporary_folder();
  if (!temporary.empty())
    places.push_back(join_path(temporary, MESSAGE_LOG_NAME));
  for (size_t i = 0; i < places.size(); i++) {
    NEW_FILE_PTR file;
    if (start_new_file(places[i].c_str(), file) &&
        write_new_file(file, text, NOT_SYNCED)) {
      log_path = places[i];
      // Moved to the working folder, the log is named whole: a drop's
      // working folder is nowhere the user looked.
      const std::string folder = i > 0 && !is_absolute_path(log_path)
                                     ? current_directory()
                                     : std::string();
      if (!folder.empty()) log_path = join_path(folder, log_path);
      return true;
    }
  }
  // Said as for the first place: the others are fallbacks.
  return write_whole_file(
      log_path.c_str(),
      [&](FILE *stream) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
      },
      NOT_SYNCED);
}

// A window, unless the run has shown its share: then the log takes it.
void show_box(const std::string &text, bool last) {
  run_messages.push_back(text);
  if (!last && boxes_shown >= BOXES_PER_RUN) {
    any_folded = true;
    last_names_log = false;
    return;
  }
  boxes_shown++;
  last_names_log = false;
  allegro_message("%s", text.c_str());
}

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
    case MESSAGE_HANDLER:
      if (handler_folds) run_messages.push_back(text);
      message_handler(text);
      break;
    case MESSAGE_LOG:
      write_message_line(text);
      break;
    case MESSAGE_LINES:
      // The library prints the bare text, which would run into the next.
      allegro_message("%s\n", text.c_str());
      std::fflush(stdout);
      break;
    case MESSAGE_BOXES:
      show_box(text, false);
      break;
  }
}

std::string failure_reason(const FILE_FAILURE &failure) {
  switch (failure.kind) {
    case FAILURE_MISSING:
      return REASON_MISSING;
    case FAILURE_NOT_REGULAR:
      return REASON_NOT_REGULAR;
    case FAILURE_READ_ONLY:
      return REASON_READ_ONLY;
    case FAILURE_FORBIDDEN:
      return REASON_FORBIDDEN;
    case FAILURE_DISK_FULL:
      return REASON_DISK_FULL;
    case FAILURE_IN_USE:
      return REASON_IN_USE;
    case FAILURE_NONE:
    case FAILURE_OTHER:
      break;
  }
  return failure.system_text;
}

void show_new_file_failure(const char *path, bool started,
                           const FILE_FAILURE &failure) {
  show_message(started ? MSG_CANNOT_WRITE : MSG_CANNOT_OPEN_OUTPUT, path,
               failure_reason(failure).c_str());
}

bool write_whole_file(const char *path,
                      const std::function<bool(FILE *stream)> &contents,
                      DURABILITY durability, bool *linked) {
  NEW_FILE_PTR file;
  FILE_FAILURE failure;
  if (!start_new_file(path, file, &failure)) {
    show_new_file_failure(path, false, failure);
    return false;
  }
  if (linked) *linked = new_file_replaces_linked_file(*file);
  FILE *stream = new_file_stream(*file);
  if (!contents(stream)) {
    // A failed write is this file's to report; any other failure was
    // reported where it was found.
    const bool write_failed = std::ferror(stream) != 0;
    failure = failure_from_error(errno);
    file.reset();
    if (write_failed) show_new_file_failure(path, true, failure);
    return false;
  }
  if (!finish_new_file(file, durability, &failure)) {
    show_new_file_failure(path, true, failure);
    return false;
  }
  return true;
}

void set_message_handler(std::function<void(const std::string &)> handler,
                         bool fold_notices) {
  message_handler = std::move(handler);
  handler_folds = fold_notices;
}

void show_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  show_text(text);
}

void show_notice(NOTICE_KIND kind, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  NOTICE_COUNT &count = notice_counts[kind];
  const MESSAGE_OUTPUT output = message_output();
  if ((output == MESSAGE_BOXES ||
       (output == MESSAGE_HANDLER && handler_folds)) &&
      count.shown >= NOTICES_SHOWN_IN_BOXES) {
    count.folded++;
    any_folded = true;
    run_messages.push_back(text);
    return;
  }
  count.shown++;
  show_text(text);
}

void show_folded_notices(const char *source) {
  static const struct {
    const char *one, *several;
  } FOLDED[] = {
      {MSG_MORE_CHANGED_NAME, MSG_MORE_CHANGED_NAMES},
      {MSG_MORE_REPEATED_NAME, MSG_MORE_REPEATED_NAMES},
      {MSG_MORE_SAME_BANK_NAME, MSG_MORE_SAME_BANK_NAMES},
      {MSG_MORE_SAME_SOUND_FILE, MSG_MORE_SAME_SOUND_FILES},
      {MSG_MORE_SOUND_FILE_CHOSEN, MSG_MORE_SOUND_FILES_CHOSEN},
      {MSG_MORE_ENTRY_OUTSIDE, MSG_MORE_ENTRIES_OUTSIDE},
      {MSG_MORE_SOUND_NOT_READ, MSG_MORE_SOUNDS_NOT_READ},
      {MSG_MORE_NOT_OPENED, MSG_MORE_NOT_OPENED_SEVERAL},
      {MSG_MORE_NOT_WRITTEN, MSG_MORE_NOT_WRITTEN_SEVERAL},
      {MSG_MORE_NOT_READ_KEPT, MSG_MORE_NOT_READ_KEPT_SEVERAL},
      {MSG_MORE_KEPT, MSG_MORE_KEPT_SEVERAL},
  };
  static_assert(std::size(FOLDED) == NOTICE_KINDS, "one row per kind");
  // A front end that folds keeps each bank's messages apart: the log, when
  // one is wanted, holds this bank's, and the next bank shows its first few.
  const bool per_source =
      message_output() == MESSAGE_HANDLER && handler_folds;
  // Written before the folded messages name it, so that they name where it
  // is, should it not fit where it was placed; it is written again whole
  // at the end of the run.
  if ((per_source || message_output() == MESSAGE_BOXES) && any_folded)
    write_run_log("");
  for (int kind = 0; kind < NOTICE_KINDS; kind++) {
    const int folded = notice_counts[kind].folded;
    notice_counts[kind].folded = 0;
    if (per_source) notice_counts[kind].shown = 0;
    if (folded == 0) continue;
    const bool shown = boxes_shown < BOXES_PER_RUN;
    show_message(folded == 1 ? FOLDED[kind].one : FOLDED[kind].several, folded,
                 source, log_path.c_str());
    last_names_log = shown;
  }
  if (per_source) {
    run_messages.clear();
    any_folded = false;
  }
}

void set_message_log(const std::string &path) { log_path = path; }

std::string summary_for_window(const std::string &summary,
                               const std::string &log) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= summary.size();) {
    const size_t end = std::min(summary.find('\n', start), summary.size());
    lines.push_back(summary.substr(start, end - start));
    start = end + 1;
  }
  std::string shown = lines[0];
  size_t kept = 1;
  while (kept < lines.size() &&
         shown.size() + 1 + lines[kept].size() <= SUMMARY_LIMIT)
    shown += "\n" + lines[kept++];
  if (kept == lines.size()) return shown;
  return shown + "\n" +
         message_text(MSG_DROP_MORE, static_cast<int>(lines.size() - kept),
                      log.c_str());
}

bool finish_messages(const std::string &summary) {
  if (message_output() != MESSAGE_BOXES) {
    if (!summary.empty()) show_text(summary);
    return true;
  }
  const std::string shown =
      summary.empty() ? "" : summary_for_window(summary, log_path);
  if (shown != summary) any_folded = true;
  if (!any_folded) {
    if (!shown.empty()) show_box(shown, true);
    return true;
  }
  const bool named = summary.empty() && last_names_log;
  const bool logged = write_run_log(summary);
  const std::string last =
      logged && !named ? message_text(MSG_LOG_WRITTEN, log_path.c_str()) : "";
  const std::string text = shown.empty()  ? last
                           : last.empty() ? shown
                                          : shown + "\n" + last;
  if (!text.empty()) show_box(text, true);
  return logged;
}
