/*
 * Writes Allegro samples out with write_wav and compares the resulting bytes with expected ones,
 * each time in a ScratchDir. One test takes its expected data from make_filled_sample, which fills
 * the sample and builds the matching WAV data in the same loop. Another spells its files out by
 * hand, so an error shared by that helper and the writer would still show. The remaining tests
 * check that a refused path gives WAV_NOT_CREATED and leaves the directory listing unchanged.
 */
#include "wav_writer.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_handles.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

class WavWriterTest : public ::testing::Test {
 protected:
  // Runs once, before the first test, because the tests create Allegro samples. SYSTEM_NONE does
  // this without a display or sound driver.
  static void SetUpTestSuite() {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
  }
};

// 16-bit SAMPLE values, the extremes first, then a spread of others.
uint16_t sample_value_16(size_t i) {
  static const uint16_t first[] = {0x0000, 0x8000, 0xFFFF, 0x7FFF, 0x1234};
  if (i < 5) return first[i];
  // The cast keeps the low 16 bits: i = 5 gives 202772, stored as 0x1814. The odd multiplier keeps
  // nearby indices from repeating a value, so swapped or dropped samples show up.
  return static_cast<uint16_t>(i * 40503u + 0x0101u);
}

unsigned char sample_value_8(size_t i) {
  // Wraps modulo 256: i = 7 gives 270, stored as 14.
  return static_cast<unsigned char>(i * 37u + 11u);
}

// A sample filled with the values above; the WAV data it should give.
SAMPLE_PTR make_filled_sample(int bits, bool stereo, int freq, int len,
                              Bytes &wav_data) {
  SAMPLE_PTR sample(create_sample(bits, stereo, freq, len));
  // On failure wav_data is left untouched; callers must check the pointer first.
  if (!sample) return sample;
  // Stereo points are interleaved, so 5 points make 10 values.
  const size_t values = static_cast<size_t>(len) * (stereo ? 2 : 1);
  wav_data.clear();
  for (size_t i = 0; i < values; i++) {
    if (bits == 8) {
      static_cast<unsigned char *>(sample->data)[i] = sample_value_8(i);
      wav_data += static_cast<char>(sample_value_8(i));
    } else {
      static_cast<uint16_t *>(sample->data)[i] = sample_value_16(i);
      // Allegro's 16-bit samples are unsigned and WAV's are signed, so the top bit is flipped:
      // 0x0000 becomes 0x8000 (-32768). 8-bit data is unsigned in both and is copied as it is.
      wav_data += le16(static_cast<uint16_t>(sample_value_16(i) ^ 0x8000));
    }
  }
  return sample;
}

struct FormatCase {
  const char *name;
  int bits;
  bool stereo;
  int freq;
  int len;  // sample points per channel
};

// Only 8-bit mono with an odd length gives an odd number of data bytes; 8-bit stereo of length 3
// already gives 6.
const FormatCase format_cases[] = {
    {"8-bit mono, odd length", 8, false, 22050, 3},
    {"8-bit mono, even length", 8, false, 22050, 4},
    {"8-bit mono, empty", 8, false, 22050, 0},
    {"8-bit stereo, odd length", 8, true, 11025, 3},
    {"8-bit stereo, even length", 8, true, 44100, 2},
    {"16-bit mono, odd length", 16, false, 22050, 3},
    {"16-bit mono, even length", 16, false, 8000, 4},
    {"16-bit stereo, odd length", 16, true, 44100, 5},
    {"16-bit stereo, empty", 16, true, 48000, 0},
    // More values than the writer converts in one buffer.
    {"16-bit stereo, long", 16, true, 48000, 5000},
};

TEST_F(WavWriterTest, WritesTheHeaderAndDataOfEveryFormat) {
  for (const FormatCase &c : format_cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the listing below can hold this case's file alone.
    ScratchDir dir;
    Bytes data;
    SAMPLE_PTR sample =
        make_filled_sample(c.bits, c.stereo, c.freq, c.len, data);
    ASSERT_TRUE(sample);

    ASSERT_EQ(write_wav(sample.get(), (dir / "out.wav").c_str()), WAV_WRITTEN);
    const int channels = c.stereo ? 2 : 1;
    EXPECT_EQ(first_difference(make_wav(c.bits, channels, c.freq, data),
                               dir.read("out.wav")),
              "");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"out.wav"});

    // Skips the 5000-point case, whose hex text would cover 20000 bytes. Frames count points, not
    // values: 8-bit stereo of length 3 is 3 frames and 6 bytes.
    if (c.len <= 16) {
      EXPECT_EQ(wav_as_python_reads(dir / "out.wav"),
                "channels " + std::to_string(channels) + ", width " +
                    std::to_string(c.bits / 8) + ", rate " +
                    std::to_string(c.freq) + ", frames " +
                    std::to_string(c.len) + ", data " + hex(data));
    }
  }
}

