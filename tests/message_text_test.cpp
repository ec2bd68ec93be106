// Names from banks and lists reach the terminal only as displayable text:
// the library's UTF-8 decoder hangs on some malformed bytes and turns others
// into control characters, so such bytes are shown as '?'. Every message
// stays one whole line, however long the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "messages.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

struct MessageCase {
  const char *label;
  std::map<std::string, Bytes> files;
  std::vector<std::string> args;
  std::string expected_line;  // one line the output must hold
};

// The first byte that is neither printable ASCII nor a newline, or npos.
size_t first_undisplayable(const std::string &text) {
  for (size_t i = 0; i < text.size(); i++) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\n' && (byte < 0x20 || byte >= 0x7F)) return i;
  }
  return std::string::npos;
}

std::string repeated(const std::string &text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; i++) all += text;
  return all;
}

TEST(MessageText, NamesWithUndisplayableBytesOrOfAnyLength) {
  const MessageCase cases[] = {
      // Found by export_fuzz: entry 5's name, 0xFF and seven continuation
      // bytes, made the library's decoder loop forever.
      {"export_fuzz hang",
       {{"sound1.snd",
         from_hex("00 47 47 47 47 47 47 47 47 47 38 00 47 57 47 47"
                  "47 47 47 47 47 47 8d 8d 8d 8d 8d 8d 8d 8d 8d 00"
                  "00 00 00 8d ce ce ce ce ce ce ce ce ce ce 47 47"
                  "00 00 5a 00 00 8d 8d 8d 8d 8d 8d ff ff ff ff ff"
                  "ff ff ff 8d 8d 8d 8d 8d 8d 8d 00 00 8d 8d 8d 8d"
                  "8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d 8d"
                  "8d 41 00")}},
       {"-e", "1"},
       "sound1.snd is damaged: entry 5 (" + std::string(8, '?') +
           ") lies outside the file"},
      {"0xFF and continuation bytes",
       {{"sound1.snd",
         raw_bank(1, {{"\xff\x8d\x8d\x8d\x8d\x8d\x8d\x8d", 18, 5}})}},
       {"-e", "1"},
       "sound1.snd is damaged: entry 1 (" + std::string(8, '?') +
           ") lies outside the file"},
      // 0x9B alone decodes to ESC in the library.
      {"stray continuation byte",
       {{"sound1.snd", raw_bank(1, {{"\x9b[2J", 18, 5}})}},
       {"-e", "1"},
       "sound1.snd is damaged: entry 1 (?[2J) lies outside the file"},
      // Well-formed UTF-8 is the library's to show: it writes é as e.
      {"well-formed UTF-8",
       {{"sound1.snd", raw_bank(1, {{"caf\xc3\xa9", 18, 5}})}},
       {"-e", "1"},
       "sound1.snd is damaged: entry 1 (cafe) lies outside the file"},
      {"escape sequence in a list line",
       {{"list.txt", "\x1b[31mred\n"}},
       {"-i", "1", "list.txt"},
       "Couldn't open ?[31mred.wav for input: no such file, nor a .flac, "
       ".ogg, .oga, .opus, .mp3, .aiff or .aif file of that name"},
      // A name cannot break its message's line...
      {"newline in a list name given on the command line",
       {},
       {"-i", "1", "one\ntwo"},
       "Could not open one?two for input"},
      // ...nor make it outgrow the library's buffer of 4 KiB, which would cut
      // off the end of the message and its newline.
      {"a name of 100 KB",
       {},
       {"-i", "1", std::string(100000, 'x')},
       "Could not open " + std::string(1024, 'x') + "... for input"},
      // Cut between characters: the 512th two-byte character would end one
      // byte past the limit.
      {"a name of 100 KB in two-byte characters",
       {},
       {"-i", "1", "x" + repeated("\xc3\xa9", 50000)},
       "Could not open x" + std::string(511, 'e') + "... for input"},
  };
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    for (const auto &[name, contents] : c.files) dir.write(name, contents);
    const RunResult run = run_sndbank(c.args, dir.path(), with_timeout(10));
    if (run.signaled) {
      ADD_FAILURE() << "killed (a hang or a crash), status " << run.status;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.expected_line + "\n"), std::string::npos)
        << run.out;
    const size_t bad = first_undisplayable(run.out);
    EXPECT_EQ(bad, std::string::npos) << "byte " << bad << " of the output is "
                                      << hex(run.out.substr(bad, 1)) << ":\n"
                                      << run.out;
  }
}

// A run on dropped files ends with one window that says what was done:
// cut to what a window shows whole, naming the log for the rest.
TEST(DropSummary, FitsAWindowWholeAndNamesTheLogForTheRest) {
  std::string summary;
  for (int n = 1; n <= 40; n++)
    summary +=
        (n == 1 ? "" : "\n") + std::string(90, 'x') + " " + std::to_string(n);
  const std::string shown =
      summary_for_window(summary, "C:\\game\\sndbank.log");
  EXPECT_LE(shown.size(), 2100u);
  const size_t last = shown.rfind('\n');
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(summary.compare(0, last, shown, 0, last), 0) << shown;
  const int kept =
      static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
  EXPECT_EQ(shown.substr(last + 1),
            "and " + std::to_string(40 - kept) +
                " more; all are in C:\\game\\sndbank.log");

  const std::string short_summary = "a: 1 sound written\nb: 2 sounds written";
  EXPECT_EQ(summary_for_window(short_summary, "log"), short_summary);
  const std::string one_long_line(3000, 'y');
  EXPECT_EQ(summary_for_window(one_long_line + "\nz", "log"),
            one_long_line + "\nand 1 more; all are in log");
}

}  // namespace
