/*
 * Turns interleaved frames into mono along two paths. Unsigned integer PCM is averaged and rounded
 * straight to bank bytes, in integer arithmetic alone. Floating-point samples become levels
 * instead, left unrounded until bank_byte_from_level makes the byte, so that rounding happens
 * once. For weighted mixes, a layout's speaker positions go to channel_mix, and its result to
 * mix_full_scale_to_levels. No state is kept between calls, and the caller's output array needs
 * room for one value per frame.
 */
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
    // The clamp must come before the flip: 65535 rounds to 256, is held to 255 and becomes 0x7F,
    // while silence, 32768, gives 128 and then 0.
    return static_cast<unsigned char>(std::min(unsigned_8, 255u) ^ 0x80);
  };
  if (channels == 1) {
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((values[i] + step / 2) >> shift);
  } else if (channels == 2) {
    // Half of the divisor 2 * step is step itself, hence the rounding term: 8-bit values 128 and
    // 129 give (257 + 1) >> 1 = 129.
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((uint32_t{values[2 * i]} + values[2 * i + 1] + step) >>
                       (shift + 1));
  } else {
    // Needs at least one channel, since count is a divisor below. 8-bit values 1, 2, 2 give (10 +
    // 3) / 6 = 2.
    const auto count = static_cast<uint64_t>(channels);
    for (size_t i = 0; i < frames; i++) {
      uint64_t sum = 0;
      for (int c = 0; c < channels; c++) sum += values[i * channels + c];
      out[i] = to_bank(
          static_cast<uint32_t>((2 * sum + count * step) / (2 * count * step)));
    }
  }
}

double bounded_level(double level) {
  // Tested first because a clamp lets NaN through. Opposite infinities in one frame also sum to
  // NaN, and so end as 0.
  if (std::isnan(level)) return 0;
  return std::clamp(level, -LEVEL_BOUND, LEVEL_BOUND);
}

template <typename T>
void mix_full_scale(const T *samples, size_t frames, const CHANNEL_MIX &mix,
                    double *levels) {
  const auto count = static_cast<size_t>(mix.channels);
  if (mix.weights.empty()) {
    // Joins the average and the step to levels in one factor: stereo 0.5 and 0.25 give 0.75 * 64 =
    // 48.
    const double scale = 128.0 / mix.channels;
    for (size_t i = 0; i < frames; i++) {
      double sum = 0;
      for (size_t c = 0; c < count; c++) sum += samples[i * count + c];
      levels[i] = bounded_level(sum * scale);
    }
    return;
  }
  // Weights, where present, must number mix.channels, as they are indexed by channel.
  for (size_t i = 0; i < frames; i++) {
    double sum = 0;
    for (size_t c = 0; c < count; c++)
      sum += mix.weights[c] * samples[i * count + c];
    levels[i] = bounded_level(sum * 128);
  }
}

// The speakers of the usual layouts, by their short names.
constexpr uint32_t FL = SPEAKER_FRONT_LEFT, FR = SPEAKER_FRONT_RIGHT,
                   FC = SPEAKER_FRONT_CENTER, LFE = SPEAKER_LOW_FREQUENCY,
                   BL = SPEAKER_BACK_LEFT, BR = SPEAKER_BACK_RIGHT,
                   BC = SPEAKER_BACK_CENTER, SL = SPEAKER_SIDE_LEFT,
                   SR = SPEAKER_SIDE_RIGHT;

// A channel's weight before scaling, as ffmpeg's downmix gives it.
double position_weight(uint32_t position) {
  switch (position) {
    case SPEAKER_FRONT_CENTER:
      return 1;
    case SPEAKER_FRONT_LEFT:
    case SPEAKER_FRONT_RIGHT:
    case SPEAKER_FRONT_LEFT_OF_CENTER:
    case SPEAKER_FRONT_RIGHT_OF_CENTER:
      return std::sqrt(0.5);
    case SPEAKER_LOW_FREQUENCY:
      return 0;
    // A position of 0 would land here too, so channel_mix turns it away beforehand.
    default:  // the surrounds: side, back and top
      return 0.5;
  }
}

}  // namespace

