// Sound files as users find them: FLAC, Ogg Vorbis, Opus, MP3, AIFF and the
// rest, made by Debian's own encoders from one source sound. Each imports as
// that source does, whatever its name says; a list line finds its file by
// the extensions looked for in turn.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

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

// A command that puts an ID3 tag, with a title, before file, as taggers do
// to files of any form.
std::string id3_tag_before(const std::string &file) {
  return "{ printf 'ID3\\004\\000\\000\\000\\000\\000\\020TIT2\\000\\000"
         "\\000\\006\\000\\000\\003title'; cat " +
         file + "; } > tagged && mv tagged " + file;
}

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

  // The lossy forms are compared with the source, or where a reference
  // decoder says otherwise, with what it decodes (reference.wav).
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
      // libsndfile reads no FLAC of 32 bits; flac -d does.
      {"32-bit FLAC",
       "sox source.wav -b 32 wide.wav && flac -s -o sound.flac wide.wav && "
       "rm wide.wav",
       "sound.flac", true, 0},
      // As .oga files hold it; read by libFLAC itself.
      {"Ogg FLAC", "flac -s --ogg -o sound.ogg source.wav", "sound.ogg", true,
       0},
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
      // The LAME header after the one tag, and the other tag past the
      // length that it states.
      {"MP3 with ID3 tags before and after it",
       "lame --quiet --add-id3v2 --tt title source.wav sound.mp3", "sound.mp3",
       false, 22},
      // Without it, only the decoder's own delay is known, and left out, as
      // LAME's own decoder does.
      {"MP3 without a LAME header",
       "lame --quiet -t source.wav sound.mp3 && "
       "lame --quiet --decode sound.mp3 reference.wav",
       "sound.mp3", false, 0},
      // The second of a gapless pair starts with the first's last music,
      // which the encoder's delay held back.
      {"the second MP3 of a --nogap pair",
       "sox source.wav first.wav trim 0 0.3 && "
       "sox source.wav sound.wav trim 0.3 && "
       "lame --quiet --nogap first.wav sound.wav && rm first.* sound.wav && "
       "lame --quiet --decode sound.mp3 reference.wav",
       "sound.mp3", false, 0},
      // The count is passed over; the LAME header still tells the delay
      // and padding.
      {"MP3 whose Xing header claims 0xFFFFFFFF frames",
       "lame --quiet source.wav sound.mp3 && python3 -c \"import sys; "
       "b = bytearray(open('sound.mp3', 'rb').read()); i = b.find(b'Info'); "
       "b[i + 8:i + 12] = b'\\xff' * 4; open('sound.mp3', 'wb').write(b)\"",
       "sound.mp3", false, 22},
      // Layer II leaves out its decoder's delay too, and keeps the padding
      // of its last frame, which no header tells.
      {"MPEG layer II named .mp3", "sox source.wav -t mp2 sound.mp3",
       "sound.mp3", false, 576},
      // Read past the tag, as what follows it.
      {"WAV after an ID3 tag",
       "cp source.wav sound.wav && " + id3_tag_before("sound.wav"), "sound.wav",
       true, 0},
      {"AIFF after an ID3 tag",
       "sox source.wav sound.aiff && " + id3_tag_before("sound.aiff"),
       "sound.aiff", true, 0},
      {"FLAC after an ID3 tag",
       "flac -s -o sound.flac source.wav && " + id3_tag_before("sound.flac"),
       "sound.flac", true, 0},
      {"Ogg Vorbis after an ID3 tag",
       "oggenc -Q -o sound.ogg source.wav && " + id3_tag_before("sound.ogg"),
       "sound.ogg", false, 0},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.form);
    ScratchDir dir;
    dir.write("source.wav", source.read("source.wav"));
    shell("cd '" + dir.path() + "' && " + form.command + " && rm -f source.wav",
          &status);
    ASSERT_EQ(status, 0) << "the encoder failed";
    ASSERT_TRUE(dir.exists(form.file));
    Bytes expected = reference;
    if (dir.exists("reference.wav")) {
      shell("cd '" + dir.path() +
                "' && sox -V1 reference.wav -D -r 22050 -c 1 -b 8 -e signed "
                "-t raw reference.raw && rm reference.wav",
            &status);
      ASSERT_EQ(status, 0) << "sox failed";
      expected = dir.read("reference.raw");
    }
    const RunResult run = import_sound(dir);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const Bytes sound = only_sound(dir);
    if (form.lossless) {
      EXPECT_EQ(first_difference(reference, sound), "");
      continue;
    }
    EXPECT_LE(std::abs(static_cast<long>(sound.size()) -
                       static_cast<long>(expected.size())),
              static_cast<long>(form.length_tolerance) + 1)
        << sound.size() << " bank bytes, not " << expected.size();
    EXPECT_GE(snr_db(expected, sound), 20) << "dB";
  }
}

