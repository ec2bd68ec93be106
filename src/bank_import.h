// Import: a name list and the sound file of every name -> one sound bank.
#pragma once

#include <string>

// Returns false when anything was reported. On failure the old bank, if any,
// is left exactly as it was. Sound files are looked for in sound_folder
// ("" for the working directory), and named with it in messages. Once the
// bank is written, sound_count (if given) receives its number of sounds.
bool import_bank(const char *bank_path, const char *list_path,
                 int *sound_count = nullptr,
                 const std::string &sound_folder = "");
