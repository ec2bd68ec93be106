// Import: a name list and the sound file of every name -> one sound bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "sound_reader.h"

// Returns false when anything was reported that failed. Where a sound file
// could not be read the old bank, if any, is left exactly as it was; lines of
// different names that read one file are reported, and the bank written.
// Sound files are looked for in sound_folder ("" for the working directory),
// and named with it in messages. Once the bank is written, sound_count (if
// given) receives its number of sounds.
bool import_bank(const char *bank_path, const char *list_path,
                 int *sound_count = nullptr,
                 const std::string &sound_folder = "");

// The parts of import that a front end shares, each reporting as import
// does.

// Reads the lines of a name list as they stand. False after reporting.
bool read_list_lines(const char *list_path, std::vector<std::string> &lines);

// A list's sounds as read_listed_sounds read them.
struct LISTED_SOUNDS {
  std::vector<std::string> names;  // each line's (name_from_list_line)
  std::vector<int32_t> lengths;    // each sound's bank bytes, as far as read
  bool all_read = true;      // false: a sound could not be read (reported)
  bool file_shared = false;  // lines of other names read one file (reported)
  bool cancelled = false;    // progress said to stop (not reported)
  // A name outside ASCII that is none of the bank's being replaced, nor
  // reads as one (reported): a list saved in another encoding may have
  // changed it.
  bool name_changed = false;
};

// Receives sound index's (from 0) bank bytes, a block at a time, while
// every sound before it was read.
using LISTED_SOUND_SINK =
    std::function<void(size_t index, const unsigned char *bytes, size_t size)>;

// Reads the sound file of each of the list's lines, in order, as import
// does: each looked for in sound_folder ("" for the working directory),
// decoded, and checked against the room a bank of them has; every one that
// cannot be read is reported, and no memory or no room stops the reading
// there. progress, if given, is each read's (read_sound_into_bank).
void read_listed_sounds(const char *list_path,
                        const std::vector<std::string> &lines,
                        const std::string &sound_folder,
                        const LISTED_SOUND_SINK &add, LISTED_SOUNDS &sounds,
                        const SOUND_PROGRESS &progress = nullptr);

// The sound files that import finds for a list line in folder ("" for the
// working directory), in its order: the first is the one it reads. A list
// soundK.snd.txt has bank_number K (NAME~K files come first), else "".
// Nothing is reported.
std::vector<std::string> find_listed_sound_files(const std::string &line,
                                                 const std::string &bank_number,
                                                 const std::string &folder);

// Reports what a bank of these names, from list_path, holds differently
// from the list: names cut to 8 bytes, and lines that give one bank name.
void report_name_changes(const std::vector<std::string> &names,
                         const char *list_path);