// A line finds the first of NAME.wav, .flac, .ogg, .oga, .opus, .mp3, .aiff and
// .aif that exists; where there are several, a notice says which is used.
TEST(SoundFiles, ALineFindsItsFileByTheExtensionsInTurn) {
  const Bytes one = make_wav(8, 1, 22050, "\x81");
  const Bytes two = make_wav(8, 1, 22050, "\x82");
  const Bytes three = make_wav(8, 1, 22050, "\x83");
  const std::string missing =
      "Couldn't open boom.wav for input: no such file, nor a .flac, .ogg, "
      ".oga, .opus, .mp3, .aiff or .aif file of that name\n";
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
      // .oga is Ogg audio as some tools name it.
      {"only .oga", {{"boom.oga", one}}, "boom\n", 0, "", "\x01"},
      {".ogg before .oga, before .opus",
       {{"boom.opus", one}, {"boom.oga", two}, {"boom.ogg", three}},
       "boom\n",
       0,
       "Line 1 of list.txt: boom.ogg is imported, not boom.oga or boom.opus\n",
       "\x03"},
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
       ".oga, .opus, .mp3, .aiff or .aif file of that name (line 1 of "
       "list.txt ends in a space)\n",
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
// the decoders stop where the data go wrong, but do not always say so. Where
// a header states the length, the message gives it and what the file holds.
TEST(SoundFiles, DamagedAndCutShortFilesAreRefused) {
  ScratchDir source;
  int status = -1;
  shell("cd '" + source.path() + "' && " + SOURCE_COMMAND +
            " && flac -s -o sound.flac source.wav"
            " && oggenc -Q -o sound.ogg source.wav"
            " && opusenc --quiet source.wav sound.opus"
            " && lame --quiet source.wav sound.mp3",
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
              opus = source.read("sound.opus"), mp3 = source.read("sound.mp3");
  // Where the first frame starts, after the metadata: at its sync code.
  const size_t first_frame = flac.find(std::string("\xff\xf8", 2), 4);
  ASSERT_NE(first_frame, std::string::npos);
  // STREAMINFO, after "fLaC" and its block header, states the rate in its
  // 20 bits from byte 10: 44100 Hz, as the frames do, made 48000.
  Bytes other_rate = flac;
  other_rate[18] = '\x0b';
  other_rate[19] = '\xb8';
  other_rate[20] = static_cast<char>(other_rate[20] & 0x0F);
  // LAME's Info header, after the first frame's header and side
  // information: its flags, the frames after it, then the file's bytes.
  const size_t info = mp3.find("Info");
  ASSERT_NE(info, std::string::npos);
  const auto big32 = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; i++)
      value = value << 8 | static_cast<unsigned char>(mp3[at + i]);
    return value;
  };
  const uint32_t mp3_frames = big32(info + 8);
  ASSERT_EQ(big32(info + 12), mp3.size());
  Bytes more_frames = mp3;
  for (size_t i = 0; i < 4; i++)
    more_frames[info + 8 + i] =
        static_cast<char>((mp3_frames + 5) >> (24 - 8 * i));
  const auto cut_short = [](size_t stated, const char *unit, size_t held) {
    return "cut short, its header states " + std::to_string(stated) + " " +
           unit + " and the file holds " + std::to_string(held);
  };
  const struct {
    const char *label;
    std::string file;
    Bytes bytes;
    std::string reason = "damaged, its sound data cannot be decoded";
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
      {"Ogg Opus cut by a byte", "sound.opus", cut(opus, opus.size() - 1)},
      // flac -t refuses it; read at either rate, it plays at a wrong speed.
      {"FLAC whose header states another rate than its frames", "sound.flac",
       other_rate,
       "damaged, its header states 48000 Hz and its frames 44100 Hz"},
      {"MP3 cut short of its LAME header's length", "sound.mp3",
       cut(mp3, mp3.size() / 2),
       cut_short(mp3.size(), "bytes", mp3.size() / 2)},
      {"MP3 whose LAME header states 5 frames more", "sound.mp3", more_frames,
       cut_short(mp3_frames + 5, "frames", mp3_frames)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write(c.file, c.bytes);
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Couldn't open " + c.file + " for input: " + c.reason + "\n");
    EXPECT_FALSE(dir.exists("SOUND1.SND"));
  }
}

}  // namespace

