// Import: a name list and the WAV file of every name -> one sound bank.
#pragma once

// Returns false when anything was reported. On failure the old bank, if any,
// is left exactly as it was. Once the bank is written, sound_count (if
// given) receives its number of sounds.
bool import_bank(const char *bank_path, const char *list_path,
                 int *sound_count = nullptr);
