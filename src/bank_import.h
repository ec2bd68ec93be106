// Import: a name list and the WAV file of every name -> one sound bank.
#pragma once

#include <cstdint>

constexpr int BANK_IMPORT_CAPACITY = 128;

// Returns false when anything was reported. On failure the old bank, if any,
// is left exactly as it was. Once the bank is written, sound_count (if
// given) receives its number of sounds.
bool import_bank(const char *bank_path, const char *list_path,
                 int *sound_count = nullptr);

// How many more data bytes a bank of entry_count entries, whose data come
// to data_size bytes so far, can take; negative when it already holds too
// many. Offsets are signed 32-bit and an empty last entry's offset is the
// bank's size, so a bank may be at most INT32_MAX bytes long.
int64_t bank_data_room(int entry_count, int64_t data_size);