namespace {

// An Ogg file's pages: where each starts, and its size.
struct Page {
  size_t offset, size;
};

std::vector<Page> ogg_pages(const Bytes &file) {
  std::vector<Page> pages;
  for (size_t at = 0; at + 27 <= file.size();) {
    const auto segments = static_cast<unsigned char>(file[at + 26]);
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; i++)
      size += static_cast<unsigned char>(file[at + 27 + i]);
    pages.push_back({at, size});
    at += size;
  }
  return pages;
}

// Sets the checksum of the page at page.offset of file anew.
void set_checksum(Bytes &file, const Page &page) {
  auto *header = reinterpret_cast<unsigned char *>(&file[page.offset]);
  const int header_size = 27 + header[26];
  ogg_page checked = {header, header_size, header + header_size,
                      static_cast<long>(page.size - header_size)};
  ogg_page_checksum_set(&checked);
}

// The file with its last page's granule position set, its checksum made
// anew, as an encoder that got the length wrong would write it.
Bytes with_last_granule(Bytes file, int64_t granule) {
  const Page last = ogg_pages(file).back();
  for (int i = 0; i < 8; i++)
    file[last.offset + 6 + i] = static_cast<char>(granule >> (8 * i));
  set_checksum(file, last);
  return file;
}

// The file without its page at index, and the pages after it numbered anew
// so that no sequence number is missing: pages lost in a capture, or a
// stream cut and spliced by a tool that renumbers.
Bytes without_page(const Bytes &file, size_t index) {
  const std::vector<Page> pages = ogg_pages(file);
  const Page lost = pages[index];
  Bytes rest =
      file.substr(0, lost.offset) + file.substr(lost.offset + lost.size);
  for (size_t i = index + 1; i < pages.size(); i++) {
    const Page moved = {pages[i].offset - lost.size, pages[i].size};
    for (int b = 0; b < 4; b++)
      rest[moved.offset + 18 + b] = static_cast<char>((i - 1) >> (8 * b));
    set_checksum(rest, moved);
  }
  return rest;
}

int64_t last_granule(const Bytes &file) {
  const Page last = ogg_pages(file).back();
  int64_t granule = 0;
  for (int i = 7; i >= 0; i--)
    granule =
        granule << 8 | static_cast<unsigned char>(file[last.offset + 6 + i]);
  return granule;
}

