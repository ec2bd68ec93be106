// The conversion rules, each at its edges: the byte flip between bank and
// WAV bytes, rounding half a step up, exact averages of any number of
// channels, and levels far past full scale.
#include "sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// Each direction adds 128 modulo 256, for every byte value, and touches no
// byte past the count.
TEST(SampleBytes, AddOneHundredTwentyEightToEachByteOfTheCount) {
  unsigned char bytes[257];
  for (int i = 0; i < 257; i++) bytes[i] = static_cast<unsigned char>(i);
  flip_sample_bytes(bytes, 256);
  for (int i = 0; i < 256; i++)
    EXPECT_EQ(bytes[i], (i + 128) % 256) << "byte " << i;
  EXPECT_EQ(bytes[256], 0) << "past the count";
  flip_sample_bytes(bytes, 256);
  for (int i = 0; i < 256; i++) EXPECT_EQ(bytes[i], i) << "byte " << i;
}

TEST(BankByteFromLevel, RoundsHalfUpOnceAndClamps) {
  const struct {
    double level;
    int byte;  // as a signed value
  } cases[] = {
      {0, 0},
      {0.49, 0},
      {0.5, 1},
      {-0.5, 0},
      {-0.51, -1},
      {126.49, 126},
      {126.5, 127},
      {127, 127},
      {1e300, 127},
      {-127.5, -127},
      {-128, -128},
      {-1e300, -128},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(static_cast<signed char>(bank_byte_from_level(c.level)), c.byte)
        << "level " << c.level;
}

// Allegro gives at most two channels; other readers may give more, and the
// sums must not overflow. The average is exact, then rounded half up.
TEST(MixToBankBytes, AveragesAnyNumberOfChannels) {
  struct Case {
    std::string label;
    int bits;
    int channels;
    std::vector<uint16_t> values;  // unsigned, interleaved
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"8-bit, 3 channels",
       8,
       3,
       {0xff, 0xff, 0xff, 0, 0, 0, 0xff, 0, 0, 0x80, 0x80, 0x81},
       Bytes("\x7f\x80\xd5\x00", 4)},
      {"16-bit, 2 channels at full scale",
       16,
       2,
       {0xffff, 0xffff, 0, 0, 0xffff, 0},
       Bytes("\x7f\x80\x00", 3)},
      {"16-bit, 6 channels",
       16,
       6,
       {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,  // all at the top
        0, 0, 0, 0, 0, 0,                                // all at the bottom
        0xffff, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000},
       Bytes("\x7f\x80\x15", 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const size_t frames = c.values.size() / c.channels;
    Bytes out(frames, '\0');
    auto *target = reinterpret_cast<unsigned char *>(&out[0]);
    if (c.bits == 8) {
      const std::vector<uint8_t> narrow(c.values.begin(), c.values.end());
      mix_to_bank_bytes(narrow.data(), frames, c.channels, target);
    } else {
      mix_to_bank_bytes(c.values.data(), frames, c.channels, target);
    }
    EXPECT_EQ(first_difference(c.expected, out), "");
  }
}

// What the decoders give at a full scale of 1.0 becomes levels: averaged,
// a value that is no number silence and an infinite one full scale, and
// anything else held to 8 times full scale before the resampler sees it.
TEST(MixFullScaleToLevels, AveragesAndBoundsEveryFrame) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char *label;
    int channels;
    std::vector<double> samples;
    std::vector<double> levels;
  } cases[] = {
      {"mono", 1, {0, 0.5, -1, 1}, {0, 64, -128, 128}},
      {"stereo, averaged", 2, {1, 0, -0.25, -0.75}, {64, -64}},
      {"no number and infinity",
       2,
       {nan, 1, inf, 0, -inf, 0},
       {0, LEVEL_BOUND, -LEVEL_BOUND}},
      {"far past full scale",
       1,
       {1e36, -1e300, 8, 9},
       {LEVEL_BOUND, -LEVEL_BOUND, 1024, LEVEL_BOUND}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<double> levels(c.levels.size());
    mix_full_scale_to_levels(c.samples.data(), levels.size(), c.channels,
                             levels.data());
    EXPECT_EQ(levels, c.levels);
  }
}

}  // namespace

namespace {

// Three or more channels are mixed by their layout with the weights that
// ffmpeg's downmix to mono gives (measured with `ffmpeg -ac 1` on a file of
// each layout, one channel at a time); fewer, or positions not known, are
// averaged.
TEST(ChannelMix, WeighsEachSpeakerAsFfmpegDoes) {
  constexpr uint32_t FL = SPEAKER_FRONT_LEFT, FR = SPEAKER_FRONT_RIGHT,
                     FC = SPEAKER_FRONT_CENTER, LFE = SPEAKER_LOW_FREQUENCY,
                     BL = SPEAKER_BACK_LEFT, BR = SPEAKER_BACK_RIGHT,
                     SL = SPEAKER_SIDE_LEFT, SR = SPEAKER_SIDE_RIGHT;
  const struct {
    const char *label;
    std::vector<uint32_t> positions;
    std::vector<double> weights;  // empty: averaged
  } cases[] = {
      {"stereo", {FL, FR}, {}},
      {"3.0", {FL, FR, FC}, {0.2929, 0.2929, 0.4142}},
      {"quad", {FL, FR, BL, BR}, {0.2929, 0.2929, 0.2071, 0.2071}},
      {"5.1",
       {FL, FR, FC, LFE, BL, BR},
       {0.2071, 0.2071, 0.2929, 0, 0.1464, 0.1464}},
      {"5.1 in Vorbis's order",
       vorbis_layout(6),
       {0.2071, 0.2929, 0.2071, 0.1464, 0.1464, 0}},
      {"7.1",
       {FL, FR, FC, LFE, BL, BR, SL, SR},
       {0.1602, 0.1602, 0.2266, 0, 0.1133, 0.1133, 0.1133, 0.1133}},
      {"a position not known", {FL, FR, 0}, {}},
      {"nine channels, no layout", wave_layout(9), {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const int channels =
        static_cast<int>(c.positions.empty() ? 9 : c.positions.size());
    const CHANNEL_MIX mix = channel_mix(channels, c.positions);
    ASSERT_EQ(mix.weights.size(), c.weights.size());
    for (size_t i = 0; i < c.weights.size(); i++)
      EXPECT_NEAR(mix.weights[i], c.weights[i], 0.0001) << "channel " << i;
  }
}

}  // namespace
