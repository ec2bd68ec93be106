// WAV files in the forms that editors and encoders write but Allegro's own
// reader refuses: each is imported end to end, and the bank must hold the
// signed 8-bit values the file carries, each rounded once to the nearest
// step; and the files no reader takes, each refused with its reason.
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
constexpr int RATE = 22050;  // the bank's: nothing is resampled

enum class Layout {
  PLAIN,       // RIFF, fmt, data
  STREAMED,    // RIFF and data sizes 0xFFFFFFFF, as an encoder on a pipe
  ODD_CHUNK,   // an odd-sized chunk and its pad byte between fmt and data
  TRUNCATED,   // the data chunk ends early, half a frame at the end
  LONG_RIFF,   // a RIFF size past the end of the file, the data chunk whole
  HALF_FRAME,  // the data chunk, whole, ends in half a frame
  RF64,        // RF64 with its ds64 chunk
  TWO_PAIRS,   // a second fmt and data pair after the first, of another form
};

struct Form {
  const char *name;
  uint16_t tag;  // TAG_PCM or TAG_FLOAT
  int bits;      // per sample, as stored
  int channels;
  bool extensible;  // WAVE_FORMAT_EXTENSIBLE, the tag in its GUID
  Layout layout;
  int frames;
  uint32_t channel_mask = 0;  // an extensible file's speaker positions
};

// The test signal in 8-bit units: a frame's value on channel 0; odd
// channels carry half of it, so a mix that drops a channel shows.
const double PATTERN[] = {0, 1, -1, 64, -64, 100, -100, 127, -128, 37, -90};
// Float files hold values between the steps, where half a step rounds up,
// and may go past full scale, by any amount: those values must clip, and a
// value that is no number must be silence.
const double FLOAT_ONLY[] = {0.5,  -0.5, 126.5,     -127.5, 126.49, 200,
                             -300, 129,  -INFINITY, NAN,    1e38,   -1e38};
constexpr int FLOAT_ONLY_COUNT = sizeof FLOAT_ONLY / sizeof(double);

