// WAV files in the forms that editors and encoders write but Allegro's own
// reader refuses: each is imported end to end, and the bank must hold the
// signed 8-bit values the file carries, give or take one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>

#include "test_support.h"

using namespace sndbank_test;

namespace {

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
constexpr int RATE = 44100;  // not the export rate: import keeps no rate

enum class Layout {
  PLAIN,      // RIFF, fmt, data
  STREAMED,   // RIFF and data sizes 0xFFFFFFFF, as an encoder on a pipe
  ODD_CHUNK,  // an odd-sized chunk and its pad byte between fmt and data
  TRUNCATED,  // the data chunk ends early, half a frame at the end
  RF64,       // RF64 with its ds64 chunk
};

struct Form {
  const char *name;
  uint16_t tag;  // TAG_PCM or TAG_FLOAT
  int bits;      // per sample, as stored
  int channels;
  bool extensible;  // WAVE_FORMAT_EXTENSIBLE, the tag in its GUID
  Layout layout;
  int frames;
};

// The test signal in 8-bit units: a frame's value on channel 0; odd
// channels carry half of it, so a mix that drops a channel shows.
const double PATTERN[] = {0, 1, -1, 64, -64, 100, -100, 127, -128, 37, -90};
// Float files may go past full scale: those values must clip, and a value
// that is no number must be silence.
const double BEYOND_FULL_SCALE[] = {200, -300, 129, -INFINITY, NAN};
constexpr int BEYOND_COUNT = sizeof BEYOND_FULL_SCALE / sizeof(double);

double signal(const Form &form, int frame, int channel) {
  constexpr int pattern_size = sizeof PATTERN / sizeof PATTERN[0];
  double value;
  if (frame < pattern_size)
    value = PATTERN[frame];
  else if (form.tag == TAG_FLOAT && frame < pattern_size + BEYOND_COUNT)
    value = BEYOND_FULL_SCALE[frame - pattern_size];
  else
    value = (frame * 7) % 256 - 128;  // a saw through every value
  return channel % 2 ? std::trunc(value / 2) : value;
}

// One sample of the signal as the file stores it.
Bytes encode(const Form &form, double value) {
  Bytes bytes;
  if (form.tag == TAG_FLOAT && form.bits == 32) {
    const float sample = static_cast<float>(value / 128);
    bytes.resize(4);
    std::memcpy(&bytes[0], &sample, 4);
  } else if (form.tag == TAG_FLOAT) {
    const double sample = value / 128;
    bytes.resize(8);
    std::memcpy(&bytes[0], &sample, 8);
  } else if (form.bits == 8) {
    bytes = Bytes(1, static_cast<char>(static_cast<int>(value) + 128));
  } else {
    // The value in the top byte and every lower bit set: a reader that
    // rounds instead of dropping them would be one too high.
    const int low_bits = form.bits - 8;
    const auto sample = static_cast<uint32_t>(static_cast<int64_t>(value) *
                                                  (int64_t{1} << low_bits) +
                                              ((int64_t{1} << low_bits) - 1));
    bytes = le32(sample).substr(0, static_cast<size_t>(form.bits / 8));
  }
  return bytes;
}

Bytes fmt_chunk(const Form &form) {
  const int block_align = form.channels * form.bits / 8;
  Bytes body = le16(form.extensible ? TAG_EXTENSIBLE : form.tag) +
               le16(static_cast<uint16_t>(form.channels)) + le32(RATE) +
               le32(static_cast<uint32_t>(RATE * block_align)) +
               le16(static_cast<uint16_t>(block_align)) +
               le16(static_cast<uint16_t>(form.bits));
  if (form.extensible)
    body +=
        le16(22) +                                // size of what follows
        le16(static_cast<uint16_t>(form.bits)) +  // valid bits
        le32(0) +                                 // no speaker positions
        le16(form.tag) +                          // the GUID of the real format
        Bytes("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  return "fmt " + le32(static_cast<uint32_t>(body.size())) + body;
}

Bytes le64(uint64_t value) {
  return le32(static_cast<uint32_t>(value)) +
         le32(static_cast<uint32_t>(value >> 32));
}

Bytes make_form(const Form &form) {
  Bytes data;
  for (int frame = 0; frame < form.frames; frame++)
    for (int channel = 0; channel < form.channels; channel++)
      data += encode(form, signal(form, frame, channel));
  const auto size = static_cast<uint32_t>(data.size());
  const Bytes pad = size % 2 ? Bytes(1, '\0') : Bytes();
  const Bytes fmt = fmt_chunk(form);
  switch (form.layout) {
    case Layout::PLAIN:
      break;
    case Layout::STREAMED:
      return "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + "data" +
             le32(0xFFFFFFFF) + data;
    case Layout::ODD_CHUNK: {
      // A LIST chunk of 17 bytes, as editors write for an odd-length tag.
      const Bytes list = Bytes("LIST") + le32(17) + "INFO" + "ISFT" + le32(5) +
                         Bytes("edit\0", 5) + Bytes(1, '\0');
      const Bytes chunks = fmt + list + "data" + le32(size) + data + pad;
      return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
             chunks;
    }
    case Layout::TRUNCATED: {
      const size_t half_frame = static_cast<size_t>(form.channels) *
                                static_cast<size_t>(form.bits) / 16;
      const Bytes chunks =
          fmt + "data" + le32(size + 1000) + data + data.substr(0, half_frame);
      return "RIFF" +
             le32(size + 1000 + 4 + 8 + 8 + static_cast<uint32_t>(fmt.size())) +
             "WAVE" + chunks;
    }
    case Layout::RF64: {
      const uint64_t riff_size = 4 + 36 + fmt.size() + 8 + size + pad.size();
      const Bytes ds64 = "ds64" + le32(28) + le64(riff_size) + le64(size) +
                         le64(static_cast<uint64_t>(form.frames)) + le32(0);
      return "RF64" + le32(0xFFFFFFFF) + "WAVE" + ds64 + fmt + "data" +
             le32(0xFFFFFFFF) + data + pad;
    }
  }
  const Bytes chunks = fmt + "data" + le32(size) + data + pad;
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
         chunks;
}

// What the bank should hold for a frame: the channels' average, clipped.
double expected_value(const Form &form, int frame) {
  double sum = 0;
  for (int channel = 0; channel < form.channels; channel++) {
    const double value = signal(form, frame, channel);
    sum += std::isnan(value) ? 0 : std::clamp(value, -128.0, 127.0);
  }
  return sum / form.channels;
}

const Form FORMS[] = {
    {"extensible PCM 16-bit", TAG_PCM, 16, 1, true, Layout::PLAIN, 11},
    {"extensible PCM 8-bit stereo", TAG_PCM, 8, 2, true, Layout::PLAIN, 11},
    {"extensible PCM 16-bit stereo", TAG_PCM, 16, 2, true, Layout::PLAIN, 11},
    {"PCM 24-bit", TAG_PCM, 24, 1, false, Layout::PLAIN, 11},
    {"PCM 32-bit", TAG_PCM, 32, 1, false, Layout::PLAIN, 11},
    {"extensible PCM 24-bit stereo", TAG_PCM, 24, 2, true, Layout::PLAIN, 11},
    {"PCM 16-bit, three channels", TAG_PCM, 16, 3, false, Layout::PLAIN, 11},
    {"float 32-bit", TAG_FLOAT, 32, 1, false, Layout::PLAIN, 16},
    {"float 64-bit", TAG_FLOAT, 64, 1, false, Layout::PLAIN, 16},
    {"extensible float 32-bit stereo", TAG_FLOAT, 32, 2, true, Layout::PLAIN,
     16},
    {"data size 0xFFFFFFFF, 8-bit", TAG_PCM, 8, 1, false, Layout::STREAMED, 11},
    // Allegro's reader makes an empty sample of this one.
    {"data size 0xFFFFFFFF, 16-bit stereo", TAG_PCM, 16, 2, false,
     Layout::STREAMED, 11},
    // Allegro's reader makes an empty sample of this one too, then asks to
    // read -1 bytes into it.
    {"data size 0xFFFFFFFF, 8-bit stereo", TAG_PCM, 8, 2, false,
     Layout::STREAMED, 11},
    {"odd-sized chunk and pad byte before the data", TAG_PCM, 16, 1, false,
     Layout::ODD_CHUNK, 11},
    {"truncated data chunk", TAG_PCM, 16, 2, false, Layout::TRUNCATED, 11},
    {"RF64", TAG_PCM, 16, 1, false, Layout::RF64, 11},
    // Longer than one read block, with no size to trust.
    {"long, data size 0xFFFFFFFF", TAG_PCM, 24, 2, false, Layout::STREAMED,
     100000},
};

// Imports sound.wav, the one name of a list, into bank 1.
RunResult import_sound(const ScratchDir &dir) {
  dir.write("list.txt", "sound\n");
  return run_sndbank({"-i", "1", "list.txt"}, dir.path());
}

// Checks that bank 1 holds one sound of the expected values, each within
// one; reports the first that is not.
void expect_sound(const ScratchDir &dir, const std::vector<double> &expected) {
  const Bytes bank = dir.read("SOUND1.SND");
  ASSERT_GE(bank.size(), 18u) << hex(bank);
  EXPECT_EQ(hex(bank.substr(0, 2)), hex(le16(1))) << "entry count";
  EXPECT_EQ(hex(bank.substr(14, 4)),
            hex(le32(static_cast<uint32_t>(expected.size()))))
      << "entry length";
  const Bytes data = bank.substr(18);
  ASSERT_EQ(data.size(), expected.size()) << "bank data size";
  for (size_t i = 0; i < data.size(); i++) {
    const int value = static_cast<signed char>(data[i]);
    if (std::fabs(value - expected[i]) > 1) {
      ADD_FAILURE() << "sample " << i << ": expected " << std::setprecision(3)
                    << expected[i] << ", got " << value;
      return;
    }
  }
}

TEST(WavForms, EveryFormImportsWithItsValues) {
  for (const Form &form : FORMS) {
    SCOPED_TRACE(form.name);
    ScratchDir dir;
    dir.write("sound.wav", make_form(form));
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.out, "");
    if (run.status != 0) {
      ADD_FAILURE() << "status " << run.status;
      continue;
    }
    std::vector<double> expected;
    for (int frame = 0; frame < form.frames; frame++)
      expected.push_back(expected_value(form, frame));
    expect_sound(dir, expected);
  }
}

// Files written by real encoders; sox's own reading of each, reduced to
// signed 8-bit mono, is what the bank must hold.
TEST(WavForms, EncoderFilesImportAsSoxReadsThem) {
  const std::string mono = " synth 0.3 sine 100-5000";
  const std::string stereo = " synth 0.3 sine 100-5000 sine 300-60";
  const struct {
    const char *name;
    std::string command;  // writes sound.wav
  } encoders[] = {
      {"sox 24-bit", "sox -n -r 22050 -b 24 sound.wav" + mono},
      {"sox float 32-bit stereo",
       "sox -n -r 48000 -e floating-point -b 32 sound.wav" + stereo},
      {"sox u-law", "sox -n -r 8000 -e u-law sound.wav" + mono},
      {"sox 16-bit stereo through a pipe",
       "sox -V1 -n -r 22050 -b 16 -t wav -" + stereo + " | cat > sound.wav"},
      {"espeak-ng through a pipe",
       "espeak-ng --stdout 'sound bank' | cat > sound.wav"},
  };
  for (const auto &encoder : encoders) {
    SCOPED_TRACE(encoder.name);
    ScratchDir dir;
    int status = 0;
    shell("cd " + dir.path() + " && " + encoder.command + " && " +
              "sox -V1 -D sound.wav -t raw -e signed -b 8 -c 1 reference.raw",
          &status);
    ASSERT_EQ(status, 0) << "the encoder or sox failed";
    const RunResult run = import_sound(dir);
    if (run.status != 0) {
      ADD_FAILURE() << "status " << run.status << ": " << run.out;
      continue;
    }
    std::vector<double> expected;
    for (const char byte : dir.read("reference.raw"))
      expected.push_back(static_cast<signed char>(byte));
    expect_sound(dir, expected);
  }
}

// Neither reader takes these; libsndfile would read the other containers,
// but a file named .wav must be a WAV file.
TEST(WavForms, WhatIsNoWavIsRefusedAndNothingWritten) {
  const Form unknown_encoding = {"", 0x1234, 16, 1, false, Layout::PLAIN, 11};
  const Form pcm16 = {"", TAG_PCM, 16, 1, false, Layout::PLAIN, 11};
  const Bytes pcm16_file = make_form(pcm16);
  const Bytes fmt = fmt_chunk(pcm16);
  const Bytes data = pcm16_file.substr(12 + fmt.size());  // its data chunk
  const auto riff = [](const Bytes &chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
           chunks;
  };
  const struct {
    const char *name;
    Bytes contents;
    std::string command;  // writes sound.wav instead, when given
  } cases[] = {
      {"text", "This is not a sound.\n", ""},
      {"empty file", "", ""},
      {"WAV of an unknown encoding", make_form(unknown_encoding), ""},
      // Without its format first, 16-bit data would be taken as 8-bit noise.
      {"WAV without a fmt chunk", riff(data), ""},
      {"WAV with its data before its fmt chunk", riff(data + fmt), ""},
      {"AIFF", "", "sox -n -r 22050 -t aiff sound.wav synth 0.1 sine 300"},
      {"FLAC", "", "sox -n -r 22050 -t flac sound.wav synth 0.1 sine 300"},
      {"Sony Wave64", "",
       "sox -n -r 22050 -t w64 sound.wav synth 0.1 sine 300"},
  };
  for (const auto &test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ScratchDir dir;
    if (test_case.command.empty()) {
      dir.write("sound.wav", test_case.contents);
    } else {
      int status = 0;
      shell("cd " + dir.path() + " && " + test_case.command, &status);
      ASSERT_EQ(status, 0) << "sox failed";
    }
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Couldn't open sound.wav for input\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"list.txt", "sound.wav"}));
  }
}

}  // namespace
