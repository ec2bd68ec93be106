// What a user hears: a sound recorded at any rate plays in the bank at its
// own pitch and length, as sox would convert it, and an exported sound that
// went through an audio editor unchanged comes back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// Runs a shell command in dir; false, with a failure, when it fails.
bool run_in(const ScratchDir &dir, const std::string &command) {
  int status = 0;
  const std::string out =
      shell("cd '" + dir.path() + "' && " + command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << ":\n" << out;
  return status == 0;
}

TEST(Resampling, EveryRateAndFormAsSoxConvertsIt) {
  const int rates[] = {8000, 11025, 44100, 48000, 96000};
  const struct {
    const char *name;
    std::string options;  // sox's, for the file it writes
    std::string signal;   // one synth per channel
  } forms[] = {
      {"16-bit stereo", "-b 16 -c 2", "sine 200-3000 sine 3000-300"},
      {"24-bit", "-b 24 -c 1", "sine 200-3000"},
      {"float", "-e floating-point -b 32 -c 1", "sine 200-3000"},
  };
  for (const int rate : rates) {
    for (const auto &form : forms) {
      SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(rate) +
                   " Hz");
      ScratchDir dir;
      const double seconds = 0.5;
      if (!run_in(dir, "sox -V1 -n -r " + std::to_string(rate) + " " +
                           form.options + " sound.wav synth " +
                           std::to_string(seconds) + " " + form.signal +
                           " vol 0.8") ||
          !run_in(dir,
                  "sox -V1 sound.wav -D -r 22050 -c 1 -b 8 -e signed "
                  "-t raw reference.raw"))
        continue;
      const RunResult run = import_sound(dir);
      ASSERT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.out, "");

      const Bytes ours = only_sound(dir);
      const Bytes reference = dir.read("reference.raw");
      // The sound's own length at the bank's rate.
      EXPECT_NEAR(static_cast<double>(ours.size()), seconds * 22050, 1);
      EXPECT_NEAR(static_cast<double>(ours.size()),
                  static_cast<double>(reference.size()), 1);
      EXPECT_GE(snr_db(reference, ours), 40);
    }
  }
}

// A float file may hold a value that is no number, an infinite one, or one
// far past full scale. Each must stay a glitch of its own moment, not spread
// through the resampler's filter into hundreds of samples of silence or full
// scale; and a sound of nothing but huge values clips, as it does unresampled.
TEST(Resampling, AWildValueSpoilsOnlyItsOwnMoment) {
  const struct {
    const char *label;
    int bits;          // 32 or 64
    double level;      // every frame's value, where 1.0 is full scale,
    double spikes[2];  // but for frames 2000 and 3000
    int low, high;     // the range of every bank byte...
    int spoiled;       // ...but those this near a spike's place
    bool clips;        // at the spikes' places: 127, then -128
  } cases[] = {
      {"no number", 32, 0.5, {NAN, NAN}, 25, 103, 0, false},
      {"infinity", 32, 0.5, {INFINITY, -INFINITY}, 25, 103, 20, true},
      {"huge values", 32, 0.5, {1e36, -1e36}, 25, 103, 20, true},
      {"huge 64-bit values", 64, 0.5, {1e300, -1e300}, 25, 103, 20, true},
      {"nothing but huge values", 32, 1e36, {1e36, 1e36}, 127, 127, 0, false},
      {"nothing but huge negative 64-bit values",
       64,
       -1e300,
       {-1e300, -1e300},
       -128,
       -128,
       0,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes data;
    for (int frame = 0; frame < 4410; frame++) {  // 0.1 s at 44.1 kHz
      const double value = frame == 2000   ? c.spikes[0]
                           : frame == 3000 ? c.spikes[1]
                                           : c.level;
      const float single = static_cast<float>(value);
      data += c.bits == 32 ? Bytes(reinterpret_cast<const char *>(&single), 4)
                           : Bytes(reinterpret_cast<const char *>(&value), 8);
    }
    const auto size = static_cast<uint32_t>(data.size());
    const uint16_t block = static_cast<uint16_t>(c.bits / 8);
    const Bytes fmt = le16(3) + le16(1) + le32(44100) + le32(44100 * block) +
                      le16(block) + le16(static_cast<uint16_t>(c.bits));
    const Bytes chunks = "fmt " + le32(16) + fmt + "data" + le32(size) + data;
    ScratchDir dir;
    dir.write("sound.wav", "RIFF" +
                               le32(static_cast<uint32_t>(4 + chunks.size())) +
                               "WAVE" + chunks);
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 0) << run.out;

    const Bytes sound = only_sound(dir);
    EXPECT_EQ(sound.size(), 2205u);
    // Away from the ends, where the filter starts and stops.
    for (int i = 100; i + 100 < static_cast<int>(sound.size()); i++) {
      if (std::abs(i - 1000) <= c.spoiled || std::abs(i - 1500) <= c.spoiled)
        continue;
      const int value = static_cast<signed char>(sound[i]);
      if (value < c.low || value > c.high) {
        ADD_FAILURE() << "sample " << i << ": " << value;
        break;
      }
    }
    if (c.clips) {
      EXPECT_EQ(static_cast<signed char>(sound[1000]), 127);
      EXPECT_EQ(static_cast<signed char>(sound[1500]), -128);
    }
  }
}

// Editors open a sound as float and save it back as dithered 16- or 24-bit.
// Rounding to the nearest step recovers every original byte; dropping the
// low bits would move about one sample in eight.
TEST(EditorRoundTrip, AnExportedSoundSavedByAFloatEditorComesBackUnchanged) {
  Bytes data;
  for (int i = 0; i < 20000; i++)  // every value, in steps and sweeps
    data += static_cast<char>(i < 256 ? i : (i * i / 7 + i / 3) % 256);
  const Bytes bank = make_bank({{"sweep", data}});
  for (const char *bits : {"16", "24"}) {
    SCOPED_TRACE(std::string(bits) + "-bit save");
    ScratchDir dir;
    dir.write("sound1.snd", bank);
    ASSERT_EQ(run_sndbank({"-e", "1"}, dir.path()).status, 0);
    // Editors dither when they save at a lower width; sox does so by
    // itself only down to 16 bits, so it is asked to.
    if (!run_in(dir,
                "sox -V1 sweep.wav -e floating-point -b 32 opened.wav && "
                "sox -V1 opened.wav -b " +
                    std::string(bits) + " sweep.wav dither"))
      continue;
    const RunResult run =
        run_sndbank({"-i", "1", "sound1.snd.txt"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(first_difference(bank, dir.read("SOUND1.SND")), "");
  }
}

// GSM 6.10 comes in blocks of 320 samples, and sox pads the data chunk to
// an even size; the fact chunk says where the sound ends.
TEST(CompressedWav, EndsWhereItsFactChunkSays) {
  ScratchDir dir;
  // 0.1 s at 8000 Hz: 800 samples, so 2205 at the bank's rate.
  if (!run_in(dir,
              "sox -V1 -n -r 8000 -e gsm-full-rate sound.wav "
              "synth 0.1 sine 300"))
    return;
  const RunResult run = import_sound(dir);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NEAR(static_cast<double>(only_sound(dir).size()), 2205, 1);
}

}  // namespace