double signal(const Form &form, int frame, int channel) {
  constexpr int pattern_size = sizeof PATTERN / sizeof PATTERN[0];
  double value;
  if (frame < pattern_size)
    value = PATTERN[frame];
  else if (form.tag == TAG_FLOAT && frame < pattern_size + FLOAT_ONLY_COUNT)
    value = FLOAT_ONLY[frame - pattern_size];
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
    // The value in the top byte and every lower bit set: just under one
    // step above the value, so it must round up, where dropping the lower
    // bits would not.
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
        le32(form.channel_mask) +                 // speaker positions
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
    case Layout::LONG_RIFF: {
      const Bytes chunks = fmt + "data" + le32(size) + data + pad;
      return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 5000)) +
             "WAVE" + chunks;
    }
    case Layout::HALF_FRAME: {
      const Bytes half =
          data.substr(0, static_cast<size_t>(form.channels) *
                             static_cast<size_t>(form.bits) / 16);
      const auto held = static_cast<uint32_t>(size + half.size());
      const Bytes chunks = fmt + "data" + le32(held) + data + half +
                           (held % 2 ? Bytes(1, '\0') : Bytes());
      return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
             chunks;
    }
    case Layout::TWO_PAIRS: {
      // 16-bit stereo at 44.1 kHz: read with the first format, or read at
      // all, it would change the sound's values or length.
      const Form other = {"", TAG_PCM, 16, 2, false, Layout::PLAIN, 0};
      const Bytes second = fmt_chunk(other).replace(12, 4, le32(44100)) +
                           "data" + le32(4000) + Bytes(4000, '\x40');
      const Bytes chunks = fmt + "data" + le32(size) + data + pad + second;
      return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
             chunks;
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

// A sample as the file holds it, in 8-bit steps: what encode() stored.
double decoded(const Form &form, double value) {
  if (form.tag == TAG_FLOAT && form.bits == 32)
    return static_cast<float>(value / 128) * 128.0;
  if (form.tag == TAG_FLOAT || form.bits == 8) return value;
  const double step = std::ldexp(1.0, form.bits - 8);
  return value + (step - 1) / step;
}

// Each channel's share of the mix. One, two, or more than eight channels
// are averaged. Three to eight are mixed by where each speaker stands, as
// ffmpeg mixes them down: the centre at 1, front left and right at
// 1/sqrt(2), the LFE left out, any other at 1/2, over the sum of them all.
// The positions are the channel mask's, or without one WAV's usual order.
std::vector<double> channel_shares(const Form &form) {
  if (form.channels <= 2 || form.channels > 8)
    return std::vector<double>(form.channels, 1.0 / form.channels);
  // L, R: front left and right; C: centre; E: LFE; s: a surround.
  static const char *const WAV_ORDER[] = {"LRC",    "LRss",    "LRCss",
                                          "LRCEss", "LRCEsss", "LRCEssss"};
  std::string positions = WAV_ORDER[form.channels - 3];
  if (form.channel_mask != 0) {
    positions.clear();
    for (int bit = 0; bit < 18; bit++)
      if (form.channel_mask >> bit & 1)
        positions += bit < 4 ? "LRCE"[bit] : 's';
  }
  std::vector<double> shares;
  double total = 0;
  for (const char position : positions) {
    shares.push_back(position == 'C'   ? 1
                     : position == 'E' ? 0
                     : position == 's' ? 0.5
                                       : std::sqrt(0.5));
    total += shares.back();
  }
  for (double &share : shares) share /= total;
  return shares;
}

// What the bank should hold for a frame: the channels mixed exactly,
// rounded half up and clamped; no number is silence.
double expected_value(const Form &form, int frame) {
  const std::vector<double> shares = channel_shares(form);
  double sum = 0;
  for (int channel = 0; channel < form.channels; channel++)
    sum += shares[channel] * decoded(form, signal(form, frame, channel));
  if (std::isnan(sum)) return 0;
  return std::clamp(std::floor(sum + 0.5), -128.0, 127.0);
}

const Form FORMS[] = {
    {"extensible PCM 16-bit", TAG_PCM, 16, 1, true, Layout::PLAIN, 11},
    {"extensible PCM 8-bit stereo", TAG_PCM, 8, 2, true, Layout::PLAIN, 11},
    {"extensible PCM 16-bit stereo", TAG_PCM, 16, 2, true, Layout::PLAIN, 11},
    {"PCM 24-bit", TAG_PCM, 24, 1, false, Layout::PLAIN, 11},
    {"PCM 32-bit", TAG_PCM, 32, 1, false, Layout::PLAIN, 11},
    {"extensible PCM 24-bit stereo", TAG_PCM, 24, 2, true, Layout::PLAIN, 11},
    {"PCM 16-bit, three channels", TAG_PCM, 16, 3, false, Layout::PLAIN, 11},
    // 5.1 by its channel mask: the centre counts most, the LFE not at all.
    {"extensible PCM 16-bit, 5.1", TAG_PCM, 16, 6, true, Layout::PLAIN, 11,
     0x3F},
    {"PCM 16-bit, 1,024 channels, the most", TAG_PCM, 16, 1024, false,
     Layout::PLAIN, 11},
    {"float 32-bit", TAG_FLOAT, 32, 1, false, Layout::PLAIN, 23},
    {"float 64-bit", TAG_FLOAT, 64, 1, false, Layout::PLAIN, 23},
    {"extensible float 32-bit stereo", TAG_FLOAT, 32, 2, true, Layout::PLAIN,
     23},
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
    // The data chunk's size is what tells a cut, not the RIFF size.
    {"RIFF size past the end, data chunk whole", TAG_PCM, 16, 1, false,
     Layout::LONG_RIFF, 11},
    // The library's reader would add a frame of one byte and one it never
    // read.
    {"8-bit stereo data ending in half a frame", TAG_PCM, 8, 2, false,
     Layout::HALF_FRAME, 11},
    {"RF64", TAG_PCM, 16, 1, false, Layout::RF64, 11},
    // The first data chunk is the sound, read with the first format, as sox
    // reads it. (Of even size: the library's reader skips no pad byte, and
    // would miss the second pair after an odd one.)
    {"two fmt and data pairs, 8-bit", TAG_PCM, 8, 1, false, Layout::TWO_PAIRS,
     12},
    {"two fmt and data pairs, 24-bit", TAG_PCM, 24, 1, false, Layout::TWO_PAIRS,
     11},
    // Longer than one read block, with no size to trust.
    {"long, data size 0xFFFFFFFF", TAG_PCM, 24, 2, false, Layout::STREAMED,
     100000},
};

// Checks that bank 1 holds one sound of the expected values, each within
// tolerance; reports the first that is not.
void expect_sound(const ScratchDir &dir, const std::vector<double> &expected,
                  double tolerance) {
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
    if (std::fabs(value - expected[i]) > tolerance) {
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
    expect_sound(dir, expected, 0);
  }
}

// Files written by real encoders; sox's own reading of each, taken to the
// bank's rate and signed 8-bit mono without dither, is what the bank must
// hold, give or take the one step where sox rounds a tie the other way.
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
      {"sox 16-bit big-endian (RIFX)",
       "sox -n -r 22050 -b 16 -B sound.wav" + mono},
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
              "sox -V1 -D sound.wav -t raw -r 22050 -e signed -b 8 -c 1 "
              "reference.raw",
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
    expect_sound(dir, expected, 1);
  }
}

