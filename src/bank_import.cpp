#include "bank_import.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bank_format.h"
#include "bank_writer.h"
#include "file_names.h"
#include "messages.h"
#include "name_list.h"
#include "platform.h"
#include "sound_reader.h"
#include "text_encoding.h"

namespace {

// The extensions that a list line's sound file is looked for under, in
// order.
const auto LIST_EXTENSIONS_END =
    std::begin(SOUND_FILE_EXTENSIONS) + LIST_LINE_EXTENSIONS;

// The extensions after the first, as a message lists them: ".flac, .ogg or
// .aif".
std::string other_extensions() {
  std::string text;
  const size_t count = LIST_LINE_EXTENSIONS;
  for (size_t i = 1; i < count; i++)
    text += (i == 1           ? ""
             : i + 1 == count ? " or "
                              : ", ") +
            std::string(SOUND_FILE_EXTENSIONS[i]);
  return text;
}

// The sound files found for a list line: those of the first stem looked
// for that has any, in the order of the extensions.
struct SOUND_FILES {
  std::vector<std::string> found;
  // Where none was found: the first that could not be looked for, other
  // than for being missing (a folder that cannot be searched, a name too
  // long), and why.
  std::string unsearched;
  FILE_FAILURE failure;
};

// Looks for a line's sound file: first NAME~K, where the list is
// soundK.snd.txt, as -e names a file whose name an earlier bank has; then
// the file that export writes for the line's name (which is the line for a
// user's own a_b); then the line as it stands (a path sfx/boom), so that a
// line a/b takes the a%2Fb that export wrote before a b in a folder a. The
// file system matches the extension as it matches names: in any case on
// Windows, exactly elsewhere.
SOUND_FILES find_sound_files(const std::string &line, const std::string &name,
                             const std::string &bank_number,
                             const std::string &folder) {
  const std::string stem = file_name_for(name, HOST_FILE_NAMES);
  std::vector<std::string> stems;
  if (!bank_number.empty())
    stems.push_back(numbered_file_stem(stem, bank_number));
  stems.push_back(stem);
  if (line != stem && is_literal_path(line, HOST_FILE_NAMES))
    stems.push_back(line);
  SOUND_FILES files;
  for (size_t i = 0; i < stems.size(); i++) {
    // NAME~K is there only for a shared name: a failure to look for it (a
    // name too long only with ~K) is no failure of the line, and a folder
    // that cannot be searched fails the next names too.
    const bool numbered = i == 0 && !bank_number.empty();
    for (auto extension = std::begin(SOUND_FILE_EXTENSIONS);
         extension != LIST_EXTENSIONS_END; extension++) {
      const std::string path = join_path(folder, stems[i] + *extension);
      FILE_IDENTITY identity;
      FILE_FAILURE failure;
      if (identify_file(path.c_str(), identity, &failure)) {
        files.found.push_back(path);
      } else if (failure.kind != FAILURE_MISSING && !numbered &&
                 files.unsearched.empty()) {
        files.unsearched = path;
        files.failure = failure;
      }
    }
    if (!files.found.empty()) {
      // NAME~K found: where NAME is there too, the line could take either,
      // and the notice names both.
      if (numbered && stems.size() > 1)
        for (auto extension = std::begin(SOUND_FILE_EXTENSIONS);
             extension != LIST_EXTENSIONS_END; extension++) {
          const std::string path = join_path(folder, stems[1] + *extension);
          FILE_IDENTITY identity;
          if (identify_file(path.c_str(), identity))
            files.found.push_back(path);
        }
      return files;
    }
  }
  return files;
}

// The file used for a line that has several, and the others, in a notice.
void report_chosen_file(const std::vector<std::string> &found, int line_number,
                        const char *list_path) {
  std::string others;
  for (size_t i = 1; i < found.size(); i++)
    others += (i == 1 ? "" : " or ") + found[i];
  show_notice(NOTICE_CHOSEN_FILE, MSG_SOUND_FILE_CHOSEN, line_number, list_path,
              found[0].c_str(), others.c_str());
}

// A listed sound with no file, reported with what the line may have got
// wrong: lines that are hard to see in an editor are named by number. The
// file named is the line's own, or where Windows cannot open that as it
// stands, the one export writes for its name.
void report_missing_sound(const std::string &line, const std::string &name,
                          int line_number, const char *list_path,
                          const std::string &folder) {
  const std::string wav_path =
      join_path(folder, (is_literal_path(line, HOST_FILE_NAMES)
                             ? line
                             : file_name_for(name, HOST_FILE_NAMES)) +
                            ".wav");
  bool listed_with_extension = false;
  for (auto extension = std::begin(SOUND_FILE_EXTENSIONS);
       extension != LIST_EXTENSIONS_END; extension++)
    listed_with_extension =
        listed_with_extension || has_extension(line, *extension);
  if (line.empty())
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_EMPTY_LINE,
                wav_path.c_str(), line_number, list_path);
  else if (line.back() == ' ')
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_SPACE_AT_END,
                wav_path.c_str(), other_extensions().c_str(), line_number,
                list_path);
  else if (listed_with_extension)
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING_LISTED_WITH_SUFFIX,
                wav_path.c_str());
  else
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_MISSING, wav_path.c_str(),
                other_extensions().c_str());
}

