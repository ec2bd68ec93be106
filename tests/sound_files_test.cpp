// Sound files as users find them: FLAC, Ogg Vorbis, Opus, MP3, AIFF and the
// rest, made by Debian's own encoders from one source sound. Each imports as
// that source does, whatever its name says; a list line finds its file by
// the extensions looked for in turn.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// Half a second of 44.1 kHz stereo: a sweep on one channel and a tone on the
// other, so that the sound is resampled and mixed.
const char SOURCE_COMMAND[] =
    "sox -V1 -n -r 44100 -c 2 -b 16 source.wav synth 0.5 sine 200-4000 "
    "sine 440 gain -3";
constexpr size_t SOURCE_LENGTH = 11025;  // bank bytes: 0.5 s at 22050 Hz

TEST(SoundFiles, EveryFormImportsAsItsSourceDoes) {
  ScratchDir source;
  int status = -1;
  shell("cd '" + source.path() + "' && " + SOURCE_COMMAND, &status);
  ASSERT_EQ(status, 0) << "sox failed";
  source.write("list.txt", "source\n");
  const RunResult imported =
      run_sndbank({"-i", "1", "list.txt"}, source.path());
  ASSERT_EQ(imported.status, 0) << imported.out;
  const Bytes reference = only_sound(source);
  ASSERT_EQ(reference.size(), SOURCE_LENGTH);

  const struct {
    const char *form;
    std::string command;  // makes the sound file from source.wav
    std::string file;
    bool lossless;
    size_t length_tolerance;  // in bank bytes
  } forms[] = {
      {"FLAC", "flac -s -o sound.flac source.wav", "sound.flac", true, 0},
      // Encoded from a stream of unknown length, which FLAC then leaves out.
      {"FLAC without its length",
       "sox source.wav -t raw - | flac -s --force-raw-format --endian=little "
       "--sign=signed --channels=2 --bps=16 --sample-rate=44100 -o sound.flac "
       "-",
       "sound.flac", true, 0},
      {"AIFF", "sox source.wav sound.aiff", "sound.aiff", true, 0},
      {"AIFF, as .aif", "sox source.wav -t aiff sound.aif", "sound.aif", true,
       0},
      // Content decides, not the name: forms that have no extension of
      // their own in the lookup, and an MP3 renamed.
      {"Wave64 named .wav", "sox source.wav -t w64 sound.wav", "sound.wav",
       true, 0},
      {"CAF named .wav", "sox source.wav -t caf sound.wav", "sound.wav", true,
       0},
      {"Sun/NeXT AU named .wav", "sox source.wav -t au sound.wav", "sound.wav",
       true, 0},
      {"Ogg Vorbis", "oggenc -Q -o sound.ogg source.wav", "sound.ogg", false,
       0},
      // Opus decodes at 48 kHz, after its pre-skip.
      {"Ogg Opus", "opusenc --quiet source.wav sound.opus", "sound.opus", false,
       0},
      // The LAME header tells the encoder's delay and padding: within 1 ms.
      {"MP3", "lame --quiet source.wav sound.mp3", "sound.mp3", false, 22},
      {"MP3 named .wav", "lame --quiet source.wav sound.wav", "sound.wav",
       false, 22},
      // Without it, within one MP3 frame (1152 samples at 44.1 kHz).
      {"MP3 without a LAME header", "lame --quiet -t source.wav sound.mp3",
       "sound.mp3", false, 576},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.form);
    ScratchDir dir;
    dir.write("source.wav", source.read("source.wav"));
    shell("cd '" + dir.path() + "' && " + form.command + " && rm source.wav",
          &status);
    ASSERT_EQ(status, 0) << "the encoder failed";
    ASSERT_TRUE(dir.exists(form.file));
    const RunResult run = import_sound(dir);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const Bytes sound = only_sound(dir);
    if (form.lossless) {
      EXPECT_EQ(first_difference(reference, sound), "");
      continue;
    }
    EXPECT_LE(std::abs(static_cast<long>(sound.size()) -
                       static_cast<long>(SOURCE_LENGTH)),
              static_cast<long>(form.length_tolerance))
        << sound.size() << " bank bytes";
    EXPECT_GE(snr_db(reference, sound), 20) << "dB";
  }
}