// What no reader takes is refused with its reason, in the words scripts
// look for, and nothing is written. Special files are refused before a byte
// is read, so none of them can hold the tool up.
TEST(WavForms, WhatIsNoWavIsRefusedWithItsReason) {
  const Form unknown_encoding = {"", 0x1234, 16, 1, false, Layout::PLAIN, 11};
  const Form too_many_channels = {"",    TAG_PCM,       16, 1025,
                                  false, Layout::PLAIN, 2};
  const Form pcm16 = {"", TAG_PCM, 16, 1, false, Layout::PLAIN, 11};
  const Form truncated = {"", TAG_PCM, 16, 2, false, Layout::TRUNCATED, 11};
  const Form pcm8 = {"", TAG_PCM, 8, 1, false, Layout::PLAIN, 100};
  const Form rf64 = {"", TAG_PCM, 16, 1, false, Layout::RF64, 11};
  const Bytes rf64_file = make_form(rf64);
  const Bytes pcm16_file = make_form(pcm16);
  const Bytes fmt = fmt_chunk(pcm16);
  const Bytes data = pcm16_file.substr(12 + fmt.size());  // its data chunk
  const auto riff = [](const Bytes &chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" +
           chunks;
  };
  const std::string cannot = "Couldn't open sound.wav for input: ";
  const struct {
    const char *name;
    Bytes contents;
    std::string command;  // makes sound.wav instead, when given
    std::string reason;
  } cases[] = {
      {"no file", "", "true",
       "no such file, nor a .flac, .ogg, .oga, .opus, .mp3, .aiff or .aif file "
       "of that name"},
      {"text", "This is not a sound.\n", "", "not a sound file"},
      // Its byte order mark starts like an MPEG audio frame.
      {"UTF-16 text", Bytes("\xff\xfeT\0e\0x\0t\0\n\0", 12), "",
       "not a sound file"},
      {"empty file", "", "", "not a sound file"},
      {"a RIFF file of another kind", riff("").replace(8, 4, "AVI "), "",
       "not a sound file"},
      {"cut off inside the RIFF header", "RIFF\x10\x00", "",
       "damaged, its header cannot be read"},
      // libsndfile knows CAF, but not every encoding that it may hold.
      {"ALAC in CAF",
       Bytes("caff\0\x01\0\0desc\0\0\0\0\0\0\0\x20", 20) +
           Bytes("\x40\xe5\x88\x80\0\0\0\0alac", 12) +  // 44100 Hz
           Bytes("\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\0\x02\0\0\0\0", 20) +
           Bytes("data\0\0\0\0\0\0\0\x04\0\0\0\0", 16),
       "", "its encoding is not supported (ALAC in CAF)"},
      {"WAV of an unknown encoding", make_form(unknown_encoding), "",
       "its encoding is not supported (format tag 0x1234)"},
      {"WAV of 1,025 channels", make_form(too_many_channels), "",
       "it has 1025 channels, more than the 1024 that can be read"},
      // Without its format first, 16-bit data would be taken as 8-bit noise.
      {"WAV without a fmt chunk", riff(data), "",
       "damaged, its header cannot be read"},
      {"WAV with its data before its fmt chunk", riff(data + fmt), "",
       "damaged, its header cannot be read"},
      // Whatever reads it stops short without a word; sox warns.
      {"truncated data chunk", make_form(truncated), "",
       "cut short, its data chunk states 1044 bytes and the file holds 46"},
      // The form that Allegro's reader takes, had it been whole.
      {"8-bit mono WAV cut short", make_form(pcm8).substr(0, 44 + 60), "",
       "cut short, its data chunk states 100 bytes and the file holds 60"},
      // Its data chunk's size is in its ds64 chunk.
      {"RF64 cut short", rf64_file.substr(0, rf64_file.size() - 10), "",
       "cut short, its data chunk states 22 bytes and the file holds 12"},
      // An ID3 tag and no MPEG frame after it.
      {"an ID3 tag, then text",
       Bytes("ID3\x04\0\0\0\0\0\x0a", 10) + Bytes(10, '\0') +
           "This is not a sound.\n",
       "", "not a sound file"},
      {"a header and then zeros, endless empty chunks",
       riff(fmt) + Bytes(1 << 20, '\0'), "",
       "damaged, its header cannot be read"},
      {"a directory", "", "mkdir sound.wav", "not a regular file"},
      {"a FIFO with no writer", "", "mkfifo sound.wav", "not a regular file"},
      {"a link to an endless device", "", "ln -s /dev/zero sound.wav",
       "not a regular file"},
      {"a socket", "",
       "python3 -c \"import socket; "
       "socket.socket(socket.AF_UNIX).bind('sound.wav')\"",
       "not a regular file"},
  };
  for (const auto &test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ScratchDir dir;
    if (test_case.command.empty()) {
      dir.write("sound.wav", test_case.contents);
    } else {
      int status = 0;
      shell("cd " + dir.path() + " && " + test_case.command, &status);
      ASSERT_EQ(status, 0) << "the command failed";
    }
    dir.write("list.txt", "sound\n");
    const auto before = dir.files();
    const RunResult run =
        run_sndbank({"-i", "1", "list.txt"}, dir.path(), with_timeout(10));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, cannot + test_case.reason + "\n");
    EXPECT_EQ(dir.files(), before);
  }
}

