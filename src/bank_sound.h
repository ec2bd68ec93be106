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
#include <string>
#include <vector>

// Frames converted at a time.
constexpr size_t BLOCK_FRAMES = 1 << 14;

// Receives a sound's bank bytes, block by block, in order.
using BANK_BYTES_SINK =
    std::function<void(const unsigned char *bytes, size_t count)>;

// Asked whether to go on, after the first block and then after each
// KEEP_GOING_BYTES of the sound; false stops the sound.
using KEEP_GOING = std::function<bool()>;
constexpr int64_t KEEP_GOING_BYTES = 1 << 16;

// How a decoder's feeding of a sound ended.
enum DECODED {
  DECODED_WHOLE,
  DECODED_STOPPED,      // the bank has no room, the resampler failed, or the
                        // caller stopped it
  DECODED_NOT_OPENED,   // its header cannot be read
  DECODED_DAMAGED,      // its data cannot be decoded
  DECODED_READ_ERROR,   // the system could not read the file
  DECODED_UNSUPPORTED,  // an encoding that no library here reads
  DECODED_NOT_SOUND,    // a container that holds no sound
  DECODED_NO_DECODER,   // the decoder could not be set up
  DECODED_CUT_SHORT,    // it holds less than its header states
  DECODED_OTHER_RATE,   // its frames are at another rate than its header's
};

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
  KEEP_GOING keep_going = nullptr;  // none: always
  bool cancelled = false;           // keep_going said no
  // The encoding a file holds, where no library here reads it
  // ("ALAC in CAF"), for DECODED_UNSUPPORTED.
  std::string unsupported;
  // Why the decoder could not be set up, in its library's words, for
  // DECODED_NO_DECODER.
  const char *decoder_error = nullptr;
  // The progress made before the stream's position counts, and the share
  // of it that the position stands for: an Ogg file is read twice, its
  // pages walked first.
  double progress_before = 0, progress_share = 1;
  int64_t asked_at = -1;  // written when keep_going was last asked
  uint32_t rate = 0;      // the rate of the part being read; 0 before the first
  // What the header states and what the file holds, for DECODED_CUT_SHORT
  // (frames where stated_in_frames, else bytes) and DECODED_OTHER_RATE
  // (rates in Hz).
  int64_t stated = 0, held = 0;
  bool stated_in_frames = false;
};

// Starts the resampler from rate to the bank's, where the rate is another:
// libsoxr's high quality, as sox uses by default (linear phase, 95% of the
// band kept, no dither). False when it cannot be started. A sound of several
// parts (the links of a chained Ogg file) starts each part: one at the rate
// of the part before goes on through the same resampler, as one sound with
// no seam; one at another rate finishes the part before and starts anew.
bool start_bank_sound(BANK_SOUND &sound, uint32_t rate);

// Whether this many more frames at this rate can fit at all, judged before
// any of them are converted, so that a very low rate does not make
// gigabytes before the sound is refused.
bool could_fit(const BANK_SOUND &sound, int64_t frames, uint32_t rate);

// Whether to go on, asked of keep_going where there is one; false marks the
// sound cancelled.
bool keep_going(BANK_SOUND &sound);

// Each adds to the sound; false when the bank has no room for it, the
// resampler failed, or keep_going said to stop.
// Bank bytes come only from a sound at the bank's rate, which is not
// resampled; levels from any.
bool add_bank_bytes(BANK_SOUND &sound, const unsigned char *bytes,
                    size_t count);
bool add_levels(BANK_SOUND &sound, const double *levels, size_t count);
// The last of it, which the resampler still holds.
bool finish_bank_sound(BANK_SOUND &sound);