// A line's sound file that cannot be looked for, for a reason other than
// being missing: the system's reason.
void report_unsearched_sound(const SOUND_FILES &files) {
  if (files.failure.kind == FAILURE_FORBIDDEN)
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_FORBIDDEN,
                files.unsearched.c_str());
  else
    show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_OPENED,
                files.unsearched.c_str(), files.failure.system_text.c_str());
}

// The K of a bank soundK.snd, or of a list soundK.snd.txt (is_list), whose
// shared names export wrote as NAME~K; else "".
std::string bank_number_of(const char *path, bool want_list) {
  std::string digits;
  bool is_list = false;
  if (!read_bank_file_name(file_name_of(path), digits, is_list)) return "";
  return is_list == want_list ? digits : "";
}

// The sound files that a list's lines have read so far, by what each file
// is and by its path folded (for a folder that ignores case but gives each
// spelling its own inode), with the latest line (from 0) that read it.
struct LISTED_FILES {
  std::map<FILE_IDENTITY, size_t> by_identity;
  std::map<std::string, size_t> by_spelling;
};

// Notes that line index (from 0) of list_path, whose name is names[index],
// reads path. Where an earlier line of another name reads the same file
// (names that the file system takes as one, or links), two entries would
// have one sound unseen: a notice names both lines, and the result is
// false.
bool note_listed_file(LISTED_FILES &files,
                      const std::vector<std::string> &names, size_t index,
                      const std::string &path, const char *list_path) {
  FILE_IDENTITY identity;
  if (!identify_file(path.c_str(), identity)) return true;
  const std::string folded = folded_file_name(path);
  size_t earlier = index;
  const auto by_identity = files.by_identity.find(identity);
  const auto by_spelling = files.by_spelling.find(folded);
  if (by_identity != files.by_identity.end())
    earlier = by_identity->second;
  else if (by_spelling != files.by_spelling.end() &&
           one_file_by_any_case(path))
    earlier = by_spelling->second;
  const bool shared = earlier != index && names[earlier] != names[index];
  if (shared) {
    show_notice(NOTICE_SAME_SOUND_FILE, MSG_SAME_SOUND_FILE,
                static_cast<int>(earlier + 1), names[earlier].c_str(),
                static_cast<int>(index + 1), names[index].c_str(), list_path,
                path.c_str());
  }
  files.by_identity[identity] = index;
  files.by_spelling[folded] = index;
  return !shared;
}

// The sound file that line line_number of the list names (line as it
// stands, name the name it stands for: name_from_list_line), looked for in
// folder ("" for the working directory) in import's order, with its notice
// where there are several; "" after reporting none.
std::string listed_sound_file(const char *list_path, int line_number,
                              const std::string &line, const std::string &name,
                              const std::string &bank_number,
                              const std::string &folder) {
  const SOUND_FILES files = find_sound_files(line, name, bank_number, folder);
  if (files.found.size() > 1)
    report_chosen_file(files.found, line_number, list_path);
  if (!files.found.empty()) return files.found[0];
  if (!files.unsearched.empty())
    report_unsearched_sound(files);
  else
    report_missing_sound(line, name, line_number, list_path, folder);
  return "";
}

// read_listed_sounds, for the bank whose number is bank_number: the
// NAME~K files looked for first are that bank's, whatever the list's name.
// Where bank_path (if given) is a bank, its names are given back as it
// holds them where a line reads as one of them in other bytes (a list saved
// again in another encoding), and the sound files are looked for by them.
void read_sounds_of_bank(const char *list_path,
                         const std::vector<std::string> &lines,
                         const std::string &bank_number,
                         const char *bank_path,
                         const std::string &sound_folder,
                         const LISTED_SOUND_SINK &add, LISTED_SOUNDS &sounds,
                         const SOUND_PROGRESS &progress);

