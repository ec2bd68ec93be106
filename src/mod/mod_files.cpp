/*
 * Makes mod packs from original and edited banks, and applies them to the banks of a folder or
 * takes them off again. Making a pack reads both banks whole, has diff_banks find the changes and
 * writes the pack once all banks are through. Applying and removing work out each bank's result in
 * memory first and hand the results to write_outputs only when no bank has failed. The outputs
 * point into the loaded banks, which therefore have to outlive the writing. Failures are shown
 * where they are found, so callers just pass on false.
 */
#include "mod_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "bank_format.h"
#include "bank_model.h"  // backup_path: the editor's name for the original
#include "bank_reader.h"
#include "bank_writer.h"
#include "messages.h"
#include "mod_changes.h"
#include "mod_messages.h"
#include "mod_pack.h"
#include "platform.h"
#include "sha256.h"
#include "text_encoding.h"

namespace {

constexpr size_t READ_BLOCK = 1 << 20;

// A bank read whole: its bytes, for its digest and to be put back, and its
// entries.
struct LOADED_BANK {
  std::string path;
  std::string bytes;
  std::string sha256;
  std::vector<MOD_ENTRY> entries;
};

// tolower is undefined for negative values other than EOF, which a plain char above 0x7F can be;
// hence the cast to unsigned char.
std::string lower_case(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// More than 4 characters are required, so a file called just .snd is no bank, and the substr start
// cannot wrap around.
bool is_bank_name(const std::string &name) {
  return name.size() > 4 && lower_case(name.substr(name.size() - 4)) == ".snd";
}

// The file names in a folder, by what they read in lower case: import
// writes SOUND3.SND for the game's sound3.snd. False after reporting when
// the folder cannot be read.
bool list_banks(const std::string &folder,
                std::map<std::string, std::string> &banks) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(fs::u8path(folder), error);
  // increment reports through error instead of throwing. A failure halfway ends the loop and is
  // reported below, so a partial list is not taken for the whole folder.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    // Where two names differ only in case, emplace keeps the one the folder yields first.
    if (is_bank_name(name)) banks.emplace(lower_case(name), name);
  }
  if (error) {
    show_message(MSG_MOD_CANNOT_LIST, folder.c_str());
    return false;
  }
  return true;
}

// The bank of a pack in folder: of that name, or of that name in another
// case where there is no file of the very name.
std::string bank_in_folder(const std::string &folder, const std::string &name) {
  const std::string exact = join_path(folder, name);
  FILE_IDENTITY identity;
  if (identify_file(exact.c_str(), identity)) return exact;
  namespace fs = std::filesystem;
  // An error ends this search just as a missing match does. The caller then gets the exact path,
  // and opening it decides the outcome.
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(folder), error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string other = it->path().filename().u8string();
    if (lower_case(other) == lower_case(name)) return join_path(folder, other);
  }
  return exact;
}

bool read_bank_whole(const std::string &path, LOADED_BANK &loaded) {
  // Clears what an earlier use left. After a return of false the bank may be filled in part and
  // must not be used.
  loaded = LOADED_BANK();
  loaded.path = path;
  BANK_READER bank;
  // Damage is reported by the reader; a pack is never made from or put on
  // a damaged bank.
  if (!open_bank(path.c_str(), bank) || bank.damaged) return false;
  // Tested before the buffers are sized from the file, so an oversized bank is refused without
  // reserving memory for it.
  if (bank.size > BANK_SIZE_LIMIT) {
    show_message(MSG_BANK_TOO_LARGE, path.c_str());
    return false;
  }
  for (size_t i = 0; i < bank.entries.size(); i++) {
    const BANK_ENTRY &entry = bank.entries[i];
    const DATA_RANGE data = entry_data(bank, i);
    MOD_ENTRY read{bank_entry_name(entry), std::string()};
    if (!data.whole) return false;
    read.sound.resize(static_cast<size_t>(data.size));
    if (!read_entry_data(
            bank, data, reinterpret_cast<unsigned char *>(read.sound.data()))) {
      show_message(MSG_CANNOT_READ, path.c_str());
      return false;
    }
    loaded.entries.push_back(std::move(read));
  }
  // Reading the entries has moved the file position, and the raw copy must begin at the first
  // byte.
  std::rewind(bank.file.get());
  loaded.bytes.resize(static_cast<size_t>(bank.size));
  if (std::fread(loaded.bytes.data(), 1, loaded.bytes.size(),
                 bank.file.get()) != loaded.bytes.size()) {
    show_message(MSG_CANNOT_READ, path.c_str());
    return false;
  }
  // Hashed from the bytes in memory, so the digest belongs to exactly what may later be put back.
  loaded.sha256 = sha256_of(loaded.bytes.data(), loaded.bytes.size());
  return true;
}

