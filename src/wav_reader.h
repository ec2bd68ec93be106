// Reads a WAV file and hands it on as the bank's signed 8-bit mono bytes at
// the bank's rate: the file is probed (sound_probe), decoded by the
// library's reader or, for the forms it refuses, by libsndfile, and taken
// through the resampling pipeline (bank_sound) by the conversion rules
// (sample_conversion). A file that cannot be read is refused with its
// reason.
#pragma once

#include <cstdint>
#include <string>

#include "bank_sound.h"

enum WAV_READ_RESULT {
  WAV_READ,
  WAV_MISSING,    // no file of that name; not reported
  WAV_REFUSED,    // the file cannot be read as a sound; reported
  WAV_NO_MEMORY,  // reported
  WAV_TOO_LARGE,  // more bytes than room; not reported
};

// Reads the WAV file at wav_path and passes its bank bytes to add. Stops
// with WAV_TOO_LARGE as soon as the sound is known to need more than room
// bytes. A refusal is reported with its reason; a missing file is left to
// the caller, who knows where its name came from.
WAV_READ_RESULT read_wav_into_bank(const std::string &wav_path, int64_t room,
                                   const BANK_BYTES_SINK &add);
