// The resampling pipeline: a sound on its way into the bank, as mono levels
// or bank bytes, block by block. Where the file is not at the bank's rate
// the levels are resampled with libsoxr; each is then rounded once
// (bank_byte_from_level) and handed to the bank, which never receives more
// than it has room for. Memory stays flat however long the sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Frames converted at a time.
constexpr size_t BLOCK_FRAMES = 1 << 14;

// Receives a sound's bank bytes, block by block, in order.
using BANK_BYTES_SINK =
    std::function<void(const unsigned char *bytes, size_t count)>;

struct soxr;  // libsoxr's resampler
struct SOXR_DELETER {
  void operator()(soxr *resampler) const;
};
using SOXR_PTR = std::unique_ptr<soxr, SOXR_DELETER>;

struct BANK_SOUND {
  const BANK_BYTES_SINK &add;
  int64_t room;                // bytes the bank has left for this sound
  int64_t written = 0;         // bytes handed on so far
  SOXR_PTR resampler;          // none at the bank's rate
  std::vector<double> output;  // the resampler's
  std::vector<unsigned char> bytes;
  // Why the resampler failed, in its own words; null while it has not.
  const char *resampler_error = nullptr;
};

// Starts the resampler from rate to the bank's, where the rate is another:
// libsoxr's high quality, as sox uses by default (linear phase, 95% of the
// band kept, no dither). False when it cannot be started.
bool start_bank_sound(BANK_SOUND &sound, uint32_t rate);

// Whether the sound is being resampled: only levels may come then.
bool resampling(const BANK_SOUND &sound);

// Whether a sound of this many frames at this rate can fit at all, judged
// before any of it is converted, so that a very low rate does not make
// gigabytes before it is refused.
bool could_fit(const BANK_SOUND &sound, int64_t frames, uint32_t rate);

// Each adds to the sound; false when the bank has no room for it, or the
// resampler failed.
bool add_bank_bytes(BANK_SOUND &sound, const unsigned char *bytes,
                    size_t count);
bool add_levels(BANK_SOUND &sound, const double *levels, size_t count);
// The last of it, which the resampler still holds.
bool finish_bank_sound(BANK_SOUND &sound);