// A line finds the first of NAME.wav, .flac, .ogg, .opus, .mp3, .aiff and
// .aif that exists; where there are several, a notice says which is used.
TEST(SoundFiles, ALineFindsItsFileByTheExtensionsInTurn) {
  const Bytes one = make_wav(8, 1, 22050, "\x81");
  const Bytes two = make_wav(8, 1, 22050, "\x82");
  const Bytes three = make_wav(8, 1, 22050, "\x83");
  const std::string missing =
      "Couldn't open boom.wav for input: no such file, nor a .flac, .ogg, "
      ".opus, .mp3, .aiff or .aif file of that name\n";
  const struct {
    const char *label;
    Files files;  // each a WAV file, whatever its name: content decides
    std::string list;
    int status;
    std::string out;
    Bytes data;  // of the one sound, when it imports
  } cases[] = {
      {"only .aif", {{"boom.aif", one}}, "boom\n", 0, "", "\x01"},
      {".flac before .mp3",
       {{"boom.mp3", one}, {"boom.flac", two}},
       "boom\n",
       0,
       "Line 1 of list.txt: boom.flac is imported, not boom.mp3\n",
       "\x02"},
      {".wav first, as export writes it",
       {{"boom.ogg", one}, {"boom.wav", two}, {"boom.aiff", three}},
       "boom\n",
       0,
       "Line 1 of list.txt: boom.wav is imported, not boom.ogg or boom.aiff\n",
       "\x02"},
      {"none of them", {{"boom.m4a", one}}, "boom\n", 1, missing, ""},
      // The file system matches the extension: exactly on Linux.
      {"an extension in another case",
       {{"boom.FLAC", one}},
       "boom\n",
       1,
       missing,
       ""},
      {"a line that names its extension",
       {{"boom.mp3", one}},
       "boom.mp3\n",
       1,
       "Couldn't open boom.mp3.wav for input: no such file (the list names "
       "each sound without its extension)\n",
       ""},
      {"a line that ends in a space",
       {{"boom.wav", one}},
       "boom \n",
       1,
       "Couldn't open boom .wav for input: no such file, nor a .flac, .ogg, "
       ".opus, .mp3, .aiff or .aif file of that name (line 1 of list.txt ends "
       "in a space)\n",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    put_files(dir.path(), with(c.files, {{"list.txt", c.list}}));
    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(hex(only_sound(dir)), hex(c.data));
    } else {
      EXPECT_FALSE(dir.exists("SOUND1.SND"));
    }
  }
}

// Damage inside the encoded data is found by the decoder.
// A damaged or cut-short file is refused, not imported shorter than it was:
// the decoders stop where the data go wrong, but do not always say so.
TEST(SoundFiles, DamagedAndCutShortFilesAreRefused) {
  ScratchDir source;
  int status = -1;
  shell("cd '" + source.path() + "' && " + SOURCE_COMMAND +
            " && flac -s -o sound.flac source.wav"
            " && oggenc -Q -o sound.ogg source.wav"
            " && opusenc --quiet source.wav sound.opus",
        &status);
  ASSERT_EQ(status, 0) << "an encoder failed";
  const auto flip = [](Bytes bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  const auto cut = [](const Bytes &bytes, size_t size) {
    return bytes.substr(0, size);
  };
  const Bytes flac = source.read("sound.flac"), ogg = source.read("sound.ogg"),
              opus = source.read("sound.opus");
  // Where the first frame starts, after the metadata: at its sync code.
  const size_t first_frame = flac.find(std::string("\xff\xf8", 2), 4);
  ASSERT_NE(first_frame, std::string::npos);
  const struct {
    const char *label;
    std::string file;
    Bytes bytes;
    const char *reason = "its sound data cannot be decoded";
  } cases[] = {
      {"FLAC with 200 bytes changed", "sound.flac",
       [&] {
         Bytes changed = flac;
         for (size_t i = flac.size() / 2; i < flac.size() / 2 + 200; i++)
           changed[i] = static_cast<char>(changed[i] ^ 0x5A);
         return changed;
       }()},
      {"FLAC with one bit changed in its first frame", "sound.flac",
       flip(flac, first_frame + 100)},
      {"FLAC cut after its headers", "sound.flac", cut(flac, first_frame)},
      {"FLAC cut by a byte", "sound.flac", cut(flac, flac.size() - 1)},
      {"Ogg Vorbis cut by a byte", "sound.ogg", cut(ogg, ogg.size() - 1)},
      // libsndfile looks for the last page as it opens an Opus file.
      {"Ogg Opus cut by a byte", "sound.opus", cut(opus, opus.size() - 1),
       "its header cannot be read"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write(c.file, c.bytes);
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Couldn't open " + c.file + " for input: damaged, " +
                           c.reason + "\n");
    EXPECT_FALSE(dir.exists("SOUND1.SND"));
  }
}

}  // namespace
