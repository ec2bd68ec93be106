// Reading a bank: its count, the directory records the file holds, and each
// entry's data as far as the file holds them. Damage is described, not
// reported: each caller says it in its own terms.
#pragma once

#include <cstdint>
#include <vector>

#include "bank_format.h"
#include "file_ptr.h"

struct BANK_READER {
  FILE_PTR file;          // read-only: a bank is never written through it
  int64_t size = 0;       // the file's
  int claimed_count = 0;  // the count field
  std::vector<BANK_ENTRY> entries;  // the whole records the file holds
};

enum BANK_OPEN_RESULT {
  BANK_OPENED,      // entries may still be fewer than claimed_count
  BANK_NOT_OPENED,  // missing, unreadable or no regular file
  BANK_TOO_SHORT,   // opened, but too short to hold the count: no entries
  BANK_NOT_READ,    // a read failed
};

BANK_OPEN_RESULT open_bank(const char *path, BANK_READER &bank);

// The part of an entry's data that lies inside the file: possibly all of
// it, possibly none.
struct DATA_RANGE {
  int64_t start;
  int64_t size;
  bool whole;  // the entry's offset and length lie wholly inside the file
};

DATA_RANGE entry_data(const BANK_READER &bank, const BANK_ENTRY &entry);

// Reads the range's bytes, as the bank holds them (signed). False when a
// read fails.
bool read_entry_data(BANK_READER &bank, const DATA_RANGE &data,
                     unsigned char *bytes);
