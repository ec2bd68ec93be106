// Writing a bank whole or not at all: a new file beside the bank, which
// takes its place only once every sound is in, its directory written last,
// and it is on disk. Sounds go in one after the other as they come, so that
// no more than one is held at a time. Nothing here reports: failure says
// why, for the caller's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct NEW_BANK {
  std::vector<char> buffer;  // the stream's; outlives it, declared first
  NEW_FILE_PTR file;         // empty when the bank could not be started
  bool written = true;       // every write so far succeeded
  FILE_FAILURE failure;      // why it could not be started or written
};

// Starts the bank that is to take path's place, for entry_count entries.
// False when no new file could be started: failure says why, and adding to
// it does nothing.
bool start_new_bank(NEW_BANK &bank, const char *path, int entry_count);

// Appends the next bytes of the sounds, in entry order.
void add_to_new_bank(NEW_BANK &bank, const unsigned char *bytes, size_t count);

// Writes the count and the directory, each entry named and as long as given,
// its offset the first byte after the sounds before it, then puts the bank
// in place. False when any write, the sync or the rename failed, or the bank
// was never started; failure says why, and the old bank stays as it was.
// replaced_linked_file tells whether the file replaced had other names (hard
// links), which keep the old bank.
bool finish_new_bank(NEW_BANK &bank, const std::vector<std::string> &names,
                     const std::vector<int32_t> &lengths,
                     bool &replaced_linked_file);

// Drops the new bank: nothing of it stays, and the old bank is untouched.
void discard_new_bank(NEW_BANK &bank);
