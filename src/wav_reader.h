// Reads a WAV file, through the library's reader or, for the forms it
// refuses, libsndfile, and turns it into the bank's signed 8-bit mono bytes
// at the bank's rate: channels are averaged, other rates resampled, and
// every value rounded once to the nearest 8-bit step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum WAV_READ_RESULT {
  WAV_READ,
  WAV_MISSING,    // no file of that name; not reported
  WAV_REFUSED,    // the file cannot be read as a sound; reported
  WAV_NO_MEMORY,  // reported
  WAV_TOO_LARGE,  // more bytes than room; not reported
};

// Receives a sound's bank bytes, block by block, in order.
using BANK_BYTES_SINK =
    std::function<void(const unsigned char *bytes, size_t count)>;

// Reads the WAV file at wav_path and passes its bank bytes to add. Stops
// with WAV_TOO_LARGE as soon as the sound is known to need more than room
// bytes. A refusal is reported with its reason; a missing file is left to
// the caller, who knows where its name came from.
WAV_READ_RESULT read_wav_into_bank(const std::string &wav_path, int64_t room,
                                   const BANK_BYTES_SINK &add);

// The conversions to a bank byte, each rounding once to the nearest step,
// half a step up, and clamping to -128..127.

// A value in 8-bit steps (-128.0 to 127.0 is full scale). NaN is silence.
unsigned char bank_byte_from_level(double level);

// Interleaved unsigned PCM as Allegro's samples hold it (8-bit: silence
// 128; 16-bit: silence 32768), any number of channels: each frame's
// channels are averaged exactly, then rounded.
void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out);
void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out);
