#include "bank_writer.h"

#include <cerrno>
#include <cstdio>

#include "bank_format.h"

namespace {

constexpr size_t NEW_BANK_BUFFER = 256 * 1024;

// Writes to the new bank unless a write failed already; the first failure's
// reason is kept.
void write_to_bank(NEW_BANK &bank, const void *bytes, size_t size) {
  if (!bank.file || !bank.written || size == 0) return;
  if (std::fwrite(bytes, 1, size, new_file_stream(*bank.file)) == size) return;
  bank.written = false;
  bank.failure = failure_from_error(errno);
}

// The count and directory of a bank whose data follow them back to back.
std::vector<unsigned char> bank_head(const std::vector<std::string> &names,
                                     const std::vector<int32_t> &lengths) {
  const int count = static_cast<int>(names.size());
  std::vector<unsigned char> head(static_cast<size_t>(bank_data_start(count)));
  write_le16(head.data(), static_cast<uint16_t>(count));
  int64_t offset = bank_data_start(count);
  for (int i = 0; i < count; i++) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, names[i]);
    entry.offset = static_cast<int32_t>(offset);
    entry.length = lengths[i];
    write_bank_entry(entry, &head[BANK_COUNT_SIZE + i * BANK_ENTRY_SIZE]);
    offset += entry.length;
  }
  return head;
}

}  // namespace

bool start_new_bank(NEW_BANK &bank, const char *path, int entry_count) {
  if (!start_new_file(path, bank.file, &bank.failure)) return false;
  FILE *stream = new_file_stream(*bank.file);
  // Sounds arrive in blocks that the usual few KiB of buffer would split
  // into two writes each, after the directory's odd size.
  bank.buffer.resize(NEW_BANK_BUFFER);
  std::setvbuf(stream, bank.buffer.data(), _IOFBF, bank.buffer.size());
  // The directory goes in last, once every length is known.
  if (fseeko(stream, bank_data_start(entry_count), SEEK_SET) != 0) {
    bank.written = false;
    bank.failure = failure_from_error(errno);
  }
  return true;
}

void add_to_new_bank(NEW_BANK &bank, const unsigned char *bytes, size_t count) {
  write_to_bank(bank, bytes, count);
}

bool finish_new_bank(NEW_BANK &bank, const std::vector<std::string> &names,
                     const std::vector<int32_t> &lengths,
                     bool &replaced_linked_file) {
  replaced_linked_file = false;
  if (!bank.file) return false;
  replaced_linked_file = new_file_replaces_linked_file(*bank.file);
  const std::vector<unsigned char> head = bank_head(names, lengths);
  if (bank.written && fseeko(new_file_stream(*bank.file), 0, SEEK_SET) != 0) {
    bank.written = false;
    bank.failure = failure_from_error(errno);
  }
  write_to_bank(bank, head.data(), head.size());
  // On disk before it takes the bank's name, so that not even a power cut
  // can leave an empty bank in place of the old one.
  if (bank.written && finish_new_file(bank.file, SYNCED_TO_DISK, &bank.failure))
    return true;
  discard_new_bank(bank);
  return false;
}

void discard_new_bank(NEW_BANK &bank) { bank.file.reset(); }
