// The conversion rules, each named once: how a sample of any width becomes
// one of the bank's signed 8-bit bytes. Every rule rounds once, to the
// nearest 8-bit step with half a step up, and clamps to -128..127; nothing
// is dithered, so one file always gives the same bank.
//
// A level is a value in 8-bit steps: -128.0 to 127.0 is full scale.
#pragma once

#include <cstddef>
#include <cstdint>

// Bank bytes are signed, WAV and Allegro bytes unsigned: each direction
// adds 128 modulo 256, which flips the top bit.
void flip_sample_bytes(unsigned char *bytes, size_t count);

// A level rounded to the bank's byte. NaN is silence.
unsigned char bank_byte_from_level(double level);

// Interleaved unsigned PCM as Allegro's samples hold it (8-bit: silence
// 128; 16-bit: silence 32768), any number of channels: each frame's
// channels are averaged exactly, then rounded to a bank byte. For one
// 16-bit value v that is (v + 128) >> 8.
void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out);
void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out);

// The same averages as levels, unrounded, for the resampler.
void mix_to_levels(const uint8_t *values, size_t frames, int channels,
                   double *levels);
void mix_to_levels(const uint16_t *values, size_t frames, int channels,
                   double *levels);

// Interleaved samples at a full scale of 1.0, as the decoders give them
// (integers of any width scaled straight, with no 16-bit step between;
// float files as they are): each frame's channels averaged, as levels.
// A value that is no number is silence for its own frame alone; every other,
// infinity too, is held to LEVEL_BOUND (see there).
void mix_full_scale_to_levels(const double *samples, size_t frames,
                              int channels, double *levels);
void mix_full_scale_to_levels(const float *samples, size_t frames, int channels,
                              double *levels);

// A float file may hold values far past full scale. One of them would
// overflow the resampler, which works in single precision inside, and
// silence the sound; held to 8 times full scale, far above any real over,
// it clips and spoils only its own neighbourhood.
constexpr double LEVEL_BOUND = 8 * 128;