// The names of the bank at path, as it holds them; none where there is no
// bank there, or it cannot be read (import reports that when it matters).
std::vector<std::string> names_of_bank(const char *path) {
  std::vector<std::string> names;
  FILE_PTR bank;
  if (open_regular_input(path, bank) != INPUT_OPENED) return names;
  unsigned char count_bytes[BANK_COUNT_SIZE];
  if (std::fread(count_bytes, 1, sizeof count_bytes, bank.get()) !=
      sizeof count_bytes)
    return names;
  const int count = read_bank_count(count_bytes);
  for (int i = 0; i < count; i++) {
    unsigned char record[BANK_ENTRY_SIZE];
    if (std::fread(record, 1, sizeof record, bank.get()) != sizeof record)
      break;
    names.push_back(bank_entry_name(read_bank_entry(record)));
  }
  return names;
}

bool is_ascii(const std::string &text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

// Gives each name that is none of the bank's own but reads as one of them
// by the rule for file names the bank's bytes; a name outside ASCII that
// reads as none of them is reported. False when any was.
bool keep_own_names(std::vector<std::string> &names,
                    const std::vector<std::string> &own_names,
                    const char *list_path, const char *bank_path) {
  if (own_names.empty()) return true;
  std::map<std::u16string, std::string> own_by_reading;
  std::map<std::string, bool> own;
  for (const std::string &name : own_names) {
    own_by_reading.emplace(windows_file_name(name), name);
    own[name] = true;
  }
  bool all_own = true;
  for (size_t i = 0; i < names.size(); i++) {
    if (own.count(names[i]) || is_ascii(names[i])) continue;
    const auto same = own_by_reading.find(windows_file_name(names[i]));
    if (same != own_by_reading.end()) {
      names[i] = same->second;
      continue;
    }
    show_message(MSG_NAME_CHANGED, static_cast<int>(i + 1), list_path,
                 names[i].c_str(), bank_path);
    all_own = false;
  }
  return all_own;
}

}  // namespace

std::vector<std::string> find_listed_sound_files(
    const std::string &line, const std::string &bank_number,
    const std::string &folder) {
  return find_sound_files(line, name_from_list_line(line), bank_number, folder)
      .found;
}

void report_name_changes(const std::vector<std::string> &names,
                         const char *list_path) {
  // Names the new bank holds differently from the list: cut to 8 bytes, and
  // so possibly the same as another line's. Neither stops the import, but a
  // repeated bank name costs a sound at the next export.
  int shortened = 0;
  std::map<std::string, size_t> last_line_of;  // by bank name
  for (size_t i = 0; i < names.size(); i++) {
    const std::string bank_name = bank_name_of(names[i]);
    if (bank_name != names[i]) shortened++;
    const auto earlier = last_line_of.find(bank_name);
    if (earlier != last_line_of.end()) {
      const size_t first = earlier->second;
      show_notice(NOTICE_SAME_BANK_NAME, MSG_SAME_BANK_NAME,
                  static_cast<int>(first + 1), names[first].c_str(),
                  static_cast<int>(i + 1), names[i].c_str(), list_path,
                  bank_name.c_str(), static_cast<int>(i + 1));
    }
    last_line_of[bank_name] = i;
  }
  show_folded_notices(list_path);
  if (shortened == 1)
    show_message(MSG_NAME_SHORTENED, list_path, BANK_NAME_SIZE, BANK_NAME_SIZE);
  if (shortened > 1)
    show_message(MSG_NAMES_SHORTENED, shortened, list_path, BANK_NAME_SIZE,
                 BANK_NAME_SIZE);
}

bool read_list_lines(const char *list_path, std::vector<std::string> &lines) {
  // A list may come from a pipe, but one with no writer is refused rather
  // than waited on.
  FILE_PTR list;
  switch (open_stream_input(list_path, list)) {
    case INPUT_OPENED:
      break;
    case INPUT_NO_WRITER:
      // As for a pipe that ends without a line, whichever comes first: its
      // writer's end, or the tool's opening it.
      show_message(MSG_CANNOT_READ, list_path);
      return false;
    default:
      show_message(MSG_CANNOT_OPEN_LIST, list_path);
      return false;
  }
  switch (read_name_list(list.get(), BANK_IMPORT_CAPACITY, lines)) {
    case LIST_READ:
      break;
    case LIST_TOO_LONG:
      show_message(MSG_TOO_MANY_SOUNDS, list_path, BANK_IMPORT_CAPACITY);
      return false;
    case LIST_NOT_READ:
      show_message(MSG_CANNOT_READ, list_path);
      return false;
  }
  // A pipe or device that ends without a line is a writer that failed or
  // found nothing, not a wish for an empty bank; an empty file still is one.
  if (lines.empty() && !input_is_regular_file(list.get())) {
    show_message(MSG_CANNOT_READ, list_path);
    return false;
  }
  return true;
}

