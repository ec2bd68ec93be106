#include "bank_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "bank_format.h"
#include "bank_reader.h"
#include "file_handles.h"
#include "file_names.h"
#include "messages.h"
#include "name_list.h"
#include "sample_conversion.h"
#include "wav_writer.h"

namespace {

// One bank's sounds on their way into WAV files in one folder.
struct SOUND_EXPORT {
  std::string folder;  // "" for the working directory
  std::string source;  // the bank, as messages name it
  EXISTING_FILES existing = REPLACE_CHANGED_FILES;
  WAV_FILES *run = nullptr;  // the run's files, shared by its banks
  size_t bank = 0;           // this bank's index in run->banks
  bool ok = true;            // false once anything that fails was reported
  bool disk_full = false;    // a write found the disk full: stop here
  WAV_FILES own;             // the run's files, where run is null
  // Entries whose WAV file holds their sound, written now or found so.
  int exported = 0;
};

WAV_FILES &files_of(SOUND_EXPORT &export_) {
  return export_.run ? *export_.run : export_.own;
}

// The bank of the run that wrote a file: found by its stem, or by what the
// file is, for a name that reaches it all the same. missing (if given) says
// whether path was found to reach no file at all.
bool written_by(const WAV_FILES &files, const std::string &stem,
                const std::string &path, size_t &bank,
                bool *missing = nullptr) {
  const auto by_stem = files.bank_by_stem.find(stem);
  if (by_stem != files.bank_by_stem.end()) {
    bank = by_stem->second;
    return true;
  }
  FILE_IDENTITY identity;
  FILE_FAILURE failure;
  if (!identify_file(path.c_str(), identity, &failure)) {
    if (missing) *missing = failure.kind == FAILURE_MISSING;
    return false;
  }
  const auto by_identity = files.bank_by_identity.find(identity);
  if (by_identity == files.bank_by_identity.end()) return false;
  bank = by_identity->second;
  return true;
}

void remember(WAV_FILES &files, size_t bank, const std::string &stem,
              const std::string &path) {
  files.bank_by_stem[stem] = bank;
  FILE_IDENTITY identity;
  if (identify_file(path.c_str(), identity))
    files.bank_by_identity[identity] = bank;
}

// Whether an earlier bank of the run has this bank's number: their
// NAME~N.wav would be one file.
bool number_taken(const WAV_FILES &files, size_t bank) {
  for (size_t earlier = 0; earlier < bank; earlier++)
    if (files.banks[earlier].number == files.banks[bank].number) return true;
  return false;
}

// Where an entry's WAV file goes.
struct WAV_TARGET {
  std::string stem;
  std::string path;
  bool repeat;  // a file this bank wrote already: the later entry's wins
  // Found to reach no file just now: nothing there to compare with.
  bool missing = false;
};

// Chooses the entry's file, and says so where it is not the name plus
// ".wav". A name that an earlier bank of the run wrote gets NAME~N.wav, and
// so does one whose NAME~N.wav an earlier run (not this one) left: import of
// the bank's list looks there first.
WAV_TARGET choose_target(SOUND_EXPORT &export_, int number,
                         const std::string &name) {
  WAV_FILES &files = files_of(export_);
  const std::string &bank_number = files.banks[export_.bank].number;
  const std::string stem = file_name_for(name, HOST_FILE_NAMES);
  const auto target_of = [&](const std::string &chosen) {
    return WAV_TARGET{chosen, join_path(export_.folder, chosen + ".wav"),
                      false};
  };
  const std::string numbered = numbered_file_stem(stem, bank_number);
  WAV_TARGET target = target_of(stem);
  size_t writer;
  bool missing = false;
  if (written_by(files, stem, target.path, writer, &missing)) {
    if (writer == export_.bank || bank_number.empty() ||
        number_taken(files, export_.bank)) {
      target.repeat = true;
    } else {
      target = target_of(numbered);
      show_notice(NOTICE_CHANGED_NAME, MSG_SHARED_NAME, number,
                  export_.source.c_str(), target.path.c_str(),
                  files.banks[writer].path.c_str());
      target.repeat = written_by(files, numbered, target.path, writer);
    }
  } else {
    target.missing = missing;
    // Only one that an earlier run left: one this run wrote is another
    // bank's sound. A folder that held no such name needs no look.
    const WAV_TARGET left = target_of(numbered);
    if (!bank_number.empty() && files.may_hold_numbered_files &&
        compare_file(left.path.c_str(), {}) != FILE_NOT_THERE &&
        !written_by(files, numbered, left.path, writer))
      target = left;
  }
  if (target.stem == stem && stem != name)
    show_notice(NOTICE_CHANGED_NAME, MSG_UNSAFE_NAME, number,
                export_.source.c_str(), target.path.c_str());
  if (target.repeat) {
    show_notice(NOTICE_REPEATED_NAME, MSG_REPEATED_NAME, number,
                export_.source.c_str(), name.c_str());
    export_.ok = false;
  }
  return target;
}

// Writes the sample as the target's file, unless that file holds its bytes
// already, or differs and is a user's to keep.
void save_sample(SOUND_EXPORT &export_, int number, const WAV_TARGET &target,
                 const SAMPLE *sample) {
  WAV_FILES &files = files_of(export_);
  const char *path = target.path.c_str();
  FILE_FAILURE read_failure;
  const FILE_MATCH match = target.missing
                               ? FILE_NOT_THERE
                               : compare_wav_file(sample, path, &read_failure);
  // A file this bank wrote is its own to write again; one it kept is not.
  // One that cannot be read may be the user's too.
  FILE_IDENTITY identity;
  const bool kept = (match == FILE_DIFFERS || match == FILE_NOT_READ) &&
                    export_.existing == KEEP_CHANGED_FILES &&
                    (!target.repeat || (identify_file(path, identity) &&
                                        files.kept.count(identity) > 0));
  if (kept) {
    if (identify_file(path, identity)) files.kept.insert(identity);
    if (match == FILE_NOT_READ)
      show_notice(NOTICE_NOT_READ_KEPT, MSG_CANNOT_READ_KEPT, path,
                  failure_reason(read_failure).c_str());
    else
      show_notice(NOTICE_KEPT, MSG_WAV_KEPT, path, number,
                  export_.source.c_str());
    export_.ok = false;
  }
  // A kept file is this bank's all the same: a later bank of the run that
  // has the name writes a file of its own.
  if (match == FILE_MATCHES || kept) {
    remember(files, export_.bank, target.stem, target.path);
    if (!kept) export_.exported++;
    return;
  }
  FILE_FAILURE failure;
  switch (write_wav(sample, path, &failure)) {
    case WAV_WRITTEN:
      remember(files, export_.bank, target.stem, target.path);
      export_.exported++;
      return;
    case WAV_NOT_CREATED:
      show_notice(NOTICE_NOT_OPENED, MSG_CANNOT_OPEN_OUTPUT, path,
                  failure_reason(failure).c_str());
      break;
    case WAV_NOT_WRITTEN:
      show_notice(NOTICE_NOT_WRITTEN, MSG_CANNOT_WRITE, path,
                  failure_reason(failure).c_str());
      break;
  }
  export_.ok = false;
  export_.disk_full = failure.kind == FAILURE_DISK_FULL;
}

// Exports one entry of size bytes, which fill puts in place (as the bank
// holds them) or reports why it could not. False when fill failed.
bool export_entry(SOUND_EXPORT &export_, int number, const std::string &name,
                  size_t size,
                  const std::function<bool(unsigned char *)> &fill) {
  const WAV_TARGET target = choose_target(export_, number, name);
  SAMPLE_PTR sample(
      create_sample(8, 0, BANK_SAMPLE_RATE, static_cast<int>(size)));
  if (!sample) {
    show_message(MSG_OUT_OF_MEMORY, target.path.c_str());
    export_.ok = false;
    return true;
  }
  auto *bytes = static_cast<unsigned char *>(sample->data);
  if (!fill(bytes)) {
    export_.ok = false;
    return false;
  }
  flip_sample_bytes(bytes, size);
  save_sample(export_, number, target, sample.get());
  return true;
}

// Whether a folder name may be an earlier run's NAME~N.wav: it has "~" and
// ends in ".wav" in any case.
bool may_be_numbered_file(const std::string &name) {
  static const char WAV[] = ".wav";
  const size_t suffix = sizeof WAV - 1;
  if (name.size() <= suffix || name.find('~') == std::string::npos)
    return false;
  for (size_t i = 0; i < suffix; i++)
    if (std::tolower(static_cast<unsigned char>(
            name[name.size() - suffix + i])) != WAV[i])
      return false;
  return true;
}

}  // namespace

