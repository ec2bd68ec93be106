// The conversion rules, each named once: how a sample of any width becomes
// one of the bank's signed 8-bit bytes. Every rule rounds once, to the
// nearest 8-bit step with half a step up, and clamps to -128..127; nothing
// is dithered, so one file always gives the same bank.
//
// A level is a value in 8-bit steps: -128.0 to 127.0 is full scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Interleaved samples at a full scale of 1.0, as the decoders give them
// (integers of any width scaled straight, with no 16-bit step between;
// float files as they are): each frame's channels averaged, as levels.
// A value that is no number is silence for its own frame alone; every other,
// infinity too, is held to LEVEL_BOUND (see there).
void mix_full_scale_to_levels(const double *samples, size_t frames,
                              int channels, double *levels);
void mix_full_scale_to_levels(const float *samples, size_t frames, int channels,
                              double *levels);

// Speaker positions, as a WAV file's channel mask names them.
constexpr uint32_t SPEAKER_FRONT_LEFT = 0x1;
constexpr uint32_t SPEAKER_FRONT_RIGHT = 0x2;
constexpr uint32_t SPEAKER_FRONT_CENTER = 0x4;
constexpr uint32_t SPEAKER_LOW_FREQUENCY = 0x8;
constexpr uint32_t SPEAKER_BACK_LEFT = 0x10;
constexpr uint32_t SPEAKER_BACK_RIGHT = 0x20;
constexpr uint32_t SPEAKER_FRONT_LEFT_OF_CENTER = 0x40;
constexpr uint32_t SPEAKER_FRONT_RIGHT_OF_CENTER = 0x80;
constexpr uint32_t SPEAKER_BACK_CENTER = 0x100;
constexpr uint32_t SPEAKER_SIDE_LEFT = 0x200;
constexpr uint32_t SPEAKER_SIDE_RIGHT = 0x400;

// The layouts of files that name none, by their channel count: that of WAV
// and FLAC files (FL FR FC LFE BL BR for 5.1), and that of Vorbis and Opus
// (FL FC FR BL BR LFE). Empty past 8 channels, where no order is common.
std::vector<uint32_t> wave_layout(int channels);
std::vector<uint32_t> vorbis_layout(int channels);

// How a frame's channels make one mono value.
struct CHANNEL_MIX {
  int channels;
  // Each channel's share; empty where the channels are simply averaged.
  std::vector<double> weights;
};

// The mix of channels at these positions (a 0 for a position not known).
// One or two channels, or any position not known, are averaged. Three or
// more are mixed as ffmpeg mixes a layout down to mono: the centre at 1,
// the front left and right at 1/sqrt(2), every surround (side, back, top)
// at 1/2, the LFE channel left out, then all scaled so that the weights add
// up to 1, so that nothing clips: for 5.1, 0.293 for the centre.
CHANNEL_MIX channel_mix(int channels, const std::vector<uint32_t> &positions);

// mix_full_scale_to_levels, with each frame mixed as mix says.
void mix_full_scale_to_levels(const double *samples, size_t frames,
                              const CHANNEL_MIX &mix, double *levels);
void mix_full_scale_to_levels(const float *samples, size_t frames,
                              const CHANNEL_MIX &mix, double *levels);

// A float file may hold values far past full scale. One of them would
// overflow the resampler, which works in single precision inside, and
// silence the sound; held to 8 times full scale, far above any real over,
// it clips and spoils only its own neighbourhood.
constexpr double LEVEL_BOUND = 8 * 128;
