/*
 * Opens a bank, reads its count and directory, and later loads single entries' bytes through the
 * same open stream. open_bank fills the BANK_READER that the other functions work on; entry_data
 * turns a record into a range inside the file, which read_entry_data then reads. They share the
 * stream's position, so reads on one reader must not overlap.
 */
#include "bank_reader.h"

#include <algorithm>

#include "messages.h"
#include "platform.h"

bool open_bank(const char *path, BANK_READER &bank) {
  bank = BANK_READER();
  bank.path = path;
  if (open_shared_input(path, bank.file) == INPUT_OPENED)
    bank.size = input_size(bank.file.get());
  if (!bank.file || bank.size < 0) {
    show_message(MSG_CANNOT_OPEN_SOUND, path);
    return false;
  }
  // Still a success: the caller gets no entries and a claimed_count of 0.
  if (bank.size < BANK_COUNT_SIZE) {
    show_message(MSG_BANK_TOO_SHORT, path);
    bank.damaged = true;
    return true;
  }

  unsigned char count_bytes[BANK_COUNT_SIZE];
  if (std::fread(count_bytes, 1, sizeof count_bytes, bank.file.get()) !=
      sizeof count_bytes) {
    show_message(MSG_CANNOT_READ, path);
    return false;
  }
  bank.claimed_count = read_bank_count(count_bytes);

  // Only the records the file holds are read, so that a wild count
  // allocates nothing.
  const int64_t records_held = (bank.size - BANK_COUNT_SIZE) / BANK_ENTRY_SIZE;
  // A count of 500 over 3 whole records gives 3; a negative one gives 0 and passes the damage
  // check below unreported.
  const int count = static_cast<int>(
      std::min<int64_t>(std::max(bank.claimed_count, 0), records_held));
  std::vector<unsigned char> records(static_cast<size_t>(count) *
                                     BANK_ENTRY_SIZE);
  if (std::fread(records.data(), 1, records.size(), bank.file.get()) !=
      records.size()) {
    show_message(MSG_CANNOT_READ, path);
    return false;
  }
  bank.entries.reserve(count);
  for (int i = 0; i < count; i++)
    bank.entries.push_back(read_bank_entry(&records[i * BANK_ENTRY_SIZE]));
  if (count < bank.claimed_count) {
    show_message(MSG_DIRECTORY_CUT, path, count, bank.claimed_count);
    bank.damaged = true;
  }
  return true;
}

DATA_RANGE entry_data(BANK_READER &bank, size_t index) {
  const BANK_ENTRY &entry = bank.entries[index];
  const int64_t start = entry.offset;
  // Summed in 64 bits, so offset plus length cannot wrap.
  const int64_t end = start + entry.length;
  const int64_t clipped_start = std::clamp<int64_t>(start, 0, bank.size);
  // Clamping from clipped_start keeps the size from going negative. In a 1000-byte file, offset
  // 900 with length 300 gives 100 bytes; offset 1200 gives none.
  const int64_t clipped_end =
      std::clamp<int64_t>(end, clipped_start, bank.size);
  const bool whole = entry.length >= 0 && start >= 0 && end <= bank.size;
  if (!whole) {
    show_notice(NOTICE_ENTRY_OUTSIDE, MSG_ENTRY_OUTSIDE, bank.path.c_str(),
                static_cast<int>(index + 1), bank_entry_name(entry).c_str());
    bank.damaged = true;
  }
  return {clipped_start, clipped_end - clipped_start, whole};
}

// The caller's buffer must hold data.size bytes; an empty range succeeds without touching the
// file.
bool read_entry_data(BANK_READER &bank, const DATA_RANGE &data,
                     unsigned char *bytes) {
  // Entries mostly follow one another: no seek where the file is already
  // at the data, which costs a system call each.
  return data.size == 0 ||
         ((ftello(bank.file.get()) == data.start ||
           fseeko(bank.file.get(), data.start, SEEK_SET) == 0) &&
          std::fread(bytes, 1, static_cast<size_t>(data.size),
                     bank.file.get()) == static_cast<size_t>(data.size));
}
