// Reading a bank: its count, the directory records the file holds, and each
// entry's data as far as the file holds them. The file stays open, so that
// an entry's bytes are read when they are wanted. Damage is reported here,
// once, in the same words for every front end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank_format.h"
#include "file_ptr.h"

struct BANK_READER {
  std::string path;       // as messages name the bank
  FILE_PTR file;          // read-only: a bank is never written through it
  int64_t size = 0;       // the file's
  int claimed_count = 0;  // the count field
  std::vector<BANK_ENTRY> entries;  // the whole records the file holds
  bool damaged = false;  // damage was reported: too short for its count, a
                         // directory cut short, an entry outside the file
};

// Opens the bank at path and reads its directory. A bank too short for its
// count, or whose directory the file cuts short, is reported as damaged and
// read as far as it goes. False after reporting when the file cannot be
// opened or read at all.
bool open_bank(const char *path, BANK_READER &bank);

// The part of an entry's data that lies inside the file: possibly all of
// it, possibly none.
struct DATA_RANGE {
  int64_t start;
  int64_t size;
  bool whole;  // the entry's offset and length lie wholly inside the file
};

// The data of entry index (from 0), with a notice when they do not lie
// wholly inside the file.
DATA_RANGE entry_data(BANK_READER &bank, size_t index);

// Reads the range's bytes, as the bank holds them (signed). False when a
// read fails; not reported.
bool read_entry_data(BANK_READER &bank, const DATA_RANGE &data,
                     unsigned char *bytes);
