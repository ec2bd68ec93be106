// Import reads each WAV file through the library's reader over a stdio
// stream of its own: every form the reader takes must come through with its
// values, and a file it refuses must be reported.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace sndbank_test;

namespace {

// A WAV file with one more chunk, which the reader must skip, before "data".
Bytes with_chunk_before_data(const Bytes &wav, const Bytes &chunk) {
  const size_t data_at = wav.find("data");
  const Bytes riff_size =
      le32(static_cast<uint32_t>(wav.size() - 8 + chunk.size()));
  return wav.substr(0, 4) + riff_size + wav.substr(8, data_at - 8) + chunk +
         wav.substr(data_at);
}

struct ReadCase {
  const char *form;
  Bytes wav;
  Bytes bank_bytes;  // what the entry must hold
};

}  // namespace

TEST(ImportReading, EveryFormComesThroughWithItsValues) {
  const Bytes eight_mono = make_wav(8, 1, 22050, Bytes("\x00\x7f\x80\xff", 4));
  const std::vector<ReadCase> cases = {
      {"8-bit mono", eight_mono, Bytes("\x80\xff\x00\x7f", 4)},
      // Channels are averaged: (0 + 2) / 2 and (255 + 253) / 2.
      {"8-bit stereo", make_wav(8, 2, 22050, Bytes("\x00\x02\xff\xfd", 4)),
       Bytes("\x81\x7e", 2)},
      // 0x1234 and -32768 keep their top bytes.
      {"16-bit mono", make_wav(16, 1, 44100, Bytes("\x34\x12\x00\x80", 4)),
       Bytes("\x12\x80", 2)},
      // 0x7fff and 0x0001 meet at 0x4000.
      {"16-bit stereo", make_wav(16, 2, 44100, Bytes("\xff\x7f\x01\x00", 4)),
       Bytes("\x40", 1)},
      {"8-bit mono, a LIST chunk before the data",
       with_chunk_before_data(eight_mono, "LIST" + le32(4) + "abcd"),
       Bytes("\x80\xff\x00\x7f", 4)},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.form);
    ScratchDir dir;
    dir.write("snd.wav", c.wav);
    dir.write("list.txt", "snd\n");
    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(hex(dir.read("SOUND1.SND")),
              hex(make_bank({{"snd", c.bank_bytes}})));
  }
}

TEST(ImportReading, RefusedFilesAreReportedAndNoBankIsWritten) {
  const std::vector<std::pair<const char *, Bytes>> cases = {
      {"not a WAV file", "plain text, not a sound"},
      {"empty file", ""},
  };
  for (const auto &[form, contents] : cases) {
    SCOPED_TRACE(form);
    ScratchDir dir;
    dir.write("snd.wav", contents);
    dir.write("list.txt", "snd\n");
    const RunResult run = run_sndbank({"-i", "1", "list.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Couldn't open snd.wav for input\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"list.txt", "snd.wav"}));
  }
}