// The digest of the bank that the bank writer makes of entries: count,
// directory, then the sounds back to back.
std::string written_bank_sha256(const std::vector<MOD_ENTRY> &entries,
                                int64_t &size) {
  // Builds the count and directory in memory, then feeds the sounds to the hash one by one without
  // joining them. Sounds of 100 and 50 bytes get the offsets start and start + 100, and size
  // becomes start + 150, where start is bank_data_start(2). This layout has to match the bank
  // writer's, since pack digests are compared with the result.
  const int count = static_cast<int>(entries.size());
  std::string head(static_cast<size_t>(bank_data_start(count)), '\0');
  auto *bytes = reinterpret_cast<unsigned char *>(head.data());
  write_le16(bytes, static_cast<uint16_t>(count));
  int64_t offset = bank_data_start(count);
  for (int i = 0; i < count; i++) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, entries[i].name);
    entry.offset = static_cast<int32_t>(offset);
    entry.length = static_cast<int32_t>(entries[i].sound.size());
    write_bank_entry(entry, bytes + BANK_COUNT_SIZE + i * BANK_ENTRY_SIZE);
    offset += entry.length;
  }
  size = offset;
  SHA256 hash;
  sha256_start(hash);
  sha256_add(hash, head.data(), head.size());
  for (const MOD_ENTRY &entry : entries)
    sha256_add(hash, entry.sound.data(), entry.sound.size());
  return sha256_finish(hash);
}

// The count is tested first, so bank_data_room is asked only about counts within the limit and the
// cast to int loses nothing. The sum is kept in 64 bits.
bool fits_bank(const std::vector<MOD_ENTRY> &entries) {
  int64_t data_size = 0;
  for (const MOD_ENTRY &entry : entries)
    data_size += static_cast<int64_t>(entry.sound.size());
  return entries.size() <= static_cast<size_t>(MODEL_ENTRY_LIMIT) &&
         bank_data_room(static_cast<int>(entries.size()), data_size) >= 0;
}

bool read_whole_file(const std::string &path, std::string &bytes,
                     std::string &problem) {
  FILE_PTR file;
  int error = 0;
  const INPUT_OPEN_RESULT opened =
      open_regular_input(path.c_str(), file, &error);
  if (opened != INPUT_OPENED) {
    // The first three results have fixed wording; the error number is consulted for the rest.
    problem = opened == INPUT_NOT_REGULAR ? REASON_NOT_REGULAR
              : opened == INPUT_MISSING   ? REASON_MISSING
              : opened == INPUT_FORBIDDEN
                  ? REASON_FORBIDDEN
                  : failure_reason(failure_from_error(error));
    return false;
  }
  // Refused before a byte is read: a pack of 10 GB is no pack.
  const int64_t size = input_size(file.get());
  if (size > MOD_PACK_FILE_LIMIT) {
    problem = "it is larger than a pack may be (" +
              std::to_string(MOD_PACK_FILE_LIMIT) + " bytes)";
    return false;
  }
  bytes.clear();
  std::string block(READ_BLOCK, '\0');
  size_t got;
  // The limit is tested again while reading, because a file can grow after its size was taken. At
  // most one block beyond the limit is held in memory.
  while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    bytes.append(block, 0, got);
    if (static_cast<int64_t>(bytes.size()) > MOD_PACK_FILE_LIMIT) {
      problem = "it is larger than a pack may be";
      return false;
    }
  }
  // fread returns 0 at the end of the file and on a failure alike; only ferror tells a complete
  // pack from a broken read.
  if (std::ferror(file.get())) {
    problem = "it cannot be read";
    return false;
  }
  return true;
}