// Ogg files as encoders write them, then cut, damaged, chained or with a
// wrong length: each imports whole, as oggdec and opusdec decode it, or is
// refused as damaged; none comes in shorter with status 0.
TEST(SoundFiles, OggFilesImportWholeOrAreRefused) {
  ScratchDir source;
  int status = -1;
  // Three seconds, so that the sound spans several pages; and a second
  // sound of other parameters, for chains.
  shell("cd '" + source.path() +
            "' && sox -V1 -n -r 44100 -c 2 -b 16 one.wav synth 3 "
            "sine 200-4000 sine 440 gain -3"
            " && sox -V1 -n -r 22050 -c 1 -b 16 two.wav synth 2 sine 300 "
            "gain -3"
            " && oggenc -Q -s 1 -o one.ogg one.wav"
            " && oggenc -Q -s 2 -o again.ogg one.wav"
            " && oggenc -Q -s 3 -o two.ogg two.wav"
            " && opusenc --quiet --serial 4 one.wav one.opus"
            " && opusenc --quiet --serial 5 two.wav two.opus"
            // Many pages, so that one can be lost amid the sound.
            " && oggenc -Q -q 10 -s 6 -o many.ogg one.wav"
            " && opusenc --quiet --max-delay 100 --serial 7 one.wav many.opus",
        &status);
  ASSERT_EQ(status, 0) << "an encoder failed";
  // What the WAV sources import as, one after another.
  const auto bank_of = [&](const std::vector<std::string> &wavs) {
    ScratchDir dir;
    std::string list;
    for (const std::string &wav : wavs) {
      dir.write(wav + ".wav", source.read(wav + ".wav"));
      list += wav + "\n";
    }
    dir.write("list.txt", list);
    EXPECT_EQ(run_sndbank({"-i", "1", "list.txt"}, dir.path()).status, 0);
    const Bytes bank = dir.read("SOUND1.SND");
    return bank.substr(2 + 16 * wavs.size());
  };
  const Bytes one = bank_of({"one"}), one_one = bank_of({"one", "one"}),
              one_two = bank_of({"one", "two"});
  const Bytes vorbis = source.read("one.ogg"), opus = source.read("one.opus");
  const auto cut_to_pages = [](const Bytes &file, size_t pages) {
    const Page last = ogg_pages(file)[pages - 1];
    return file.substr(0, last.offset + last.size);
  };
  // A byte zeroed amid the first page of sound, after the two of headers
  // (the first there that is not zero already).
  const auto zeroed = [](Bytes file) {
    const Page page = ogg_pages(file)[2];
    size_t at = page.offset + page.size / 2;
    while (file[at] == '\0') at++;
    file[at] = '\0';
    return file;
  };
  const size_t vorbis_pages = ogg_pages(vorbis).size(),
               opus_pages = ogg_pages(opus).size();
  ASSERT_GE(vorbis_pages, 4u);
  ASSERT_GE(opus_pages, 4u);
  const Bytes many_vorbis = source.read("many.ogg"),
              many_opus = source.read("many.opus");
  ASSERT_GE(ogg_pages(many_vorbis).size(), 10u);
  ASSERT_GE(ogg_pages(many_opus).size(), 10u);
  const std::string damaged =
      "Couldn't open sound.ogg for input: damaged, its sound data cannot be "
      "decoded\n";
  const struct {
    const char *label;
    Bytes file;
    Bytes expected;    // the bank data; empty where it is refused
    size_t tolerance;  // in bank bytes
  } cases[] = {
      {"Vorbis cut at a page boundary", cut_to_pages(vorbis, vorbis_pages - 1),
       "", 0},
      {"Opus cut at a page boundary", cut_to_pages(opus, opus_pages - 1), "",
       0},
      {"Vorbis with a byte zeroed in its first page of sound", zeroed(vorbis),
       "", 0},
      {"Opus with a byte zeroed in its first page of sound", zeroed(opus), "",
       0},
      // oggdec and opusdec decode what is left as if it were whole.
      {"Vorbis with a page of sound lost", without_page(many_vorbis, 5), "", 0},
      {"Opus with a page of sound lost", without_page(many_opus, 5), "", 0},
      {"two Vorbis links of the same parameters",
       vorbis + source.read("again.ogg"), one_one, 2},
      {"two Vorbis links of different rates and channels",
       vorbis + source.read("two.ogg"), one_two, 2},
      {"two Opus links of different channels", opus + source.read("two.opus"),
       one_two, 2},
      // oggdec decodes all of it but the end of the last block.
      {"Vorbis whose last granule is 0", with_last_granule(vorbis, 0), one,
       1024},
      {"Vorbis whose last granule is 10 samples too far",
       with_last_granule(vorbis, last_granule(vorbis) + 10), one, 6},
      {"Opus whose last granule is 10 samples too far",
       with_last_granule(opus, last_granule(opus) + 10), one, 6},
      // Past any length a bank could hold: the last packets whole, as oggdec
      // and opusdec decode them (Opus's last packet is 20 ms).
      {"Vorbis whose last granule is 2^62",
       with_last_granule(vorbis, 1LL << 62), one, 50},
      {"Opus whose last granule is 2^62", with_last_granule(opus, 1LL << 62),
       one, 330},
      // opusdec refuses it too: the granule lies before the stream began.
      {"Opus whose last granule is 0", with_last_granule(opus, 0), "", 0},
      // A tag after the last page, as some taggers append, is left alone.
      {"Vorbis and a tag after its last page", vorbis + "TAG" + Bytes(125, ' '),
       one, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound.ogg", c.file);
    const RunResult run = import_sound(dir);
    if (c.expected.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, damaged);
      EXPECT_FALSE(dir.exists("SOUND1.SND"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes sound = only_sound(dir);
    EXPECT_LE(std::abs(static_cast<long>(sound.size()) -
                       static_cast<long>(c.expected.size())),
              static_cast<long>(c.tolerance))
        << sound.size() << " bank bytes, not " << c.expected.size();
    EXPECT_GE(snr_db(c.expected, sound), 20) << "dB";
  }
}

// A recording cut in two and chained, as a stream capture or a cutting tool
// leaves it, is one sound: its links at one rate go through one resampler,
// which a new one at the cut would meet with a click.
TEST(SoundFiles, LinksAtOneRateAreResampledAsOneSound) {
  ScratchDir source;
  int status = -1;
  shell("cd '" + source.path() +
            "' && sox -V1 -n -r 44100 -c 1 -b 16 sound.wav synth 1 sine 440"
            " && sox -V1 sound.wav head.wav trim 0 0.5"
            " && sox -V1 sound.wav tail.wav trim 0.5"
            " && flac -s --ogg --serial-number=1 -o head.oga head.wav"
            " && flac -s --ogg --serial-number=2 -o tail.oga tail.wav",
        &status);
  ASSERT_EQ(status, 0) << "an encoder failed";
  ASSERT_EQ(import_sound(source).status, 0);
  const Bytes whole = only_sound(source);
  ScratchDir dir;
  dir.write("sound.ogg", source.read("head.oga") + source.read("tail.oga"));
  ASSERT_EQ(import_sound(dir).status, 0);
  EXPECT_EQ(hex(only_sound(dir)), hex(whole));
}

// The file with a byte of its page at index changed; its checksum then
// fails.
Bytes with_page_damaged(Bytes file, size_t index) {
  const Page page = ogg_pages(file)[index];
  file[page.offset + page.size - page.size / 3] ^= 0x55;
  return file;
}

// Damage in the pages that hold a stream's header packets (the first two or
// more) is its header's; after them, its sound data's.
TEST(SoundFiles, DamageInOggHeaderPagesIsTheHeaders) {
  ScratchDir source;
  int status = -1;
  shell("cd '" + source.path() +
            "' && sox -V1 -n -r 44100 -c 2 -b 16 one.wav synth 1 sine 440"
            " && oggenc -Q -o vorbis.ogg one.wav"
            " && opusenc --quiet one.wav opus.ogg"
            " && flac -s --ogg -o flac.ogg one.wav",
        &status);
  ASSERT_EQ(status, 0) << "an encoder failed";
  const std::string header = "damaged, its header cannot be read",
                    data = "damaged, its sound data cannot be decoded";
  for (const char *codec : {"vorbis", "opus", "flac"}) {
    const Bytes file = source.read(std::string(codec) + ".ogg");
    // Header pages end no packet with a granule position past 0.
    const std::vector<Page> pages = ogg_pages(file);
    size_t first_sound = 0;
    while (first_sound < pages.size() &&
           file.substr(pages[first_sound].offset + 6, 8) == Bytes(8, '\0'))
      first_sound++;
    ASSERT_LT(first_sound, pages.size()) << codec;
    const struct {
      size_t page;
      const std::string &reason;
    } cases[] = {{0, header}, {1, header}, {first_sound, data}};
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(codec) + ", page " + std::to_string(c.page));
      ScratchDir dir;
      dir.write("sound.ogg", with_page_damaged(file, c.page));
      const RunResult run = import_sound(dir);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out,
                "Couldn't open sound.ogg for input: " + c.reason + "\n");
    }
  }
}

