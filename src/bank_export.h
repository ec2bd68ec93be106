// Export: one sound bank -> a name list (bank_path + ".txt") and one WAV file
// per entry, named after the entry, in the current directory.
#pragma once

// Returns false when anything was reported: a file that could not be read or
// written, damage in the bank, or a name whose WAV file replaced another's.
bool export_bank(const char *bank_path);
