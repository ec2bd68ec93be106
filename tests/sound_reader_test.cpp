// What a caller that shows progress sees of a read: the fraction of the
// file read so far, rising to the whole of it, and a read that stops as soon
// as the caller says so, with nothing more handed on.
#include "sound_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// Two seconds at 44.1 kHz, which every decoder hands on in several blocks.
const char SOURCE_COMMAND[] =
    "sox -V1 -n -r 44100 -c 2 -b 16 source.wav synth 2 sine 200-4000 "
    "sine 440";

TEST(SoundReaderProgress, RisesToTheWholeFileAndCanStopTheRead) {
  const struct {
    const char *form;
    std::string command;  // makes the sound file from source.wav
    std::string file;
  } forms[] = {
      {"float WAV, resampled", "sox source.wav -e floating-point -b 32 f.wav",
       "f.wav"},
      {"FLAC", "flac -s -o sound.flac source.wav", "sound.flac"},
      {"Ogg Vorbis", "oggenc -Q -o sound.ogg source.wav", "sound.ogg"},
      {"Ogg Opus", "opusenc --quiet source.wav sound.opus", "sound.opus"},
      {"MP3", "lame --quiet source.wav sound.mp3", "sound.mp3"},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.form);
    ScratchDir dir;
    int status = -1;
    shell(
        "cd '" + dir.path() + "' && " + SOURCE_COMMAND + " && " + form.command,
        &status);
    ASSERT_EQ(status, 0) << "the encoder failed";
    const std::string path = dir / form.file;

    size_t whole = 0;
    std::vector<double> fractions;
    EXPECT_EQ(read_sound_into_bank(
                  path, INT32_MAX,
                  [&](const unsigned char *, size_t count) { whole += count; },
                  [&](double fraction) {
                    fractions.push_back(fraction);
                    return true;
                  }),
              SOUND_READ);
    EXPECT_NEAR(static_cast<double>(whole), 44100, 600);
    ASSERT_GE(fractions.size(), 2u);
    for (const double fraction : fractions) {
      EXPECT_GE(fraction, 0);
      EXPECT_LE(fraction, 1);
    }
    EXPECT_GE(fractions.back(), 0.99);

    // Stopped at the first block: nothing after it reaches the bank.
    size_t handed_on = 0, asked = 0;
    EXPECT_EQ(
        read_sound_into_bank(
            path, INT32_MAX,
            [&](const unsigned char *, size_t count) { handed_on += count; },
            [&](double) {
              asked++;
              return false;
            }),
        SOUND_CANCELLED);
    EXPECT_EQ(asked, 1u);
    EXPECT_LT(handed_on, whole);
  }
}

// An Ogg file's pages are all walked before it is decoded: a long one is
// asked about on the way, at the start of the progress, and stops there.
// At the bank's rate, a decoded block would reach the bank at once.
TEST(SoundReaderProgress, AnOggFileStopsWhileItsPagesAreWalked) {
  ScratchDir dir;
  int status = -1;
  shell(
      "cd '" + dir.path() +
          "' && sox -V1 -n -r 22050 -c 1 -b 16 long.wav synth 60 "
          "sine 200-4000 whitenoise gain -6 && oggenc -Q -o long.ogg long.wav",
      &status);
  ASSERT_EQ(status, 0) << "the encoder failed";
  std::vector<double> fractions;
  size_t handed_on = 0;
  const auto read = [&](size_t stop_at) {
    fractions.clear();
    handed_on = 0;
    return read_sound_into_bank(
        dir / "long.ogg", INT32_MAX,
        [&](const unsigned char *, size_t count) { handed_on += count; },
        [&](double fraction) {
          fractions.push_back(fraction);
          return fractions.size() < stop_at;
        });
  };
  EXPECT_EQ(read(SIZE_MAX), SOUND_READ);
  ASSERT_GE(fractions.size(), 2u);
  for (size_t i = 1; i < fractions.size(); i++)
    ASSERT_GE(fractions[i], fractions[i - 1]) << "at " << i;
  EXPECT_LE(fractions.front(), 0.1);
  EXPECT_GE(fractions.back(), 0.99);
  // Asked every 64 KiB or so, of pages walked or of bank bytes, not after
  // every block of a few thousand bytes.
  EXPECT_LE(fractions.size(), 50u);

  EXPECT_EQ(read(2), SOUND_CANCELLED);
  EXPECT_EQ(fractions.size(), 2u);
  EXPECT_EQ(handed_on, 0u);
}

}  // namespace
