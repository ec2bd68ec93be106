// Reads a sound file and hands it on as the bank's signed 8-bit mono bytes
// at the bank's rate. The file is probed (sound_probe) and decoded as what
// it is, whatever its name: WAV at the bank's rate by the library's reader
// where it takes the form, any other WAV by libsndfile, which also reads
// AIFF, Wave64, CAF and AU; FLAC by libFLAC (flac_reader); Ogg Vorbis, Opus
// and FLAC by each codec's own library (ogg_reader); MPEG audio (MP3) by
// mpg123, gaplessly. A file that holds less than its header states is
// refused, never read short. Every
// sound then goes through the same resampling pipeline (bank_sound) by the
// same conversion rules (sample_conversion). A file that cannot be read is
// refused with its reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bank_sound.h"

enum SOUND_READ_RESULT {
  SOUND_READ,
  SOUND_MISSING,    // no file of that name; not reported
  SOUND_REFUSED,    // the file cannot be read as a sound; reported
  SOUND_NO_MEMORY,  // reported
  SOUND_TOO_LARGE,  // more bytes than room; not reported
  SOUND_CANCELLED,  // the caller's progress said to stop; not reported
};

// Told the fraction of the file read so far (0 to 1), after the first
// block and then every 64 KiB or so, and 1 once the whole is read; returns
// false to stop the read, which then ends with SOUND_CANCELLED and hands
// nothing more on.
using SOUND_PROGRESS = std::function<bool(double fraction)>;

// Reads the sound file at path and passes its bank bytes to add. Stops
// with SOUND_TOO_LARGE as soon as the sound is known to need more than
// room bytes. A refusal is reported with its reason; a missing file is left
// to the caller, who knows where its name came from. A caller that shows
// progress (a window that must not freeze) passes progress; the command
// line passes none.
SOUND_READ_RESULT read_sound_into_bank(
    const std::string &path, int64_t room, const BANK_BYTES_SINK &add,
    const SOUND_PROGRESS &progress = nullptr);
