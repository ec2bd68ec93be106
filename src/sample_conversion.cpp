#include "sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace {

// The average of a frame's channels, in steps of 2^shift, rounded half up
// to the unsigned 8-bit value: floor((2 sum + n step) / (2 n step)), which
// is (v + 128) >> 8 for one 16-bit value. The top value rounds to 256 and
// is clamped. The common layouts get loops of their own, which compile to
// tight, vectorisable code.
template <typename T, int shift>
void mix_channels(const T *values, size_t frames, int channels,
                  unsigned char *out) {
  constexpr uint32_t step = 1u << shift;
  const auto to_bank = [](uint32_t unsigned_8) {
    return static_cast<unsigned char>(std::min(unsigned_8, 255u) ^ 0x80);
  };
  if (channels == 1) {
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((values[i] + step / 2) >> shift);
  } else if (channels == 2) {
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((uint32_t{values[2 * i]} + values[2 * i + 1] + step) >>
                       (shift + 1));
  } else {
    const auto count = static_cast<uint64_t>(channels);
    for (size_t i = 0; i < frames; i++) {
      uint64_t sum = 0;
      for (int c = 0; c < channels; c++) sum += values[i * channels + c];
      out[i] = to_bank(
          static_cast<uint32_t>((2 * sum + count * step) / (2 * count * step)));
    }
  }
}

// The same average as a level, unrounded.
template <typename T, int shift>
void mix_channels_to_levels(const T *values, size_t frames, int channels,
                            double *levels) {
  const double scale = 1.0 / (channels * double{1u << shift});
  for (size_t i = 0; i < frames; i++) {
    uint64_t sum = 0;
    for (int c = 0; c < channels; c++) sum += values[i * channels + c];
    levels[i] = static_cast<double>(sum) * scale - 128;
  }
}

double bounded_level(double level) {
  if (std::isnan(level)) return 0;
  return std::clamp(level, -LEVEL_BOUND, LEVEL_BOUND);
}

template <typename T>
void mix_full_scale(const T *samples, size_t frames, int channels,
                    double *levels) {
  const double scale = 128.0 / channels;
  const auto count = static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; i++) {
    double sum = 0;
    for (size_t c = 0; c < count; c++) sum += samples[i * count + c];
    levels[i] = bounded_level(sum * scale);
  }
}

}  // namespace

void flip_sample_bytes(unsigned char *bytes, size_t count) {
  for (size_t i = 0; i < count; i++) bytes[i] ^= 0x80;
}

unsigned char bank_byte_from_level(double level) {
  if (std::isnan(level)) return 0;
  const double rounded = std::floor(level + 0.5);
  if (rounded >= 127) return 0x7F;
  if (rounded <= -128) return 0x80;
  return static_cast<unsigned char>(static_cast<int>(rounded));
}

void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels<uint8_t, 0>(values, frames, channels, out);
}

void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels<uint16_t, 8>(values, frames, channels, out);
}

void mix_to_levels(const uint8_t *values, size_t frames, int channels,
                   double *levels) {
  mix_channels_to_levels<uint8_t, 0>(values, frames, channels, levels);
}

void mix_to_levels(const uint16_t *values, size_t frames, int channels,
                   double *levels) {
  mix_channels_to_levels<uint16_t, 8>(values, frames, channels, levels);
}

void mix_full_scale_to_levels(const double *samples, size_t frames,
                              int channels, double *levels) {
  mix_full_scale(samples, frames, channels, levels);
}

void mix_full_scale_to_levels(const float *samples, size_t frames, int channels,
                              double *levels) {
  mix_full_scale(samples, frames, channels, levels);
}
