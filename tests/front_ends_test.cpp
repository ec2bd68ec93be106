// The command line and the editor's model are front ends over one core:
// each case runs through the built sndbank and through the model's
// functions, in two copies of one folder, and both must leave the same
// files, end with the same status and say the same messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bank_model.h"
#include "platform.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

std::string said;  // the model's messages, a line each, as sndbank's

void keep_message(const std::string &text, void *) { said += text + "\n"; }

struct OUTCOME {
  int status;
  std::string out;
};

// What the model does for sndbank's arguments: -e N reads soundN.snd and
// exports every entry beside it with the name list; -i N list reads the
// list's sounds into a new bank and saves it as SOUNDN.SND. Status 1, as
// sndbank's, where anything was reported that failed.
OUTCOME through_model(const std::vector<std::string> &args,
                      const std::string &dir) {
  const std::string before = current_directory();
  if (!change_directory(dir)) return {-1, "cannot enter " + dir};
  said.clear();
  bool ok = false;
  if (args[0] == "-e") {
    BANK_MODEL model;
    if (load_bank("sound" + args[1] + ".snd", model)) {
      std::vector<int> all;
      for (size_t i = 0; i < model.state.entries.size(); i++)
        all.push_back(static_cast<int>(i));
      ok = export_bank_entries(model, all, ".", true) && !model.damaged;
    }
  } else {
    std::vector<MODEL_ENTRY> entries;
    bool cancelled = false, file_shared = false;
    BANK_MODEL model;
    ok = read_name_list_sounds(args[2], entries, nullptr, cancelled,
                               &file_shared) &&
         replace_all_entries(model, entries, "Import") &&
         save_bank(model, "SOUND" + args[1] + ".SND") && !file_shared;
  }
  change_directory(before);
  return {ok ? 0 : 1, said};
}

// A WAV file of 8-bit sound, as export writes one.
Bytes wav8(const Bytes &data) { return make_wav(8, 1, 22050, data); }

struct FRONT_END_CASE {
  const char *label;
  Files files;
  std::vector<std::string> args;
  // More to do in the folder before the run: links, sparse files.
  std::function<void(const ScratchDir &)> prepare = nullptr;
};

// Runs the case in two copies of one folder, through sndbank and through
// the model; fill_disks fills each folder's disk first.
void expect_same(const FRONT_END_CASE &c, const ScratchDir &command_line,
                 const ScratchDir &model, bool fill_disks = false) {
  SCOPED_TRACE(c.label);
  for (const ScratchDir *dir : {&command_line, &model}) {
    put_files(dir->path(), c.files);
    if (c.prepare) c.prepare(*dir);
    if (fill_disks) fill_disk(*dir / "filler");
  }
  const RunResult run = run_sndbank(c.args, command_line.path());
  const OUTCOME outcome = through_model(c.args, model.path());
  // A sound too large for a bank is gigabytes read as files: it is the
  // same in both, and not read again.
  for (const ScratchDir *dir : {&command_line, &model})
    std::filesystem::remove(*dir / "big.wav");
  EXPECT_EQ(outcome.out, run.out);
  EXPECT_EQ(outcome.status, run.status);
  EXPECT_EQ(
      files_difference(files_in(command_line.path()), files_in(model.path())),
      "");
}

class FrontEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_model_library(keep_message, nullptr));
  }
};

TEST_F(FrontEnds, TheCommandLineAndTheModelGiveTheSameFilesStatusAndMessages) {
  const Bytes good = make_bank({{"boom", "\x01\x02"}, {"bang", "\x7f"}});
  const FRONT_END_CASE cases[] = {
      {"a good bank", {{"sound1.snd", good}}, {"-e", "1"}},
      {"a directory cut short",
       {{"sound2.snd", raw_bank(3, {{"a", 50, 1}})}},
       {"-e", "2"}},
      {"entries outside the file",
       {{"sound3.snd",
         raw_bank(3, {{"in", 50, 2}, {"past", 51, 9}, {"neg", 50, -1}},
                  "\x01\x02")}},
       {"-e", "3"}},
      {"a negative count", {{"sound4.snd", raw_bank(-1, {})}}, {"-e", "4"}},
      {"no bank", {}, {"-e", "5"}},
      {"unsafe and repeated names",
       {{"sound6.snd", make_bank({{"a/b", "\x01"},
                                  {"..", "\x02"},
                                  {"x~2", "\x03"},
                                  {"boom", "\x04"},
                                  {"boom", "\x05"}})}},
       {"-e", "6"}},
      {"a good list",
       {{"list.txt", "boom\nbang\n"},
        {"boom.wav", wav8("\x81\x82")},
        {"bang.wav", wav8("\x00")}},
       {"-i", "1", "list.txt"}},
      {"a list whose two lines reach one sound file",
       {{"list.txt", "boom\nbang\n"}, {"boom.wav", wav8("\x81\x82")}},
       {"-i", "1", "list.txt"},
       [](const ScratchDir &dir) {
         std::filesystem::create_hard_link(dir / "boom.wav", dir / "bang.wav");
       }},
      {"a list with a sound missing",
       {{"list.txt", "boom\nlost\n"}, {"boom.wav", wav8("\x81")}},
       {"-i", "1", "list.txt"}},
      {"a bank over the size limit",
       {{"list.txt", "big\n"}},
       {"-i", "1", "list.txt"},
       [](const ScratchDir &dir) {
         // 1.1 GiB at 11025 Hz: twice that in the bank. Its data take no
         // room on the disk.
         Bytes header = make_wav(8, 1, 11025, "");
         const uint32_t data_size = 0x46000000;
         header.replace(4, 4, le32(36 + data_size));
         header.replace(40, 4, le32(data_size));
         dir.write("big.wav", header);
         ASSERT_EQ(truncate((dir / "big.wav").c_str(), 44 + off_t{data_size}),
                   0);
       }},
  };
  for (const FRONT_END_CASE &c : cases) {
    ScratchDir command_line, model;
    expect_same(c, command_line, model);
  }
}

// Each folder a small tmpfs, full before the run: the new bank cannot be
// written.
TEST_F(FrontEnds, AFullDiskFailsBothAlike) {
  ScratchDir command_line, model;
  TmpfsMount command_line_disk(command_line.path(), 64 * 1024),
      model_disk(model.path(), 64 * 1024);
  if (!command_line_disk.mounted() || !model_disk.mounted())
    GTEST_SKIP() << "A full disk is a small tmpfs, which needs root: "
                 << command_line_disk.error() << model_disk.error();
  expect_same({"a full disk",
               {{"list.txt", "boom\n"}, {"boom.wav", wav8("\x81\x82\x83")}},
               {"-i", "1", "list.txt"}},
              command_line, model, true);
}

}  // namespace
