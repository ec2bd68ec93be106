#include "bank_sound.h"

#include <soxr.h>

#include <cmath>

#include "bank_format.h"
#include "sample_conversion.h"

namespace {

bool add_rounded(BANK_SOUND &sound, const double *levels, size_t count) {
  sound.bytes.resize(count);
  for (size_t i = 0; i < count; i++)
    sound.bytes[i] = bank_byte_from_level(levels[i]);
  return add_bank_bytes(sound, sound.bytes.data(), count);
}

// Resamples levels, or with none, drains what the resampler still holds.
bool resample(BANK_SOUND &sound, const double *levels, size_t count) {
  const bool draining = levels == nullptr;
  size_t used = 0;
  for (;;) {
    size_t taken = 0, made = 0;
    sound.resampler_error = soxr_process(
        sound.resampler.get(), draining ? nullptr : levels + used, count - used,
        &taken, sound.output.data(), sound.output.size(), &made);
    if (sound.resampler_error) return false;
    used += taken;
    if (!add_rounded(sound, sound.output.data(), made)) return false;
    if (draining ? made == 0 : used == count && made < sound.output.size())
      return true;
  }
}

}  // namespace

void SOXR_DELETER::operator()(soxr *resampler) const { soxr_delete(resampler); }

bool start_bank_sound(BANK_SOUND &sound, uint32_t rate) {
  // A new resampler would start the part from silence, and the last one
  // would end the part before with its fade to silence: a click between
  // two parts that are one recording.
  if (sound.rate != 0 && sound.rate == rate) return true;
  if (!finish_bank_sound(sound)) return false;
  sound.resampler.reset();
  sound.rate = rate;
  if (rate == BANK_SAMPLE_RATE) return true;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  sound.resampler.reset(
      soxr_create(rate, BANK_SAMPLE_RATE, 1, &error, &io, &quality, nullptr));
  if (!sound.resampler) {
    sound.resampler_error = error ? error : "it could not be started";
    return false;
  }
  sound.output.resize(BLOCK_FRAMES);
  return true;
}

bool could_fit(const BANK_SOUND &sound, int64_t frames, uint32_t rate) {
  const double bank_frames =
      static_cast<double>(frames) * BANK_SAMPLE_RATE / rate;
  return std::floor(bank_frames) <=
         static_cast<double>(sound.room - sound.written);
}

bool add_bank_bytes(BANK_SOUND &sound, const unsigned char *bytes,
                    size_t count) {
  if (sound.written + static_cast<int64_t>(count) > sound.room) return false;
  sound.written += static_cast<int64_t>(count);
  if (count > 0) sound.add(bytes, count);
  // Asking costs a look at the file's position and the caller's work, so
  // not after every block, which can be a packet's worth.
  if (sound.asked_at >= 0 && sound.written - sound.asked_at < KEEP_GOING_BYTES)
    return true;
  sound.asked_at = sound.written;
  return keep_going(sound);
}

bool keep_going(BANK_SOUND &sound) {
  if (!sound.keep_going || sound.keep_going()) return true;
  sound.cancelled = true;
  return false;
}

bool add_levels(BANK_SOUND &sound, const double *levels, size_t count) {
  if (sound.resampler) return resample(sound, levels, count);
  return add_rounded(sound, levels, count);
}

bool finish_bank_sound(BANK_SOUND &sound) {
  return !sound.resampler || resample(sound, nullptr, 0);
}