// The pack is parsed only if the file was read in full, and either step leaves its reason in
// problem, so one message serves both. text is filled by read_mod_pack for callers that show the
// pack.
bool load_pack(const std::string &path, MOD_PACK &pack, std::string &text) {
  std::string bytes, problem;
  if (!read_whole_file(path, bytes, problem) ||
      !read_mod_pack(bytes, pack, text, problem)) {
    show_message(MSG_MOD_PACK_REFUSED, path.c_str(), problem.c_str());
    return false;
  }
  return true;
}

// --- Writing the banks of one pack, all or none ---

struct BANK_OUTPUT {
  std::string path;
  std::vector<MOD_ENTRY> entries;  // laid out as the bank writer lays out
  // When set, these bytes go out through exact and entries is not written. Otherwise entries goes
  // out through bank.
  const std::string *exact_bytes = nullptr;  // or these, as they are
  // Must be set for each output: it fills a missing backup and is what put_back restores. It
  // points into the caller's LOADED_BANK and does not own the bytes.
  const std::string *old_bytes = nullptr;    // what the bank holds now
  NEW_BANK bank;
  NEW_FILE_PTR exact;   // for exact_bytes
  NEW_FILE_PTR backup;  // the original, where no backup exists yet
  // Set once the new file has replaced the bank; it tells write_outputs which banks need their old
  // bytes back.
  bool finished = false;
};

// The flush matters, because a full disk may not show until buffered bytes leave the stream, and
// that has to happen before any bank is replaced. errno is read straight after the failing call.
bool write_stream(NEW_FILE &file, const std::string &bytes,
                  FILE_FAILURE &failure) {
  FILE *stream = new_file_stream(file);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
      std::fflush(stream) == 0)
    return true;
  failure = failure_from_error(errno);
  return false;
}

// Starts every new file and writes it as far as it goes before any takes
// its bank's place, so that what fails on the way (no room, a bank that
// cannot be replaced) fails while every bank is as it was.
bool start_outputs(std::vector<BANK_OUTPUT> &outputs) {
  for (BANK_OUTPUT &output : outputs) {
    FILE_FAILURE failure;
    const std::string backup = backup_path(output.path);
    FILE_IDENTITY identity;
    // A backup is written only where none exists. With a second pack applied on top of a first,
    // the backup keeps the state from before the first.
    if (!identify_file(backup.c_str(), identity) &&
        (!start_new_file(backup.c_str(), output.backup, &failure) ||
         !write_stream(*output.backup, *output.old_bytes, failure))) {
      show_message(MSG_CANNOT_WRITE, backup.c_str(),
                   failure_reason(failure).c_str());
      return false;
    }
    bool written;
    if (output.exact_bytes) {
      written = start_new_file(output.path.c_str(), output.exact, &failure) &&
                write_stream(*output.exact, *output.exact_bytes, failure);
    } else {
      written = start_new_bank(output.bank, output.path.c_str(),
                               static_cast<int>(output.entries.size()));
      for (const MOD_ENTRY &entry : output.entries)
        add_to_new_bank(
            output.bank,
            reinterpret_cast<const unsigned char *>(entry.sound.data()),
            entry.sound.size());
      // Flushed for the same reason as in write_stream. The failure is stored in the bank's own
      // fields, so one reading of them below covers starting, adding and flushing.
      if (written && output.bank.written &&
          std::fflush(new_file_stream(*output.bank.file)) != 0) {
        output.bank.written = false;
        output.bank.failure = failure_from_error(errno);
      }
      written = written && output.bank.written;
      failure = output.bank.failure;
    }
    if (!written) {
      show_message(MSG_CANNOT_WRITE, output.path.c_str(),
                   failure_reason(failure).c_str());
      return false;
    }
  }
  return true;
}

