/*
 * Runs one export and checks the WAV's sample bytes past its 44-byte header.
 */
#include <gtest/gtest.h>

#include "test_support.h"

using namespace sndbank_test;

// Export adds 128 modulo 256 to each byte, so 0x80 wraps to 00.
TEST(Smoke, ExportsTheOneEntryBank) {
  ScratchDir dir;
  dir.write("sound1.snd", make_bank({{"boom", Bytes("\x00\x7f\x80", 3)}}));
  const RunResult run = run_sndbank({"-e", "1"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(hex(dir.read("boom.wav").substr(44)), "80 ff 00");
}
