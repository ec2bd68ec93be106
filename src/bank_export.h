// Export: one sound bank -> a name list (bank_path + ".txt") and one WAV file
// per entry, named after the entry, in the current directory.
#pragma once

#include <set>
#include <string>

#include "platform.h"

// The WAV files an export run has written. Banks exported in one run share
// them, since their WAV files all land in one directory.
struct WAV_FILES {
  std::set<std::string> names;  // as the entries name them
  // What each file is, so that a name that reaches a file written earlier
  // under another name is found too: by case folding in any alphabet, a
  // link, or names that Windows reads as one.
  std::set<FILE_IDENTITY> identities;
};

// Returns false when anything was reported: a file that could not be read or
// written, damage in the bank, or a name whose WAV file replaced another's.
// Once the list is written, sound_count (if given) receives its length.
bool export_bank(const char *bank_path, WAV_FILES &wav_files,
                 int *sound_count = nullptr);
// The same, for a run of one bank.
bool export_bank(const char *bank_path);