// Runs after start_outputs has succeeded for all banks, and puts one of them in place. The order
// is backup, bank, then the finished mark, so a failure at any step leaves finished false.
bool finish_output(BANK_OUTPUT &output) {
  FILE_FAILURE failure;
  // The original is kept before the bank is replaced, as the editor keeps
  // it; once there it holds what the bank held, whatever happens next.
  if (output.backup &&
      !finish_new_file(output.backup, SYNCED_TO_DISK, &failure)) {
    show_message(MSG_CANNOT_WRITE, backup_path(output.path).c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  bool finished;
  bool linked = false;
  if (output.exact_bytes) {
    // Asked before finish_new_file, while the new file has not yet taken the old one's place.
    // finish_new_bank gives the same answer through its linked argument.
    linked = new_file_replaces_linked_file(*output.exact);
    finished = finish_new_file(output.exact, SYNCED_TO_DISK, &failure);
  } else {
    // The directory is handed over only here, although the sounds were added in start_outputs.
    // Both loops follow entries, so each name and length meets its own sound as long as entries is
    // not changed in between.
    std::vector<std::string> names;
    std::vector<int32_t> lengths;
    for (const MOD_ENTRY &entry : output.entries) {
      names.push_back(entry.name);
      lengths.push_back(static_cast<int32_t>(entry.sound.size()));
    }
    finished = finish_new_bank(output.bank, names, lengths, linked);
    failure = output.bank.failure;
  }
  if (!finished) {
    show_message(MSG_CANNOT_WRITE, output.path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  if (linked) show_message(MSG_LINKS_KEEP_OLD_BANK, output.path.c_str());
  output.finished = true;
  return true;
}

// Puts back what a bank held before it was replaced.
void put_back(const BANK_OUTPUT &output) {
  // Goes through a new file, as every other write here does. A failure is shown but not returned:
  // the caller is already failing and still has other banks to restore.
  NEW_FILE_PTR file;
  FILE_FAILURE failure;
  if (!start_new_file(output.path.c_str(), file, &failure) ||
      !write_new_file(file, *output.old_bytes, SYNCED_TO_DISK, &failure))
    show_message(MSG_MOD_NOT_PUT_BACK, output.path.c_str(),
                 failure_reason(failure).c_str());
}

// Every bank written, or none: each new file is complete before the first
// takes its bank's place, and where one cannot take its place, those that
// did already get their old bytes back.
bool write_outputs(std::vector<BANK_OUTPUT> &outputs) {
  // With three banks where the second cannot be finished, the first is put back from old_bytes,
  // and the second and third just drop their new files. An empty list succeeds without writing
  // anything.
  bool ok = start_outputs(outputs);
  for (size_t i = 0; ok && i < outputs.size(); i++)
    ok = finish_output(outputs[i]);
  if (ok) return true;
  for (BANK_OUTPUT &output : outputs) {
    if (output.finished) put_back(output);
    output.backup.reset();
    output.exact.reset();
    discard_new_bank(output.bank);
  }
  return false;
}

void show_conflicts(const std::string &path,
                    const std::vector<CONFLICT> &conflicts, bool removing) {
  for (const CONFLICT &conflict : conflicts) {
    // All four messages are given the same arguments, so each must take path, position and name in
    // that order.
    const char *format =
        conflict.reason == CONFLICT_GONE
            ? (removing ? MSG_MOD_CHANGED_GONE : MSG_MOD_ENTRY_GONE)
            : (removing ? MSG_MOD_CHANGED_OTHER_SOUND
                        : MSG_MOD_ENTRY_OTHER_SOUND);
    show_message(format, path.c_str(), conflict.entry.position,
                 conflict.entry.name.c_str());
  }
}

// Steps from one UTF-8 sequence to the next and fails at the first place where none is recognised.
// The remaining size is passed along so that a sequence cut off by the end is not read past it.
// Empty text passes.
bool is_text(const std::string &text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence_length(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// A line of mod.txt's header: tabs and line ends become spaces.
std::string one_line(std::string text) {
  // The cast keeps the bytes of multi-byte UTF-8 characters, all 0x80 or above, from counting as
  // negative and being blanked.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

}  // namespace

namespace {

// A pack with the description, its texts checked. False after reporting.
bool start_pack(const MOD_DESCRIPTION &description, MOD_PACK &pack) {
  // Pairs the word shown in the message with the text to test, so all three are checked before
  // anything goes into the pack.
  const std::pair<const char *, const std::string *> texts[] = {
      {"title", &description.title},
      {"author", &description.author},
      {"description", &description.description}};
  for (const auto &[what, text] : texts)
    if (!is_text(*text)) {
      show_message(MSG_MOD_NOT_TEXT, what);
      return false;
    }
  pack.title = one_line(description.title);
  pack.author = one_line(description.author);
  // Cuts the description at line feeds. "a\nb" gives two lines, and "a\n" gives "a" and an empty
  // one, because start may equal the size once. An empty description is tested for separately, or
  // it would give one empty line.
  size_t start = 0;
  while (!description.description.empty() &&
         start <= description.description.size()) {
    size_t end = description.description.find('\n', start);
    if (end == std::string::npos) end = description.description.size();
    pack.description.push_back(
        one_line(description.description.substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

// Adds the changes from the bank at original_path to that at edited_path
// to the pack, as the bank name; none where they hold the same. False
// after reporting.
bool add_bank_changes(MOD_PACK &pack, const std::string &name,
                      const std::string &original_path,
                      const std::string &edited_path) {
  // Returns true without adding a bank when there is nothing to record, so callers have to look at
  // pack.banks to learn whether any change was found.
  LOADED_BANK original, changed;
  if (!read_bank_whole(original_path, original) ||
      !read_bank_whole(edited_path, changed))
    return false;
  // Equal digests of the whole files settle the common case without comparing entries.
  if (original.sha256 == changed.sha256) return true;
  MOD_BANK bank;
  bank.file_name = name;
  // These sizes and digests cover whole files, unlike the digests inside the changes, which cover
  // single sounds. Applying and removing use them to recognise the exact original and the exact
  // edited bank.
  bank.original_size = static_cast<int64_t>(original.bytes.size());
  bank.original_count = static_cast<int>(original.entries.size());
  bank.original_sha256 = original.sha256;
  bank.edited_size = static_cast<int64_t>(changed.bytes.size());
  bank.edited_sha256 = changed.sha256;
  bank.changes = diff_banks(original.entries, changed.entries);
  if (bank.changes.empty()) return true;  // laid out anew, nothing changed
  // The pack gives back the edited bank byte for byte only if the bank
  // writer lays it out so.
  int64_t size = 0;
  // Only the digest is of use here; size is filled because the function asks for it.
  if (written_bank_sha256(changed.entries, size) != changed.sha256) {
    show_message(MSG_MOD_NOT_LAID_OUT, changed.path.c_str());
    return false;
  }
  pack.banks.push_back(std::move(bank));
  return true;
}

// Writes the pack, which has banks, to pack_path. False after reporting.
bool write_pack_file(MOD_PACK &pack, const std::string &pack_path) {
  // diff_banks leaves the sound paths empty, so they have to be named before the pack is written.
  name_pack_sounds(pack);
  std::string bytes, error;
  // The pack is built completely in memory, so an error in its content shows before any file is
  // started.
  if (!write_mod_pack(pack, bytes, error)) {
    show_message(MSG_MOD_NOT_MADE, pack_path.c_str(), error.c_str());
    return false;
  }
  NEW_FILE_PTR file;
  FILE_FAILURE failure;
  if (!start_new_file(pack_path.c_str(), file, &failure) ||
      !write_new_file(file, bytes, SYNCED_TO_DISK, &failure)) {
    show_message(MSG_CANNOT_WRITE, pack_path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  const int count = static_cast<int>(pack.banks.size());
  show_message(count == 1 ? MSG_MOD_MADE_ONE : MSG_MOD_MADE, pack_path.c_str(),
               count);
  return true;
}

}  // namespace

// Banks are matched by lower-case name and visited in the order of those names, so the order in
// the pack does not depend on how the folders are listed. The pack records the spelling used in
// the originals folder.
bool make_mod_pack(const std::string &originals_folder,
                   const std::string &edited_folder,
                   const std::string &pack_path,
                   const MOD_DESCRIPTION &description) {
  MOD_PACK pack;
  if (!start_pack(description, pack)) return false;
  std::map<std::string, std::string> originals, edited;
  if (!list_banks(originals_folder, originals) ||
      !list_banks(edited_folder, edited))
    return false;
  bool ok = true;
  // An edited bank without an original is mentioned but does not stop the pack from being made.
  for (const auto &[key, name] : edited)
    if (!originals.count(key))
      show_message(MSG_MOD_NO_ORIGINAL, join_path(edited_folder, name).c_str(),
                   originals_folder.c_str());
  for (const auto &[key, name] : originals) {
    const auto edited_name = edited.find(key);
    // An original without an edited counterpart counts as unchanged and is passed over silently.
    if (edited_name == edited.end()) continue;
    // The loop goes on after a failure, so one run reports all the banks that are at fault.
    if (!add_bank_changes(pack, name, join_path(originals_folder, name),
                          join_path(edited_folder, edited_name->second)))
      ok = false;
  }
  if (!ok) return false;
  if (pack.banks.empty()) {
    show_message(MSG_MOD_NO_CHANGES, originals_folder.c_str(),
                 edited_folder.c_str());
    return false;
  }
  return write_pack_file(pack, pack_path);
}

// For a single pair of files. The pack's bank is named after the edited file, since that is the
// name apply_mod_pack will look for; the original may be called something else.
bool make_bank_mod_pack(const std::string &original_path,
                        const std::string &edited_path,
                        const std::string &pack_path,
                        const MOD_DESCRIPTION &description) {
  MOD_PACK pack;
  if (!start_pack(description, pack) ||
      !add_bank_changes(pack, file_name_of(edited_path), original_path,
                        edited_path))
    return false;
  // No difference is reported as a failure, and no empty pack is written.
  if (pack.banks.empty()) {
    show_message(MSG_MOD_NO_CHANGES, original_path.c_str(),
                 edited_path.c_str());
    return false;
  }
  return write_pack_file(pack, pack_path);
}

bool apply_mod_pack(const std::string &pack_path, const std::string &folder) {
  MOD_PACK pack;
  std::string text;
  if (!load_pack(pack_path, pack, text)) return false;
  // Sized once and not resized afterwards: the outputs keep pointers to the bytes in these
  // elements, which a reallocation would leave dangling.
  std::vector<LOADED_BANK> loaded(pack.banks.size());
  std::vector<BANK_OUTPUT> outputs;
  // Held back until write_outputs succeeds, so no bank is announced as changed when the whole pack
  // then fails.
  std::vector<std::string> done;  // a line for each bank written
  bool ok = true;
  for (size_t b = 0; b < pack.banks.size(); b++) {
    const MOD_BANK &bank = pack.banks[b];
    LOADED_BANK &current = loaded[b];
    if (!read_bank_whole(bank_in_folder(folder, bank.file_name), current)) {
      ok = false;
      continue;
    }
    // Recognises only a bank that matches the edited one byte for byte. It is left out of the
    // outputs, and ok stays true, so applying a pack twice is no failure.
    if (current.sha256 == bank.edited_sha256) {
      show_message(MSG_MOD_ALREADY_APPLIED, current.path.c_str(),
                   pack_path.c_str());
      continue;
    }
    // Works on a copy, so the loaded bank stays as it was read.
    std::vector<MOD_ENTRY> entries = current.entries;
    std::vector<CONFLICT> conflicts;
    std::vector<FOUND_ELSEWHERE> found_elsewhere;
    if (!apply_changes(bank.changes, entries, conflicts, found_elsewhere)) {
      show_conflicts(current.path, conflicts, false);
      ok = false;
      continue;
    }
    int64_t size = 0;
    const std::string result_sha256 = written_bank_sha256(entries, size);
    // The result can be foretold only when the bank is the very original; then a different digest
    // means that the pack contradicts itself. A bank in another state has no known result to
    // compare with.
    if (current.sha256 == bank.original_sha256 &&
        result_sha256 != bank.edited_sha256) {
      show_message(MSG_MOD_WRONG_RESULT, pack_path.c_str(),
                   bank.file_name.c_str());
      ok = false;
      continue;
    }
    if (!fits_bank(entries)) {
      show_message(MSG_BANK_TOO_LARGE, current.path.c_str());
      ok = false;
      continue;
    }
    // Shown only once the bank has passed its checks, so entries found at other positions are not
    // mentioned for a bank that was refused.
    for (const FOUND_ELSEWHERE &found : found_elsewhere)
      show_message(MSG_MOD_FOUND_ELSEWHERE, current.path.c_str(),
                   found.entry.position, found.entry.name.c_str(),
                   found.found_position);
    BANK_OUTPUT output;
    output.path = current.path;
    output.entries = std::move(entries);
    output.old_bytes = &current.bytes;
    outputs.push_back(std::move(output));
    const int count = static_cast<int>(bank.changes.size());
    done.push_back(
        message_text(count == 1 ? MSG_MOD_APPLIED_ONE : MSG_MOD_APPLIED,
                     current.path.c_str(), count, pack_path.c_str()));
  }
  // One failed bank keeps all the others from being written. If each bank already held the pack,
  // outputs is empty and this succeeds.
  if (!ok || !write_outputs(outputs)) {
    show_message(MSG_MOD_NOT_APPLIED, pack_path.c_str());
    return false;
  }
  for (const std::string &line : done) show_text(line);
  return true;
}

// Rebuilds the edited bank from the backup and the pack, takes the difference back to the
// original, and applies that to the current bank. Changes made to other entries since then are
// thus kept instead of being lost with a plain copy of the backup.
bool remove_mod_pack(const std::string &pack_path, const std::string &folder) {
  MOD_PACK pack;
  std::string text;
  if (!load_pack(pack_path, pack, text)) return false;
  // Both have to keep their size: an output may point to the current bytes and to those of the
  // backup.
  std::vector<LOADED_BANK> loaded(pack.banks.size()),
      backups(pack.banks.size());
  std::vector<BANK_OUTPUT> outputs;
  std::vector<std::string> done;
  bool ok = true;
  for (size_t b = 0; b < pack.banks.size(); b++) {
    const MOD_BANK &bank = pack.banks[b];
    LOADED_BANK &current = loaded[b];
    LOADED_BANK &original = backups[b];
    if (!read_bank_whole(bank_in_folder(folder, bank.file_name), current)) {
      ok = false;
      continue;
    }
    const std::string backup = backup_path(current.path);
    FILE_IDENTITY identity;
    if (!identify_file(backup.c_str(), identity)) {
      show_message(MSG_MOD_BACKUP_GONE, backup.c_str(), current.path.c_str(),
                   pack_path.c_str());
      ok = false;
      continue;
    }
    if (!read_bank_whole(backup, original)) {
      ok = false;
      continue;
    }
    // The changes name entries of one particular original. A backup from before some other pack
    // has another digest and cannot serve as the starting point.
    if (original.sha256 != bank.original_sha256) {
      show_message(MSG_MOD_BACKUP_DIFFERS, backup.c_str(), pack_path.c_str());
      ok = false;
      continue;
    }
    // The bank as the pack left the original: what its changes are to be
    // taken off, entry by entry.
    std::vector<MOD_ENTRY> edited = original.entries;
    std::vector<CONFLICT> conflicts;
    std::vector<FOUND_ELSEWHERE> found_elsewhere;
    int64_t size = 0;
    // Applies the pack to its own original, which must reproduce the recorded edited bank;
    // otherwise the inverse below would start from a wrong state.
    if (!apply_changes(bank.changes, edited, conflicts, found_elsewhere) ||
        written_bank_sha256(edited, size) != bank.edited_sha256) {
      show_message(MSG_MOD_WRONG_RESULT, pack_path.c_str(),
                   bank.file_name.c_str());
      ok = false;
      continue;
    }
    // Compares entries and not digests, so a bank with the original's content in another layout
    // also counts as having nothing to remove. That is no failure.
    if (current.entries.size() == original.entries.size() &&
        std::equal(current.entries.begin(), current.entries.end(),
                   original.entries.begin(),
                   [](const MOD_ENTRY &a, const MOD_ENTRY &b) {
                     return a.name == b.name && a.sound == b.sound;
                   })) {
      show_message(MSG_MOD_NOT_THERE, current.path.c_str(), pack_path.c_str());
      continue;
    }
    // If the pack changed entry 3 from sound s1 to s2, the inverse replaces an entry 3 that holds
    // s2 with s1. If that entry has been given a third sound since, apply_changes finds its name
    // but not s2 and reports a conflict, so the later work is not overwritten.
    const std::vector<MOD_CHANGE> inverse =
        diff_banks(edited, original.entries);
    std::vector<MOD_ENTRY> entries = current.entries;
    // conflicts and found_elsewhere are used a second time; apply_changes clears both before it
    // starts.
    if (!apply_changes(inverse, entries, conflicts, found_elsewhere)) {
      show_conflicts(current.path, conflicts, true);
      ok = false;
      continue;
    }
    if (!fits_bank(entries)) {
      show_message(MSG_BANK_TOO_LARGE, current.path.c_str());
      ok = false;
      continue;
    }
    BANK_OUTPUT output;
    output.path = current.path;
    output.old_bytes = &current.bytes;
    // Where nothing else was changed, the original comes back byte for
    // byte, however it was laid out.
    const bool whole_original =
        entries.size() == original.entries.size() &&
        std::equal(entries.begin(), entries.end(), original.entries.begin(),
                   [](const MOD_ENTRY &a, const MOD_ENTRY &b) {
                     return a.name == b.name && a.sound == b.sound;
                   });
    // Copies the backup's bytes instead of having the bank writer lay the entries out anew, as the
    // original's layout may differ from the writer's.
    if (whole_original) output.exact_bytes = &original.bytes;
    output.entries = std::move(entries);
    outputs.push_back(std::move(output));
    // Counts the pack's changes, not those of the inverse, so the number agrees with the one given
    // when the pack was applied.
    const int count = static_cast<int>(bank.changes.size());
    done.push_back(
        message_text(count == 1 ? MSG_MOD_REMOVED_ONE : MSG_MOD_REMOVED,
                     current.path.c_str(), count, pack_path.c_str()));
  }
  if (!ok || !write_outputs(outputs)) {
    show_message(MSG_MOD_NOT_REMOVED, pack_path.c_str());
    return false;
  }
  for (const std::string &line : done) show_text(line);
  return true;
}

// Trailing line ends are cut, so text ending in "\r\n\r\n" comes back ending in its last visible
// line.
bool mod_pack_text(const std::string &pack_path, std::string &text) {
  MOD_PACK pack;
  if (!load_pack(pack_path, pack, text)) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return true;
}

bool mod_pack_banks(const std::string &pack_path,
                    std::vector<std::string> &file_names) {
  MOD_PACK pack;
  std::string text;
  if (!load_pack(pack_path, pack, text)) return false;
  // Cleared only after the pack has loaded, so a failure leaves the caller's list as it was.
  file_names.clear();
  for (const MOD_BANK &bank : pack.banks) file_names.push_back(bank.file_name);
  return true;
}

bool show_mod_pack(const std::string &pack_path) {
  std::string text;
  if (!mod_pack_text(pack_path, text)) return false;
  show_text(text);
  return true;
}
