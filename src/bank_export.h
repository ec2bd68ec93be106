// Export: one sound bank -> a name list (bank_path + ".txt") and one WAV file
// per entry, named after the entry, in the current directory.
#pragma once

#include <set>
#include <string>

// The WAV files an export run has written, by the identity of their names
// (file_name_identity). Banks exported in one run share it, since their WAV
// files all land in one directory.
using WAV_NAMES = std::set<std::string>;

// Returns false when anything was reported: a file that could not be read or
// written, damage in the bank, or a name whose WAV file replaced another's.
bool export_bank(const char *bank_path, WAV_NAMES &wav_names);
// The same, for a run of one bank.
bool export_bank(const char *bank_path);
