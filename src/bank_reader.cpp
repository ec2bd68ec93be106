#include "bank_reader.h"

#include <algorithm>

#include "platform.h"

BANK_OPEN_RESULT open_bank(const char *path, BANK_READER &bank) {
  bank = BANK_READER();
  if (open_regular_input(path, bank.file) != INPUT_OPENED)
    return BANK_NOT_OPENED;
  bank.size = input_size(bank.file.get());
  if (bank.size < 0) return BANK_NOT_OPENED;
  if (bank.size < BANK_COUNT_SIZE) return BANK_TOO_SHORT;

  unsigned char count_bytes[BANK_COUNT_SIZE];
  if (std::fread(count_bytes, 1, sizeof count_bytes, bank.file.get()) !=
      sizeof count_bytes)
    return BANK_NOT_READ;
  bank.claimed_count = read_bank_count(count_bytes);

  // Only the records the file holds are read, so that a wild count
  // allocates nothing.
  const int64_t records_held = (bank.size - BANK_COUNT_SIZE) / BANK_ENTRY_SIZE;
  const int count = static_cast<int>(
      std::min<int64_t>(std::max(bank.claimed_count, 0), records_held));
  std::vector<unsigned char> records(static_cast<size_t>(count) *
                                     BANK_ENTRY_SIZE);
  if (std::fread(records.data(), 1, records.size(), bank.file.get()) !=
      records.size())
    return BANK_NOT_READ;
  bank.entries.reserve(count);
  for (int i = 0; i < count; i++)
    bank.entries.push_back(read_bank_entry(&records[i * BANK_ENTRY_SIZE]));
  return BANK_OPENED;
}

DATA_RANGE entry_data(const BANK_READER &bank, const BANK_ENTRY &entry) {
  const int64_t start = entry.offset;
  const int64_t end = start + entry.length;
  const int64_t clipped_start = std::clamp<int64_t>(start, 0, bank.size);
  const int64_t clipped_end =
      std::clamp<int64_t>(end, clipped_start, bank.size);
  const bool whole = entry.length >= 0 && start >= 0 && end <= bank.size;
  return {clipped_start, clipped_end - clipped_start, whole};
}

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