void read_listed_sounds(const char *list_path,
                        const std::vector<std::string> &lines,
                        const std::string &sound_folder,
                        const LISTED_SOUND_SINK &add, LISTED_SOUNDS &sounds,
                        const SOUND_PROGRESS &progress) {
  read_sounds_of_bank(list_path, lines, bank_number_of(list_path, true),
                      nullptr,
                      sound_folder, add, sounds, progress);
}

namespace {

void read_sounds_of_bank(const char *list_path,
                         const std::vector<std::string> &lines,
                         const std::string &bank_number,
                         const char *bank_path,
                         const std::string &sound_folder,
                         const LISTED_SOUND_SINK &add, LISTED_SOUNDS &sounds,
                         const SOUND_PROGRESS &progress) {
  sounds = LISTED_SOUNDS();
  for (const std::string &line : lines)
    sounds.names.push_back(name_from_list_line(line));
  if (bank_path)
    sounds.name_changed = !keep_own_names(
        sounds.names, names_of_bank(bank_path), list_path, bank_path);
  const std::vector<std::string> &names = sounds.names;
  const int count = static_cast<int>(names.size());
  // No memory, or no room in a bank: the sounds after it are not read.
  SOUND_READ_RESULT stopped = SOUND_READ;
  int64_t data_size = 0;
  LISTED_FILES listed_files;
  for (size_t i = 0; i < names.size() && stopped == SOUND_READ; i++) {
    const std::string path =
        listed_sound_file(list_path, static_cast<int>(i + 1), lines[i],
                          names[i], bank_number, sound_folder);
    if (!path.empty() &&
        !note_listed_file(listed_files, names, i, path, list_path))
      sounds.file_shared = true;
    int64_t length = 0;
    const auto add_bytes = [&](const unsigned char *bytes, size_t size) {
      length += static_cast<int64_t>(size);
      if (sounds.all_read) add(i, bytes, size);
    };
    const SOUND_READ_RESULT read =
        path.empty()
            ? SOUND_MISSING
            : read_sound_into_bank(path, bank_data_room(count, data_size),
                                   add_bytes, progress);
    switch (read) {
      case SOUND_READ:
        break;
      case SOUND_MISSING:  // reported
      case SOUND_REFUSED:
        sounds.all_read = false;
        break;
      case SOUND_CANCELLED:
        sounds.cancelled = true;
        return;
      case SOUND_NO_MEMORY:
      case SOUND_TOO_LARGE:
        stopped = read;
        sounds.all_read = false;
        break;
    }
    data_size += length;
    sounds.lengths.push_back(static_cast<int32_t>(length));
  }
  show_folded_notices(list_path);
  if (stopped == SOUND_TOO_LARGE) show_message(MSG_BANK_TOO_LARGE, list_path);
}

}  // namespace

bool import_bank(const char *bank_path, const char *list_path, int *sound_count,
                 const std::string &sound_folder) {
  std::vector<std::string> lines;
  if (!read_list_lines(list_path, lines)) return false;

  // Every sound file is read before the bank is renamed into place, and
  // every one that cannot be read is reported, so one run shows them all.
  NEW_BANK bank;
  // A bank that cannot be started is reported once every sound file has
  // been read, after anything wrong with those.
  const bool started =
      start_new_bank(bank, bank_path, static_cast<int>(lines.size()));
  LISTED_SOUNDS sounds;
  // NAME~K: K is the bank's number (-i K, or the number of a dropped
  // list's bank), not that of whatever the list file is called.
  read_sounds_of_bank(
      list_path, lines, bank_number_of(bank_path, false), bank_path,
      sound_folder,
      [&](size_t, const unsigned char *bytes, size_t size) {
        add_to_new_bank(bank, bytes, size);
      },
      sounds, nullptr);
  if (!sounds.all_read) {
    discard_new_bank(bank);
    return false;
  }
  bool linked = false;
  if (!finish_new_bank(bank, sounds.names, sounds.lengths, linked)) {
    show_new_file_failure(bank_path, started, bank.failure);
    return false;
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, bank_path);
  report_name_changes(sounds.names, list_path);
  if (sound_count) *sound_count = static_cast<int>(sounds.names.size());
  return !sounds.file_shared && !sounds.name_changed;
}