// Two files spelled out field by field, independently of the table above.
TEST_F(WavWriterTest, WritesKnownFilesByteForByte) {
  ScratchDir dir;

  SAMPLE_PTR mono8(create_sample(8, 0, 22050, 3));
  ASSERT_TRUE(mono8);
  const unsigned char bytes[] = {0x80, 0xFF, 0x00};
  std::copy(bytes, bytes + 3, static_cast<unsigned char *>(mono8->data));
  ASSERT_EQ(write_wav(mono8.get(), (dir / "mono8.wav").c_str()), WAV_WRITTEN);
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: with 3 data
  // bytes that is 39, or 0x27.
  EXPECT_EQ(hex(dir.read("mono8.wav")),
            "52 49 46 46 27 00 00 00 57 41 56 45 "  // RIFF, 3 + 36, WAVE
            "66 6d 74 20 10 00 00 00 01 00 01 00 "  // fmt, 16, PCM, mono
            "22 56 00 00 22 56 00 00 01 00 08 00 "  // 22050, 22050, 1, 8
            "64 61 74 61 03 00 00 00 80 ff 00");    // data, 3, no pad byte

  SAMPLE_PTR stereo16(create_sample(16, 1, 44100, 1));
  ASSERT_TRUE(stereo16);
  static_cast<uint16_t *>(stereo16->data)[0] = 0x0000;  // lowest unsigned
  static_cast<uint16_t *>(stereo16->data)[1] = 0xFFFF;  // highest unsigned
  ASSERT_EQ(write_wav(stereo16.get(), (dir / "stereo16.wav").c_str()),
            WAV_WRITTEN);
  EXPECT_EQ(hex(dir.read("stereo16.wav")),
            "52 49 46 46 28 00 00 00 57 41 56 45 "   // RIFF, 4 + 36, WAVE
            "66 6d 74 20 10 00 00 00 01 00 02 00 "   // fmt, 16, PCM, stereo
            "44 ac 00 00 10 b1 02 00 04 00 10 00 "   // 44100, 176400, 4, 16
            "64 61 74 61 04 00 00 00 00 80 ff 7f");  // data, 4, -32768, 32767
}

TEST_F(WavWriterTest, APathThatCannotBeCreatedLeavesNothing) {
  SAMPLE_PTR sample(create_sample(8, 0, 22050, 3));
  ASSERT_TRUE(sample);
  const struct {
    const char *name;
    const char *path;
  } cases[] = {
      {"missing directory", "missing/out.wav"},
      {"an existing directory", "taken"},
      {"empty path", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "taken").c_str(), 0755), 0);
    // An empty path must reach the writer empty, so it is not joined to dir.
    const std::string path = *c.path ? dir / c.path : std::string();
    EXPECT_EQ(write_wav(sample.get(), path.c_str()), WAV_NOT_CREATED);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"taken"});
  }
}

TEST_F(WavWriterTest, ADeviceIsRefusedAndLeftAlone) {
  SAMPLE_PTR sample(create_sample(8, 0, 22050, 3));
  ASSERT_TRUE(sample);
  // Reached through a link, which is followed: the device is no file of
  // ours to replace, and the link must stay too.
  ScratchDir dir;
  ASSERT_EQ(symlink(harmless_device().c_str(), (dir / "device.wav").c_str()),
            0);
  EXPECT_EQ(write_wav(sample.get(), (dir / "device.wav").c_str()),
            WAV_NOT_CREATED);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"device.wav"});
  // Compares the link's own target without following it, so a link replaced by a regular file
  // cannot pass.
  EXPECT_EQ(std::filesystem::read_symlink(dir / "device.wav"),
            harmless_device());
  struct stat status;
  ASSERT_EQ(stat(harmless_device().c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