bool export_entries(const ENTRIES_TO_EXPORT &entries) {
  // A list that holds these names already is left as it is, time stamps
  // and all, even where it may not be written; so is one a drop keeps.
  // Like each WAV file, a list that is written takes its name only once it
  // is whole: an interrupted export leaves the list of an earlier one as it
  // was. It is started first, so that a list that cannot be written costs
  // no WAV file.
  const char *list_path = entries.list_path.c_str();
  const bool with_list = !entries.list_path.empty();
  const std::string text = with_list ? name_list_text(entries.names) : "";
  FILE_FAILURE read_failure;
  const FILE_MATCH list_match =
      with_list
          ? compare_file(list_path, {{text.data(), text.size()}}, &read_failure)
          : FILE_MATCHES;
  const bool list_kept =
      (list_match == FILE_DIFFERS || list_match == FILE_NOT_READ) &&
      entries.existing == KEEP_CHANGED_FILES;
  NEW_FILE_PTR list;
  FILE_FAILURE failure;
  if (list_match != FILE_MATCHES && !list_kept &&
      !start_new_file(list_path, list, &failure)) {
    show_new_file_failure(list_path, false, failure);
    return false;
  }

  SOUND_EXPORT export_;
  export_.folder = entries.folder;
  export_.source = entries.source;
  export_.existing = entries.existing;
  export_.run = entries.run;
  WAV_FILES &files = files_of(export_);
  // Listed once, before the run writes there: a first export into a folder
  // of banks alone then looks for no NAME~N.wav file by file.
  std::vector<std::string> names;
  if (files.banks.empty() && !entries.number.empty() &&
      list_folder(export_.folder, names))
    files.may_hold_numbered_files =
        std::any_of(names.begin(), names.end(), may_be_numbered_file);
  export_.bank = files.banks.size();
  files.banks.push_back({export_.source, entries.number});

  const size_t count = entries.names.size();
  for (size_t i = 0; i < count; i++) {
    const size_t size = entries.size_of(i);
    const bool filled = export_entry(
        export_, entries.numbers[i], entries.names[i], size,
        [&](unsigned char *bytes) { return entries.fill(i, bytes); });
    if (!filled) break;
    // The disk is full: one message, not one failure for each entry left.
    if (export_.disk_full && i + 1 < count) {
      show_message(MSG_EXPORT_STOPPED, export_.source.c_str(), export_.exported,
                   static_cast<int>(count));
      break;
    }
  }
  show_folded_notices(export_.source.c_str());

  if (list_kept) {
    if (list_match == FILE_NOT_READ)
      show_message(MSG_CANNOT_READ_KEPT, list_path,
                   failure_reason(read_failure).c_str());
    else
      show_message(MSG_LIST_KEPT, list_path, export_.source.c_str());
    return false;
  }
  if (list && !write_new_file(list, text, NOT_SYNCED, &failure)) {
    show_new_file_failure(list_path, true, failure);
    return false;
  }
  return export_.ok;
}

