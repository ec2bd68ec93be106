#include "bank_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "bank_format.h"
#include "bank_reader.h"
#include "file_handles.h"
#include "messages.h"
#include "name_list.h"
#include "sample_conversion.h"
#include "wav_writer.h"

namespace {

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
  const std::string numbered = stem + "~" + bank_number;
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
// holds them) or reports why it could not.
void export_entry(SOUND_EXPORT &export_, int number, const std::string &name,
                  size_t size,
                  const std::function<bool(unsigned char *)> &fill) {
  const WAV_TARGET target = choose_target(export_, number, name);
  SAMPLE_PTR sample(
      create_sample(8, 0, BANK_SAMPLE_RATE, static_cast<int>(size)));
  if (!sample) {
    show_message(MSG_OUT_OF_MEMORY, target.path.c_str());
    export_.ok = false;
    return;
  }
  auto *bytes = static_cast<unsigned char *>(sample->data);
  if (!fill(bytes)) {
    export_.ok = false;
    return;
  }
  flip_sample_bytes(bytes, size);
  save_sample(export_, number, target, sample.get());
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

void start_sound_export(SOUND_EXPORT &export_, const std::string &number) {
  WAV_FILES &files = files_of(export_);
  // Listed once, before the run writes there: a first export into a folder
  // of banks alone then looks for no NAME~N.wav file by file.
  std::vector<std::string> names;
  if (files.banks.empty() && !number.empty() &&
      list_folder(export_.folder, names))
    files.may_hold_numbered_files =
        std::any_of(names.begin(), names.end(), may_be_numbered_file);
  export_.bank = files.banks.size();
  files.banks.push_back({export_.source, number});
}

void export_sound(SOUND_EXPORT &export_, int number, const std::string &name,
                  const unsigned char *bank_bytes, size_t size) {
  export_entry(export_, number, name, size, [&](unsigned char *bytes) {
    if (size > 0) std::memcpy(bytes, bank_bytes, size);
    return true;
  });
}

bool export_bank(const char *bank_path, WAV_FILES &wav_files,
                 EXISTING_FILES existing, int *sound_count) {
  // Read-only: export never writes to the bank, and a bank that cannot be
  // opened must not cost an existing list of the same name.
  BANK_READER bank;
  bool ok = true;
  switch (open_bank(bank_path, bank)) {
    case BANK_OPENED:
      if (static_cast<int>(bank.entries.size()) < bank.claimed_count) {
        show_message(MSG_DIRECTORY_CUT, bank_path,
                     static_cast<int>(bank.entries.size()), bank.claimed_count);
        ok = false;
      }
      break;
    case BANK_NOT_OPENED:
      show_message(MSG_CANNOT_OPEN_SOUND, bank_path);
      return false;
    case BANK_TOO_SHORT:
      show_message(MSG_BANK_TOO_SHORT, bank_path);
      ok = false;
      break;
    case BANK_NOT_READ:
      show_message(MSG_CANNOT_READ, bank_path);
      return false;
  }

  const int count = static_cast<int>(bank.entries.size());
  std::vector<std::string> names;
  for (const BANK_ENTRY &entry : bank.entries)
    names.push_back(bank_entry_name(entry));

  // A list that holds these names already is left as it is, time stamps
  // and all, even where it may not be written; so is one a drop keeps.
  // Like each WAV file, a list that is written takes its name only once it
  // is whole: an interrupted export leaves the list of an earlier one as it
  // was. It is started first, so that a list that cannot be written costs
  // no WAV file.
  const std::string list_path = std::string(bank_path) + ".txt";
  const std::string text = name_list_text(names);
  FILE_FAILURE read_failure;
  const FILE_MATCH list_match = compare_file(
      list_path.c_str(), {{text.data(), text.size()}}, &read_failure);
  const bool list_kept =
      (list_match == FILE_DIFFERS || list_match == FILE_NOT_READ) &&
      existing == KEEP_CHANGED_FILES;
  NEW_FILE_PTR list;
  FILE_FAILURE failure;
  if (list_match != FILE_MATCHES && !list_kept &&
      !start_new_file(list_path.c_str(), list, &failure)) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, list_path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }

  SOUND_EXPORT export_;
  std::string file_name, number;
  split_path(bank_path, export_.folder, file_name);
  bool is_list;
  if (!read_bank_file_name(file_name, number, is_list)) number.clear();
  export_.source = bank_path;
  export_.existing = existing;
  export_.run = &wav_files;
  start_sound_export(export_, number);

  bool read_failed = false;
  for (int i = 0; i < count && !read_failed; i++) {
    const BANK_ENTRY &entry = bank.entries[i];
    const DATA_RANGE data = entry_data(bank, entry);
    if (!data.whole) {
      show_notice(NOTICE_ENTRY_OUTSIDE, MSG_ENTRY_OUTSIDE, bank_path, i + 1,
                  names[i].c_str());
      ok = false;
    }
    export_entry(export_, i + 1, names[i], static_cast<size_t>(data.size),
                 [&](unsigned char *bytes) {
                   if (read_entry_data(bank, data, bytes)) return true;
                   // A disk that fails once mostly fails again: one
                   // message, and the bank stops here.
                   show_message(MSG_CANNOT_READ, bank_path);
                   read_failed = true;
                   return false;
                 });
    // The disk is full: one message, not one failure for each entry left.
    if (export_.disk_full && i + 1 < count) {
      show_message(MSG_EXPORT_STOPPED, bank_path, export_.exported, count);
      break;
    }
  }
  show_folded_notices(bank_path);
  ok = ok && export_.ok;

  if (list_kept) {
    if (list_match == FILE_NOT_READ)
      show_message(MSG_CANNOT_READ_KEPT, list_path.c_str(),
                   failure_reason(read_failure).c_str());
    else
      show_message(MSG_LIST_KEPT, list_path.c_str(), bank_path);
    ok = false;
  } else if (list && !write_new_file(list, text, NOT_SYNCED, &failure)) {
    show_message(MSG_CANNOT_WRITE, list_path.c_str(),
                 failure_reason(failure).c_str());
    return false;
  }
  if (sound_count) *sound_count = count;
  return ok;
}

bool export_bank(const char *bank_path) {
  WAV_FILES wav_files;
  return export_bank(bank_path, wav_files, REPLACE_CHANGED_FILES);
}