// A container is known by its first bytes, whatever the file's name: one
// that a decoder here reads is given to it, and is damaged when it cannot
// read it; any other is named in the refusal.
TEST(WavForms, ContainersAreKnownByTheirFirstBytes) {
  const std::string damaged = "damaged, its header cannot be read";
  const struct {
    Bytes head;
    std::string reason;
  } containers[] = {
      {Bytes("FORM\0\0\0\x20"
             "AIFF",
             12),
       damaged},
      {Bytes("FORM\0\0\0\x20"
             "AIFC",
             12),
       damaged},
      {"riff.\x91\xcf\x11", damaged},  // Wave64
      {"fLaC\0\0\0\x22", damaged},
      {"OggS\0\x02", damaged},
      {".snd\0\0\0\x18", damaged},  // Sun/NeXT AU
      {"caff\0\x01\0\0", damaged},
      // An ID3 tag, as MP3 files start, that runs past the file's end: no
      // sound follows it.
      {"ID3\x04\0\0", "not a sound file"},
      // MPEG audio needs a second frame header where the first frame ends
      // (or the file's end there): a lone header is no sound.
      {"\xff\xfb\x90\x44", "not a sound file"},
      {"MThd\0\0\0\x06", "not a sound file (MIDI)"},
      {"wvpk\x20\0\0\0", "its encoding is not supported (WavPack)"},
      {"\xff\xf1\x50\x80", "its encoding is not supported (AAC)"},  // ADTS
      {Bytes("\0\0\0\x20"
             "ftypM4A ",
             12),
       "its encoding is not supported (MP4)"},
  };
  for (const auto &container : containers) {
    SCOPED_TRACE(hex(container.head));
    ScratchDir dir;
    dir.write("sound.wav", container.head + Bytes(64, '\x01'));
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Couldn't open sound.wav for input: " + container.reason + "\n");
  }
}

}  // namespace