bool export_bank(const char *bank_path, WAV_FILES &wav_files,
                 EXISTING_FILES existing, int *sound_count) {
  // Read-only: export never writes to the bank, and a bank that cannot be
  // opened must not cost an existing list of the same name.
  BANK_READER bank;
  if (!open_bank(bank_path, bank)) return false;

  ENTRIES_TO_EXPORT entries;
  std::string file_name;
  split_path(bank_path, entries.folder, file_name);
  bool is_list;
  if (!read_bank_file_name(file_name, entries.number, is_list))
    entries.number.clear();
  entries.source = bank_path;
  entries.list_path = std::string(bank_path) + ".txt";
  entries.existing = existing;
  entries.run = &wav_files;
  for (size_t i = 0; i < bank.entries.size(); i++) {
    entries.names.push_back(bank_entry_name(bank.entries[i]));
    entries.numbers.push_back(static_cast<int>(i + 1));
  }
  DATA_RANGE data{};
  entries.size_of = [&](size_t i) {
    data = entry_data(bank, i);
    return static_cast<size_t>(data.size);
  };
  entries.fill = [&](size_t, unsigned char *bytes) {
    if (read_entry_data(bank, data, bytes)) return true;
    // A disk that fails once mostly fails again: one message, and the bank
    // stops here.
    show_message(MSG_CANNOT_READ, bank_path);
    return false;
  };
  const bool exported = export_entries(entries);
  if (sound_count) *sound_count = static_cast<int>(entries.names.size());
  return exported && !bank.damaged;
}

bool export_bank(const char *bank_path) {
  WAV_FILES wav_files;
  return export_bank(bank_path, wav_files, REPLACE_CHANGED_FILES);
}
