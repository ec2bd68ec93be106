// Export: one sound bank -> a name list (bank_path + ".txt") and one WAV file
// per entry, named after the entry by the name rule (file_name_for), in the
// bank's folder; and the same rules for sounds a front end holds in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

// The WAV files that an export run has written into one folder, and which
// bank wrote each: the banks of a run share them.
struct WAV_FILES {
  struct BANK {
    std::string path;    // as messages name it
    std::string number;  // the N of soundN.snd, or ""
  };
  std::vector<BANK> banks;  // in the order they were exported
  // What each file is, so that a name that reaches a file written earlier
  // under another name is found too: by case folding in any alphabet, a
  // link, or names that Windows reads as one. A bank's index in banks.
  std::map<FILE_IDENTITY, size_t> bank_by_identity;
  std::map<std::string, size_t> bank_by_stem;  // as written, less ".wav"
  // Files that a drop left as the user had them.
  std::set<FILE_IDENTITY> kept;
  // Whether the folder held, when the run began, a name that may be an
  // earlier run's NAME~N.wav; so it is taken where it could not be listed.
  bool may_hold_numbered_files = true;
};

// What an export does with a WAV file or list that is there with other
// bytes than it would write.
enum EXISTING_FILES {
  REPLACE_CHANGED_FILES,  // -e: typed by hand, so the export asked for
  KEEP_CHANGED_FILES,     // a drop: never writes over a user's edit
};

// Entries of one bank on their way into WAV files in one folder, with their
// name list; wherever their bytes are: a bank being read, or sounds that a
// front end holds.
struct ENTRIES_TO_EXPORT {
  std::string source;     // the bank, as messages name it
  std::string folder;     // "" for the working directory
  std::string number;     // the N of soundN.snd, for NAME~N.wav where an
                          // earlier bank of the run has NAME.wav; or ""
  std::string list_path;  // the name list to write; "" for none
  EXISTING_FILES existing = REPLACE_CHANGED_FILES;
  // The run's files, shared by its banks; null for a run of these alone.
  WAV_FILES *run = nullptr;
  std::vector<std::string> names;  // in the order they are exported
  std::vector<int> numbers;        // each one's number in the bank, from 1
  // Entry i's size in bytes, asked just before it is exported (a reader
  // reports damage then).
  std::function<size_t(size_t i)> size_of;
  // Puts entry i's bytes in place, as the bank holds them; false after
  // reporting why not, which ends the export there.
  std::function<bool(size_t i, unsigned char *bytes)> fill;
};

// Exports each entry as its WAV file, by every rule of export: the name
// rule, a name the bank repeats (reported, the later entry's file kept), a
// name an earlier bank of the run has (NAME~N.wav), a file that holds the
// same bytes already (left as it is, time stamps and all), and one that
// differs (replaced, or kept and reported); a full disk stops it with one
// message. The list, where asked, is written last and started first, so
// that a list that cannot be written costs no WAV file. False when anything
// was reported that failed.
bool export_entries(const ENTRIES_TO_EXPORT &entries);

// Returns false when anything was reported that failed: a file that could
// not be read or written, damage in the bank, a name whose WAV file
// replaced another's, or a file kept. Once the bank is read, sound_count
// (if given) receives its number of entries.
bool export_bank(const char *bank_path, WAV_FILES &wav_files,
                 EXISTING_FILES existing, int *sound_count = nullptr);
// The same, for a run of one bank, replacing changed files.
bool export_bank(const char *bank_path);