std::vector<uint32_t> wave_layout(int channels) {
  switch (channels) {
    case 1:
      return {FC};
    case 2:
      return {FL, FR};
    case 3:
      return {FL, FR, FC};
    case 4:
      return {FL, FR, BL, BR};
    case 5:
      return {FL, FR, FC, BL, BR};
    case 6:
      return {FL, FR, FC, LFE, BL, BR};
    case 7:
      return {FL, FR, FC, LFE, BC, SL, SR};
    case 8:
      return {FL, FR, FC, LFE, BL, BR, SL, SR};
    // An empty layout fails channel_mix's size check, which leads to plain averaging.
    default:
      return {};
  }
}

// Entry i names channel i of a frame, so the order matters: in 5.1, index 3 is BL here but LFE in
// wave_layout, and the wrong table would silence a surround.
std::vector<uint32_t> vorbis_layout(int channels) {
  switch (channels) {
    case 3:
      return {FL, FC, FR};
    case 5:
      return {FL, FC, FR, BL, BR};
    case 6:
      return {FL, FC, FR, BL, BR, LFE};
    case 7:
      return {FL, FC, FR, SL, SR, BC, LFE};
    case 8:
      return {FL, FC, FR, SL, SR, BL, BR, LFE};
    default:  // mono, stereo and quad as WAV has them; none past 8
      return wave_layout(channels);
  }
}

CHANNEL_MIX channel_mix(int channels, const std::vector<uint32_t> &positions) {
  CHANNEL_MIX mix{channels, {}};
  if (channels < 3 || positions.size() != static_cast<size_t>(channels) ||
      std::count(positions.begin(), positions.end(), 0u) > 0)
    return mix;
  // For 5.1 the total is 1 + 2 * 0.707 + 2 * 0.5 = 3.414, which makes each front side 0.207 and
  // each surround 0.146.
  double total = 0;
  for (const uint32_t position : positions) {
    mix.weights.push_back(position_weight(position));
    total += mix.weights.back();
  }
  // Dividing by this total would make every weight NaN, and so every frame silent; empty weights
  // average the channels instead.
  if (total == 0) return {channels, {}};  // nothing but LFE channels
  for (double &weight : mix.weights) weight /= total;
  return mix;
}

void flip_sample_bytes(unsigned char *bytes, size_t count) {
  for (size_t i = 0; i < count; i++) bytes[i] ^= 0x80;
}

unsigned char bank_byte_from_level(double level) {
  if (std::isnan(level)) return 0;
  // Halves go up for negative levels too: -1.5 becomes -1, where std::round would give -2.
  const double rounded = std::floor(level + 0.5);
  if (rounded >= 127) return 0x7F;
  if (rounded <= -128) return 0x80;
  // The limits above keep the value within int; the second cast then wraps negatives modulo 256,
  // so -3 becomes 0xFD.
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

void mix_full_scale_to_levels(const double *samples, size_t frames,
                              int channels, double *levels) {
  // Empty weights select the plain average in mix_full_scale.
  mix_full_scale(samples, frames, CHANNEL_MIX{channels, {}}, levels);
}

void mix_full_scale_to_levels(const float *samples, size_t frames, int channels,
                              double *levels) {
  mix_full_scale(samples, frames, CHANNEL_MIX{channels, {}}, levels);
}

void mix_full_scale_to_levels(const double *samples, size_t frames,
                              const CHANNEL_MIX &mix, double *levels) {
  mix_full_scale(samples, frames, mix, levels);
}

void mix_full_scale_to_levels(const float *samples, size_t frames,
                              const CHANNEL_MIX &mix, double *levels) {
  mix_full_scale(samples, frames, mix, levels);
}