// One Ogg page that holds body, of fewer than 255 bytes, as one packet.
Bytes ogg_page_of(char flags, uint32_t serial, uint32_t sequence,
                  const Bytes &body) {
  Bytes page = Bytes("OggS\0", 5) + flags + Bytes(8, '\0') + le32(serial) +
               le32(sequence) + Bytes(4, '\0') + '\x01' +
               static_cast<char>(body.size()) + body;
  set_checksum(page, {0, page.size()});
  return page;
}

// The page walk keeps a bounded number of links, and of streams at once.
TEST(SoundFiles, OggFilesOfCountlessLinksOrStreamsAreRefused) {
  Bytes links, streams;
  for (uint32_t serial = 0; serial <= 65536; serial++)
    links += ogg_page_of('\x06', serial, 0, "link");  // first and last page
  for (uint32_t serial = 0; serial <= 256; serial++)
    streams += ogg_page_of('\x02', serial, 0, "stream");
  const struct {
    const char *label;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"65,537 links", links, "Ogg of more than 65536 chained links"},
      {"257 streams", streams, "Ogg of more than 256 streams at once"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("sound.ogg", c.file);
    const RunResult run = import_sound(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Couldn't open sound.ogg for input: its encoding is not "
              "supported (" +
                  c.reason + ")\n");
  }
}

}  // namespace
