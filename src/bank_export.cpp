#include "bank_export.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bank_format.h"
#include "file_handles.h"
#include "messages.h"
#include "platform.h"
#include "sample_conversion.h"
#include "wav_writer.h"

namespace {

struct DIRECTORY {
  std::vector<BANK_ENTRY> entries;  // the whole records the file holds
  int claimed_count;
};

// Reads the count and as many whole directory records as the file holds.
// Returns false after reporting a read error.
bool read_directory(FILE *bank, const char *bank_path, int64_t bank_size,
                    DIRECTORY &directory) {
  unsigned char count_bytes[BANK_COUNT_SIZE];
  if (std::fread(count_bytes, 1, sizeof count_bytes, bank) !=
      sizeof count_bytes) {
    show_message(MSG_CANNOT_READ, bank_path);
    return false;
  }
  directory.claimed_count = read_bank_count(count_bytes);

  const int64_t records_held = (bank_size - BANK_COUNT_SIZE) / BANK_ENTRY_SIZE;
  const int count = static_cast<int>(
      std::min<int64_t>(std::max(directory.claimed_count, 0), records_held));
  std::vector<unsigned char> records(static_cast<size_t>(count) *
                                     BANK_ENTRY_SIZE);
  if (std::fread(records.data(), 1, records.size(), bank) != records.size()) {
    show_message(MSG_CANNOT_READ, bank_path);
    return false;
  }
  directory.entries.reserve(count);
  for (int i = 0; i < count; i++)
    directory.entries.push_back(read_bank_entry(&records[i * BANK_ENTRY_SIZE]));
  return true;
}

// The part of the entry's data that lies inside the file: possibly all of
// it, possibly none.
struct DATA_RANGE {
  int64_t start;
  int64_t size;
  bool whole;
};

DATA_RANGE data_in_file(const BANK_ENTRY &entry, int64_t bank_size) {
  const int64_t start = entry.offset;
  const int64_t end = start + entry.length;
  const int64_t clipped_start = std::clamp<int64_t>(start, 0, bank_size);
  const int64_t clipped_end =
      std::clamp<int64_t>(end, clipped_start, bank_size);
  const bool whole = entry.length >= 0 && start >= 0 && end <= bank_size;
  return {clipped_start, clipped_end - clipped_start, whole};
}

// Converts one entry's bytes and saves them as wav_path. Returns false after
// reporting why it could not.
bool export_entry(FILE *bank, const char *bank_path, const DATA_RANGE &data,
                  const std::string &wav_path) {
  SAMPLE_PTR sample(
      create_sample(8, 0, BANK_SAMPLE_RATE, static_cast<int>(data.size)));
  if (!sample) {
    show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
    return false;
  }
  auto *bytes = static_cast<unsigned char *>(sample->data);
  if (data.size > 0 && (fseeko(bank, data.start, SEEK_SET) != 0 ||
                        std::fread(bytes, 1, data.size, bank) !=
                            static_cast<size_t>(data.size))) {
    show_message(MSG_CANNOT_READ, bank_path);
    return false;
  }
  flip_sample_bytes(bytes, static_cast<size_t>(data.size));

  switch (write_wav(sample.get(), wav_path.c_str())) {
    case WAV_WRITTEN:
      return true;
    case WAV_NOT_CREATED:
      show_message(MSG_CANNOT_OPEN_OUTPUT, wav_path.c_str());
      return false;
    case WAV_NOT_WRITTEN:
      show_message(MSG_CANNOT_WRITE, wav_path.c_str());
      return false;
  }
  return false;
}

// Whether the entry's WAV file is one that an earlier entry of the run
// wrote: the same name, or a file that the name reaches all the same. The
// name is remembered either way.
bool replaces_earlier_wav(WAV_FILES &wav_files, const std::string &name,
                          const std::string &wav_path) {
  if (!wav_files.names.insert(name).second) return true;
  FILE_IDENTITY existing;
  return identify_file(wav_path.c_str(), existing) &&
         wav_files.identities.count(existing) > 0;
}

}  // namespace

bool export_bank(const char *bank_path, WAV_FILES &wav_files,
                 int *sound_count) {
  // Read-only: export never writes to the bank, and a bank that cannot be
  // opened must not cost an existing list of the same name.
  FILE_PTR bank;
  int64_t bank_size = -1;
  if (open_regular_input(bank_path, bank) == INPUT_OPENED)
    bank_size = input_size(bank.get());
  if (bank_size < 0) {
    show_message(MSG_CANNOT_OPEN_SOUND, bank_path);
    return false;
  }

  bool ok = true;
  DIRECTORY directory{};
  if (bank_size < BANK_COUNT_SIZE) {
    show_message(MSG_BANK_TOO_SHORT, bank_path);
    ok = false;
  } else if (!read_directory(bank.get(), bank_path, bank_size, directory)) {
    return false;
  } else if (static_cast<int>(directory.entries.size()) <
             directory.claimed_count) {
    show_message(MSG_DIRECTORY_CUT, bank_path,
                 static_cast<int>(directory.entries.size()),
                 directory.claimed_count);
    ok = false;
  }

  // Like each WAV file, the list takes its name only once it is whole: an
  // interrupted export leaves the list of an earlier one as it was.
  const std::string list_path = std::string(bank_path) + ".txt";
  NEW_FILE_PTR list;
  if (start_new_file(list_path.c_str(), list) != NEW_FILE_STARTED) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, list_path.c_str());
    return false;
  }
  FILE *list_stream = new_file_stream(*list);

  for (size_t i = 0; i < directory.entries.size(); i++) {
    const int number = static_cast<int>(i) + 1;
    const BANK_ENTRY &entry = directory.entries[i];

    std::string name = bank_entry_name(entry);
    if (make_plain_file_name(name, HOST_FILE_NAMES))
      show_notice(NOTICE_CHANGED_NAME, MSG_UNSAFE_NAME, number, bank_path,
                  name.c_str());
    const std::string wav_path = name + ".wav";
    if (replaces_earlier_wav(wav_files, name, wav_path)) {
      show_notice(NOTICE_REPEATED_NAME, MSG_REPEATED_NAME, number, bank_path,
                  name.c_str());
      ok = false;
    }
    std::fprintf(list_stream, "%s%s", name.c_str(), LIST_LINE_END);

    const DATA_RANGE data = data_in_file(entry, bank_size);
    if (!data.whole) {
      show_notice(NOTICE_ENTRY_OUTSIDE, MSG_ENTRY_OUTSIDE, bank_path, number,
                  name.c_str());
      ok = false;
    }
    if (export_entry(bank.get(), bank_path, data, wav_path)) {
      FILE_IDENTITY written;
      if (identify_file(wav_path.c_str(), written))
        wav_files.identities.insert(written);
    } else {
      ok = false;
    }
  }

  show_folded_notices(bank_path, list_path.c_str());
  if (!finish_new_file(list, NOT_SYNCED)) {
    show_message(MSG_CANNOT_WRITE, list_path.c_str());
    return false;
  }
  if (sound_count) *sound_count = static_cast<int>(directory.entries.size());
  return ok;
}

bool export_bank(const char *bank_path) {
  WAV_FILES wav_files;
  return export_bank(bank_path, wav_files);
}
