// Unit tests of the editor's bank model: reading banks (damaged ones too),
// each edit with its undo and redo, saving with the .bak rule, and the
// sounds and files it shares with the command line, checked against the
// real sndbank.
#include "bank_model.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bank_format.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

std::vector<std::string> messages;

void keep_message(const std::string &text, void *) { messages.push_back(text); }

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_model_library(keep_message, nullptr));
    messages.clear();
  }
  ScratchDir dir;
};

// The entries as name=data pairs, the data in hex: a failure shows both.
std::string entries_of(const BANK_MODEL &model) {
  std::string text;
  for (const MODEL_ENTRY &entry : model.state.entries)
    text += entry.name + "=" +
            hex(Bytes(reinterpret_cast<const char *>(entry.sound.data()),
                      entry.sound.length)) +
            "; ";
  return text;
}

std::string entries_of(const std::vector<Sound> &sounds) {
  std::string text;
  for (const Sound &sound : sounds)
    text += sound.name + "=" + hex(sound.data) + "; ";
  return text;
}

SOUND_BYTES sound_bytes(const Bytes &data) {
  auto buffer =
      std::make_shared<BYTES>(data.begin(), data.end());
  return {buffer, 0, buffer->size(), nullptr};
}

const std::vector<Sound> ABC = {
    {"a", "\x01"}, {"b", "\x02\x02"}, {"c", "\x03\x03\x03"}};

TEST_F(Model, OpensWhatADamagedBankHoldsAndSaysWhatItCouldNot) {
  const Bytes whole = make_bank(ABC);
  const struct {
    const char *label;
    Bytes bank;
    std::vector<Sound> entries;
    std::vector<std::string> messages;
  } cases[] = {
      {"whole", whole, ABC, {}},
      {"too short for its count",
       "\x01",
       {},
       {"%s is damaged: it is too short to hold its entry count"}},
      {"directory cut after one entry",
       whole.substr(0, 2 + 16 + 5),
       {{"a", ""}},
       {"%s is damaged: its directory ends after 1 of 3 entries",
        "%s is damaged: entry 1 (a) lies outside the file"}},
      {"data cut inside the last entry",
       whole.substr(0, whole.size() - 1),
       {{"a", "\x01"}, {"b", "\x02\x02"}, {"c", "\x03\x03"}},
       {"%s is damaged: entry 3 (c) lies outside the file"}},
      {"a negative length and an offset past the end",
       raw_bank(2, {{"neg", 34, -1}, {"far", 1000, 2}}, "\x05\x06"),
       {{"neg", ""}, {"far", ""}},
       {"%s is damaged: entry 1 (neg) lies outside the file",
        "%s is damaged: entry 2 (far) lies outside the file"}},
      {"a negative count is an empty bank", raw_bank(-1, {}), {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    messages.clear();
    dir.write("sound3.snd", c.bank);
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound3.snd", model));
    EXPECT_EQ(entries_of(model), entries_of(c.entries));
    std::vector<std::string> expected;
    for (std::string text : c.messages)
      expected.push_back(text.replace(text.find("%s"), 2, dir / "sound3.snd"));
    EXPECT_EQ(messages, expected);
    EXPECT_FALSE(bank_modified(model));
    EXPECT_EQ(model.state.focus, c.entries.empty() ? -1 : 0);
  }

  BANK_MODEL model;
  // The editor names it, for a user who wonders why the bank shows nothing.
  messages.clear();
  ASSERT_TRUE(load_bank(dir / "sound3.snd", model, true));
  EXPECT_EQ(messages,
            std::vector<std::string>{
                (dir / "sound3.snd") +
                " is damaged: its entry count is -1, so it is read as an "
                "empty bank"});

  messages.clear();
  EXPECT_FALSE(load_bank(dir / "missing.snd", model));
  EXPECT_EQ(messages,
            std::vector<std::string>{"Couldn't open " + (dir / "missing.snd") +
                                     " for input"});
}

TEST_F(Model, EachEditIsUndoneAndRedoneWithTheEntryItTouched) {
  const struct {
    const char *label;
    std::function<bool(BANK_MODEL &)> edit;
    std::vector<Sound> after;
    int focus_after, focus_after_undo;
  } cases[] = {
      {"replace",
       [](BANK_MODEL &m) { return replace_sound(m, 1, sound_bytes("\x7f")); },
       {{"a", "\x01"}, {"b", "\x7f"}, {"c", "\x03\x03\x03"}},
       1,
       1},
      {"insert two after the first",
       [](BANK_MODEL &m) {
         return insert_entries(m, 1,
                               {{"new", sound_bytes("\x09")},
                                {"longer_than_8", sound_bytes("")}});
       },
       {{"a", "\x01"},
        {"new", "\x09"},
        {"longer_t", ""},
        {"b", "\x02\x02"},
        {"c", "\x03\x03\x03"}},
       1,
       0},
      {"append",
       [](BANK_MODEL &m) {
         return insert_entries(m, 3, {{"z", sound_bytes("")}});
       },
       {{"a", "\x01"}, {"b", "\x02\x02"}, {"c", "\x03\x03\x03"}, {"z", ""}},
       3,
       2},
      {"rename, cut to 8 bytes",
       [](BANK_MODEL &m) { return rename_entry(m, 2, "caf\xc3\xa9-123456"); },
       {{"a", "\x01"}, {"b", "\x02\x02"}, {"caf\xc3\xa9-12", "\x03\x03\x03"}},
       2,
       2},
      {"delete the last",
       [](BANK_MODEL &m) { return delete_entry(m, 2); },
       {{"a", "\x01"}, {"b", "\x02\x02"}},
       1,
       2},
      {"move down",
       [](BANK_MODEL &m) { return move_entry(m, 0, +1); },
       {{"b", "\x02\x02"}, {"a", "\x01"}, {"c", "\x03\x03\x03"}},
       1,
       0},
      {"move up",
       [](BANK_MODEL &m) { return move_entry(m, 2, -1); },
       {{"a", "\x01"}, {"c", "\x03\x03\x03"}, {"b", "\x02\x02"}},
       1,
       2},
      {"delete the first and the last at once",
       [](BANK_MODEL &m) { return delete_entries(m, {2, 0}); },
       {{"b", "\x02\x02"}},
       0,
       0},
      {"move the first two down at once",
       [](BANK_MODEL &m) { return move_entries(m, {1, 0}, +1); },
       {{"c", "\x03\x03\x03"}, {"a", "\x01"}, {"b", "\x02\x02"}},
       2,
       1},
      {"move the last two up at once",
       [](BANK_MODEL &m) { return move_entries(m, {1, 2}, -1); },
       {{"b", "\x02\x02"}, {"c", "\x03\x03\x03"}, {"a", "\x01"}},
       0,
       1},
      {"replace all",
       [](BANK_MODEL &m) {
         return replace_all_entries(m, {{"x", sound_bytes("\x04")}}, "Import");
       },
       {{"x", "\x04"}},
       0,
       0},
  };
  dir.write("sound1.snd", make_bank(ABC));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound1.snd", model));
    ASSERT_TRUE(c.edit(model));
    EXPECT_EQ(entries_of(model), entries_of(c.after));
    EXPECT_EQ(model.state.focus, c.focus_after);
    EXPECT_TRUE(bank_modified(model));
    EXPECT_EQ(saved_bank_size(model),
              static_cast<int64_t>(make_bank(c.after).size()));

    ASSERT_TRUE(undo(model));
    EXPECT_EQ(entries_of(model), entries_of(ABC));
    EXPECT_EQ(model.state.focus, c.focus_after_undo);
    EXPECT_FALSE(bank_modified(model));
    EXPECT_FALSE(undo(model));

    ASSERT_TRUE(redo(model));
    EXPECT_EQ(entries_of(model), entries_of(c.after));
    EXPECT_EQ(model.state.focus, c.focus_after);
    EXPECT_FALSE(redo(model));
  }

  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound1.snd", model));
  const struct {
    const char *label;
    bool applied;
  } refused[] = {
      {"move the first up", move_entry(model, 0, -1)},
      {"move the last down", move_entry(model, 2, +1)},
      {"delete past the end", delete_entry(model, 3)},
      {"move a block past the end", move_entries(model, {1, 2}, +1)},
      {"move by two", move_entries(model, {0}, +2)},
      {"delete one entry twice", delete_entries(model, {0, 0})},
      {"delete no entry", delete_entries(model, {})},
      {"delete past the end among others", delete_entries(model, {0, 3})},
      {"rename to the same name", rename_entry(model, 0, "a")},
      {"insert past the end", insert_entries(model, 4, {{"x", {}}})},
      {"insert nothing", insert_entries(model, 0, {})},
  };
  for (const auto &r : refused) EXPECT_FALSE(r.applied) << r.label;
  EXPECT_FALSE(bank_modified(model));
  EXPECT_TRUE(model.undo_states.empty());

  // An edit after an undo drops what could be redone.
  ASSERT_TRUE(delete_entry(model, 0));
  ASSERT_TRUE(undo(model));
  ASSERT_TRUE(rename_entry(model, 0, "q"));
  EXPECT_FALSE(redo(model));
}

TEST_F(Model, ABankSavedWithoutAnEditComesBackByteForByte) {
  // Laid out as no import would: a gap, bytes after a name's NUL, data in
  // another order, trailing bytes, and one entry outside the file.
  const Bytes odd =
      raw_bank(3, {{Bytes("ab\0zz", 5), 60, 2}, {"cd", 52, 4}, {"out", 90, 5}},
               Bytes(2, '\x11') + "\x01\x02\x03\x04" + Bytes(4, '\x22') +
                   "\x05\x06" + "tail");
  dir.write("sound2.snd", odd);
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound2.snd", model));
  ASSERT_TRUE(save_bank(model, dir / "copy.snd"));
  EXPECT_EQ(first_difference(odd, dir.read("copy.snd")), "");

  // An edit and its undo are no edit either.
  ASSERT_TRUE(move_entry(model, 0, +1));
  ASSERT_TRUE(undo(model));
  ASSERT_TRUE(save_bank(model, dir / "sound2.snd"));
  EXPECT_EQ(first_difference(odd, dir.read("sound2.snd")), "");

  // Any edit lays the bank out as import does.
  ASSERT_TRUE(move_entry(model, 0, +1));
  ASSERT_TRUE(save_bank(model, dir / "sound2.snd"));
  EXPECT_EQ(first_difference(make_bank({{"cd", "\x01\x02\x03\x04"},
                                        {"ab", "\x05\x06"},
                                        {"out", ""}}),
                             dir.read("sound2.snd")),
            "");
  EXPECT_FALSE(bank_modified(model));
}

TEST_F(Model, TheFirstSaveOverABankKeepsItsOriginalAsBak) {
  const Bytes original = make_bank(ABC);
  dir.write("sound3.snd", original);
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound3.snd", model));
  ASSERT_TRUE(delete_entry(model, 0));
  ASSERT_TRUE(save_bank(model, dir / "sound3.snd"));
  const Bytes once = make_bank({ABC[1], ABC[2]});
  expect_files(dir.path(),
               {{"sound3.snd", once}, {"sound3.snd.bak", original}});

  // Later saves leave the .bak alone: it keeps the game's own bank.
  ASSERT_TRUE(delete_entry(model, 0));
  ASSERT_TRUE(save_bank(model, dir / "sound3.snd"));
  expect_files(dir.path(), {{"sound3.snd", make_bank({ABC[2]})},
                            {"sound3.snd.bak", original}});

  // A new file has nothing to keep; an existing .bak is never replaced,
  // whoever made it.
  ASSERT_TRUE(save_bank(model, dir / "new.snd"));
  EXPECT_FALSE(dir.exists("new.snd.bak"));
  dir.write("other.snd", "old");
  dir.write("other.snd.bak", "someone's");
  ASSERT_TRUE(save_bank(model, dir / "other.snd"));
  EXPECT_EQ(dir.read("other.snd.bak"), "someone's");
  EXPECT_EQ(model.path, dir / "other.snd");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Model, AFailedSaveChangesNoFile) {
  dir.write("sound4.snd", make_bank(ABC));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound4.snd", model));
  ASSERT_TRUE(delete_entry(model, 0));
  put_files(dir.path(), {{"folder.snd", A_DIRECTORY}, {"blocked.snd", "old"}});
  // A .bak that cannot be made: a link into a folder that does not exist.
  std::filesystem::create_symlink("nowhere/x", dir / "blocked.snd.bak");
  const Files before = files_in(dir.path());
  EXPECT_FALSE(save_bank(model, dir / "folder.snd"));
  // The .bak cannot be made: the bank is not replaced either.
  EXPECT_FALSE(save_bank(model, dir / "blocked.snd"));
  expect_files(dir.path(), before);
  EXPECT_EQ(
      messages,
      (std::vector<std::string>{
          "Could not open " + (dir / "folder.snd") +
              " for output: it is no regular file",
          "Could not open " + (dir / "blocked.snd.bak") +
              " for output: no such file or folder"}));
  EXPECT_TRUE(bank_modified(model));
  EXPECT_EQ(model.path, dir / "sound4.snd");
}

// The editor's replace, insert, rename and move, against the real sndbank
// -i over the same sound files in the same order.
TEST_F(Model, AnEditedBankIsTheBankThatImportWrites) {
  int status = 0;
  shell("cd '" + dir.path() +
            "' && sox -V1 -n -r 44100 -c 2 -b 16 kaboom.wav synth 0.3 sine "
            "300-900 && lame --quiet kaboom.wav kaboom.mp3 && rm kaboom.wav && "
            "sox -V1 -n -r 8000 -b 16 -c 1 zap.wav synth 0.1 square 700",
        &status);
  ASSERT_EQ(status, 0);
  dir.write("sound3.snd", make_bank(ABC));
  for (const Sound &sound : ABC)
    dir.write(sound.name + ".wav", exported_wav(sound.data));

  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound3.snd", model));
  SOUND_BYTES replaced;
  ASSERT_EQ(decode_sound_file(dir / "kaboom.mp3", room_for_sound(model, 1, 0),
                              replaced),
            DECODE_SUCCEEDED);
  ASSERT_TRUE(replace_sound(model, 1, replaced));
  SOUND_BYTES inserted;
  ASSERT_EQ(decode_sound_file(dir / "zap.wav", room_for_sound(model, -1, 1),
                              inserted),
            DECODE_SUCCEEDED);
  ASSERT_TRUE(insert_entries(
      model, 1, {{entry_name_for_file(dir / "zap.wav"), inserted}}));
  ASSERT_TRUE(rename_entry(model, 2, "kaboom"));
  ASSERT_TRUE(move_entry(model, 3, -1));
  ASSERT_TRUE(save_bank(model, dir / "edited.snd"));
  EXPECT_TRUE(messages.empty()) << messages[0];

  // The list names each entry's sound file: the renamed one's is the MP3.
  dir.write("list.txt", "a\nzap\nc\nkaboom\n");
  const RunResult run = run_sndbank({"-i", "3", "list.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(first_difference(dir.read("SOUND3.SND"), dir.read("edited.snd")),
            "");
}

TEST_F(Model, SoundsFromFilesGoThroughImportsDecoders) {
  dir.write("boom.wav", make_wav(16, 2, 22050, le16(0x0100) + le16(0x0300)));
  dir.write("text.wav", "not a sound");
  SOUND_BYTES sound;
  ASSERT_EQ(decode_sound_file(dir / "boom.wav", 100, sound), DECODE_SUCCEEDED);
  EXPECT_EQ(
      hex(Bytes(reinterpret_cast<const char *>(sound.data()), sound.length)),
      "02");

  const struct {
    const char *label;
    std::string path;
    int64_t room;
    std::string message;
  } refused[] = {
      {"not a sound", dir / "text.wav", 100,
       "Couldn't open " + (dir / "text.wav") + " for input: not a sound file"},
      {"missing", dir / "gone.wav", 100,
       "Couldn't open " + (dir / "gone.wav") +
           " for input: no such file or folder"},
      {"no room left", dir / "boom.wav", 0,
       "The sounds in " + (dir / "boom.wav") + " are too large for one bank"},
  };
  for (const auto &r : refused) {
    messages.clear();
    EXPECT_EQ(decode_sound_file(r.path, r.room, sound), DECODE_FAILED)
        << r.label;
    EXPECT_EQ(messages, std::vector<std::string>{r.message}) << r.label;
  }

  // A cancel stops the decoder at its next block, and says nothing.
  messages.clear();
  DECODE_CONTROL control;
  control.cancel = true;
  EXPECT_EQ(decode_sound_file(dir / "boom.wav", 100, sound, &control),
            DECODE_CANCELLED);
  EXPECT_TRUE(messages.empty());

  EXPECT_EQ(entry_name_for_file(dir / "kaboom.mp3"), "kaboom");
  EXPECT_EQ(entry_name_for_file(dir / "a.b.c"), "a.b");
  EXPECT_EQ(entry_name_for_file(dir / ".hidden"), ".hidden");
  messages.clear();
  EXPECT_EQ(entry_name_for_file(dir / "thunderclap.wav"), "thunderc");
  // Cut between characters, as import cuts a listed name.
  EXPECT_EQ(entry_name_for_file(dir / "donnerschl\xC3\xA4g.wav"), "donnersc");
  EXPECT_EQ(entry_name_for_file(dir / "tonnerre\xC3\xA9.wav"), "tonnerre");
  EXPECT_EQ(entry_name_for_file(dir / "tonnerr\xC3\xA9.wav"), "tonnerr");
  EXPECT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "1 name in " + (dir / "thunderclap.wav") +
                             " is longer than 8 bytes: the bank keeps the "
                             "whole characters of its first 8");
}

TEST_F(Model, ExportAndNameListsFollowTheCommandLinesRules) {
  // a/b and a_b must not meet in one file; the second boom replaces the
  // first's file, as export reports.
  const std::vector<Sound> sounds = {{"boom", "\x00\x7f"},
                                     {"a/b", "\x01"},
                                     {"a_b", "\x02"},
                                     {"boom", "\x03"}};
  dir.write("sound5.snd", make_bank(sounds));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound5.snd", model));
  put_files(dir.path(), {{"out", A_DIRECTORY}});
  EXPECT_FALSE(export_bank_entries(model, {0, 1, 2, 3}, dir / "out", true));
  expect_files(dir / "out", {{"sound5.snd.txt", "boom\na/b\na_b\nboom\n"},
                             {"boom.wav", exported_wav(sounds[3].data)},
                             {"a%2Fb.wav", exported_wav(sounds[1].data)},
                             {"a_b.wav", exported_wav(sounds[2].data)}});
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Entry 2 of sound5.snd is saved as " + (dir / "out/a%2Fb.wav") +
                    ": its name is not a plain file name",
                "Entry 4 of sound5.snd repeats the name boom; its WAV file "
                "replaces the earlier one"}));

  // A list of the same names is left as it is, time stamps and all, as
  // export leaves it.
  const auto old_time = std::filesystem::file_time_type{};
  std::filesystem::last_write_time(dir / "out/sound5.snd.txt", old_time);
  export_bank_entries(model, {0, 1, 2, 3}, dir / "out", true);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "out/sound5.snd.txt"),
            old_time);

  // A file of the same bytes is left as it is; another is replaced, as the
  // user chose the folder for the export.
  messages.clear();
  dir.write("out/a_b.wav", "an edit");
  EXPECT_TRUE(export_bank_entries(model, {1, 2}, dir / "out", false));
  EXPECT_EQ(dir.read("out/a_b.wav"), exported_wav(sounds[2].data));
  EXPECT_TRUE(messages.size() == 1) << messages.size();

  // What export wrote comes back in place of the bank, as -i reads it.
  messages.clear();
  std::vector<MODEL_ENTRY> entries;
  bool cancelled = true;
  dir.write("out/list.txt",
            "\xEF\xBB\xBF"
            "boom\r\na/b\r\na_b\r\n\x1A");
  DECODE_CONTROL progress;
  ASSERT_TRUE(read_name_list_sounds(dir / "out/list.txt", entries, &progress,
                                    cancelled));
  EXPECT_FALSE(cancelled);
  // A window's progress bar ends full, having gone through the three files.
  EXPECT_EQ(progress.files.load(), 3);
  EXPECT_DOUBLE_EQ(decode_fraction(progress), 1.0);
  ASSERT_TRUE(replace_all_entries(model, entries, "Import"));
  EXPECT_EQ(entries_of(model), entries_of({sounds[3], sounds[1], sounds[2]}));
  EXPECT_TRUE(messages.empty());

  dir.write("out/lost.txt", "boom\nlost\n");
  EXPECT_FALSE(
      read_name_list_sounds(dir / "out/lost.txt", entries, nullptr, cancelled));
  EXPECT_EQ(
      messages,
      std::vector<std::string>{
          "Couldn't open " + (dir / "out/lost.wav") +
          " for input: no such file, nor a .flac, .ogg, .oga, .opus, .mp3, "
          ".aiff or .aif file of that name"});

  // Two lines that reach one file are said, as import says them, and read.
  messages.clear();
  std::filesystem::create_hard_link(dir / "out/boom.wav", dir / "out/BOOM.wav");
  dir.write("out/same.txt", "boom\nBOOM\n");
  EXPECT_TRUE(
      read_name_list_sounds(dir / "out/same.txt", entries, nullptr, cancelled));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(messages,
            std::vector<std::string>{
                "Lines 1 (boom) and 2 (BOOM) of " + (dir / "out/same.txt") +
                " both read " + (dir / "out/BOOM.wav") +
                ": the file system takes their names as one"});
}

// A list's sounds are looked for beside it, but a line that is a full path
// names its file wherever the list is, as it does for -i.
TEST_F(Model, AListLineThatIsAFullPathNamesItsFileWhereverTheListIs) {
  put_files(dir.path(),
            {{"lists/list.txt", "near\n" + (dir / "far/boom") + "\n"},
             {"lists/near.wav", exported_wav("\x01")},
             {"far/boom.wav", exported_wav("\x02\x03")}});
  std::vector<MODEL_ENTRY> entries;
  bool cancelled = false;
  ASSERT_TRUE(read_name_list_sounds(dir / "lists/list.txt", entries, nullptr,
                                    cancelled))
      << (messages.empty() ? "" : messages[0]);
  BANK_MODEL model;
  ASSERT_TRUE(replace_all_entries(model, entries, "Import"));
  EXPECT_EQ(entries_of(model),
            entries_of({{"near", "\x01"},
                        {bank_name_of(dir / "far/boom"), "\x02\x03"}}));
}

// A bank is read directory first; each sound when it is wanted, and then
// kept for every state that holds it.
TEST_F(Model, SoundsAreReadFromTheOpenBankWhenWanted) {
  dir.write("sound5.snd", make_bank(ABC));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound5.snd", model));
  const std::vector<MODEL_ENTRY> &entries = model.state.entries;
  for (const MODEL_ENTRY &entry : entries) EXPECT_FALSE(entry.sound.in_memory());
  EXPECT_EQ(entries[1].sound.data()[1], 2);
  EXPECT_TRUE(entries[1].sound.in_memory());
  EXPECT_FALSE(entries[2].sound.in_memory());
  // A save writes every sound without keeping it.
  ASSERT_TRUE(move_entry(model, 0, +1));
  ASSERT_TRUE(save_bank(model, dir / "moved.snd"));
  EXPECT_EQ(first_difference(make_bank({ABC[1], ABC[0], ABC[2]}),
                             dir.read("moved.snd")),
            "");
  ASSERT_TRUE(undo(model));
  EXPECT_FALSE(model.state.entries[2].sound.in_memory());
}

// Saving over the file the sounds are read from: the model reads the new
// file from then on, and the undo history the old one, which a rename over
// it does not take away.
TEST_F(Model, SavingOverTheOpenBankKeepsEveryStateReadable) {
  dir.write("sound6.snd", make_bank(ABC));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound6.snd", model));
  ASSERT_TRUE(delete_entry(model, 0));
  ASSERT_TRUE(save_bank(model, dir / "sound6.snd"));
  EXPECT_FALSE(bank_changed_on_disk(model));
  EXPECT_EQ(entries_of(model), entries_of({ABC[1], ABC[2]}));
  ASSERT_TRUE(undo(model));
  EXPECT_EQ(entries_of(model), entries_of(ABC));
  ASSERT_TRUE(save_bank(model, dir / "sound6.snd"));
  EXPECT_EQ(first_difference(make_bank(ABC), dir.read("sound6.snd")), "");
  // Saved as it is now read, it is copied through again.
  ASSERT_TRUE(save_bank(model, dir / "again.snd"));
  EXPECT_EQ(first_difference(make_bank(ABC), dir.read("again.snd")), "");
  EXPECT_TRUE(messages.empty()) << messages[0];
}

// Another program writing the bank while it is open: the model sees it,
// and a file cut short reads as silence and saves nothing, never a crash.
TEST_F(Model, ABankChangedOutsideIsSeenAndNeverSavedFromHalfAFile) {
  const Bytes bank = make_bank(ABC);
  const std::vector<Sound> silent = {
      {"a", Bytes(1, '\0')}, {"b", Bytes(2, '\0')}, {"c", Bytes(3, '\0')}};
  // What the sounds not read yet read as afterwards: a file renamed over or
  // removed keeps the one that is open; one rewritten in place does not.
  const struct {
    const char *label;
    std::function<void()> change;
    bool changed;
    std::vector<Sound> read;
  } cases[] = {
      {"left alone", [] {}, false, ABC},
      {"rewritten in place, the same size",
       [&] {
         // Written a moment later, so that its time differs however coarse.
         usleep(20000);
         dir.write("sound7.snd", make_bank({ABC[2], ABC[1], ABC[0]}));
       },
       true,
       silent},
      {"replaced by another file",
       [&] {
         dir.write("other.snd", bank);
         std::filesystem::rename(dir / "other.snd", dir / "sound7.snd");
       },
       true,
       ABC},
      {"removed",
       [&] { std::filesystem::remove(dir / "sound7.snd"); },
       true,
       ABC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    dir.write("sound7.snd", bank);
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound7.snd", model));
    c.change();
    EXPECT_EQ(bank_changed_on_disk(model), c.changed);
    EXPECT_EQ(entries_of(model), entries_of(c.read));
  }

  dir.write("sound7.snd", bank);
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound7.snd", model));
  std::filesystem::resize_file(dir / "sound7.snd", bank.size() - 4);
  messages.clear();
  EXPECT_EQ(entries_of(model),
            entries_of(silent));
  EXPECT_TRUE(bank_changed_on_disk(model));
  dir.write("copy.snd", "old");
  EXPECT_FALSE(save_bank(model, dir / "copy.snd"));
  EXPECT_EQ(dir.read("copy.snd"), "old");
  EXPECT_EQ(messages, std::vector<std::string>{
                          dir / "sound7.snd" +
                          " was changed by another program while it was "
                          "open: open it again"});
}

// A time stamp that moved alone (touch) is no change: the sounds read
// afterwards are the bank's own, and a save gives the bank it was.
TEST_F(Model, ATouchedBankIsNoChange) {
  const struct {
    const char *label;
    std::function<bool(BANK_MODEL &)> edit;
    std::vector<Sound> saved;
  } cases[] = {
      {"saved as it was", [](BANK_MODEL &) { return true; }, ABC},
      {"an entry moved",
       [](BANK_MODEL &model) { return move_entry(model, 0, +1); },
       {ABC[1], ABC[0], ABC[2]}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    dir.write("sound8.snd", make_bank(ABC));
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound8.snd", model));
    const auto path = dir / "sound8.snd";
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
    EXPECT_FALSE(bank_changed_on_disk(model));
    ASSERT_TRUE(c.edit(model));
    ASSERT_TRUE(save_bank(model, path));
    EXPECT_EQ(first_difference(make_bank(c.saved), dir.read("sound8.snd")),
              "");
    EXPECT_EQ(entries_of(model), entries_of(c.saved));
  }
  EXPECT_TRUE(messages.empty()) << messages[0];
}

// A bank rewritten in place before its sounds were read: those sounds are
// lost to it, and neither a save (the user said Save Over It) nor an export
// ever writes silence for them; a sound read before is still its own.
TEST_F(Model, SoundsLostToAnotherProgramAreNeverWrittenAsSilence) {
  const Bytes other = make_bank({ABC[2], ABC[1], ABC[0]});
  const std::string refused =
      dir / "sound9.snd" +
      " was changed by another program while it was open: open it again";
  const struct {
    const char *label;
    std::function<bool(BANK_MODEL &)> write;
  } cases[] = {
      {"saved as it was",
       [&](BANK_MODEL &model) { return save_bank(model, dir / "sound9.snd"); }},
      {"saved with an entry moved",
       [&](BANK_MODEL &model) {
         return move_entry(model, 0, +1) &&
                save_bank(model, dir / "sound9.snd");
       }},
      {"its unread entry exported",
       [&](BANK_MODEL &model) {
         return export_bank_entries(model, {1}, dir / "out", false);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::create_directories(dir / "out");
    dir.write("sound9.snd", make_bank(ABC));
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound9.snd", model));
    const SOUND_BYTES &read = model.state.entries[0].sound;
    EXPECT_EQ(read.data()[0], 1);
    usleep(20000);  // a time that differs however coarse the clock
    dir.write("sound9.snd", other);
    EXPECT_TRUE(bank_changed_on_disk(model));
    EXPECT_FALSE(read.lost());
    EXPECT_TRUE(model.state.entries[1].sound.lost());
    // Shown meanwhile (a waveform drawn), it is silence, and still lost.
    EXPECT_EQ(model.state.entries[1].sound.data()[0], 0);
    EXPECT_TRUE(model.state.entries[1].sound.lost());
    messages.clear();
    EXPECT_FALSE(c.write(model));
    EXPECT_EQ(dir.read("sound9.snd"), other);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/b.wav"));
    EXPECT_EQ(messages, std::vector<std::string>{refused});
  }
}

TEST_F(Model, ACancelledSaveLeavesTheFileAsItWas) {
  dir.write("sound8.snd", make_bank(ABC));
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "as read");
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / "sound8.snd", model));
    if (edited) {
      ASSERT_TRUE(delete_entry(model, 0));
    }
    dir.write("target.snd", "old");
    DECODE_CONTROL control;
    control.cancel = true;
    EXPECT_FALSE(save_bank(model, dir / "target.snd", &control));
    EXPECT_EQ(dir.read("target.snd"), "old");
    EXPECT_EQ(model.path, dir / "sound8.snd");
    control.cancel = false;
    std::filesystem::remove(dir / "target.snd.bak");
    const int64_t total = bytes_to_save(model, dir / "target.snd");
    ASSERT_TRUE(save_bank(model, dir / "target.snd", &control));
    // The .bak first, then the bank.
    EXPECT_EQ(total, static_cast<int64_t>(3 + dir.read("target.snd").size()));
    EXPECT_EQ(control.bytes_made.load(), total);
  }
}

// Every kind of damage is named, and a kind that comes by the hundred is
// folded as the command line folds it, the rest in the log beside it.
TEST_F(Model, DamageByTheHundredIsFoldedAsTheCommandLineFoldsIt) {
  std::vector<RawEntry> outside;
  for (int i = 0; i < 10; i++) outside.push_back({"e" + std::to_string(i), 9000, 4});
  dir.write("sound9.snd", raw_bank(12, outside));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound9.snd", model));
  const std::string bank = dir / "sound9.snd";
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                bank + " is damaged: its directory ends after 10 of 12 entries",
                bank + " is damaged: entry 1 (e0) lies outside the file",
                bank + " is damaged: entry 2 (e1) lies outside the file",
                bank + " is damaged: entry 3 (e2) lies outside the file",
                "7 more entries of " + bank +
                    " lie outside the file (each is in " +
                    (dir / "sndbank.log") + ")"}));
  EXPECT_NE(dir.read("sndbank.log").find("entry 10 (e9)"), std::string::npos);
  // The next bank shows its own first few again.
  messages.clear();
  ASSERT_TRUE(load_bank(dir / "sound9.snd", model));
  EXPECT_EQ(messages.size(), 5u);
}

TEST_F(Model, AnEmptyNameIsRefusedWithTheReason) {
  dir.write("sound1.snd", make_bank(ABC));
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "sound1.snd", model));
  for (const std::string &name : {std::string(), std::string("\0x", 2)}) {
    messages.clear();
    EXPECT_FALSE(rename_entry(model, 0, name));
    EXPECT_EQ(messages, std::vector<std::string>{
                            "An entry's name cannot be empty: its WAV file "
                            "would be the hidden .wav"});
  }
  EXPECT_FALSE(bank_modified(model));
}

// Names that reach one WAV file are marked, by the rules of the system the
// export runs on.
TEST_F(Model, RepeatedNamesFollowTheSystemsRules) {
  const struct {
    const char *label;
    std::vector<std::string> names;
    std::vector<bool> posix, windows;
  } cases[] = {
      {"one name twice", {"boom", "zap", "boom"}, {0, 0, 1}, {0, 0, 1}},
      {"names of another case", {"Boom", "boom", "BOOM"}, {0, 0, 0}, {0, 1, 1}},
      {"accented letters", {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"}, {0, 0}, {0, 1}},
      {"a last dot is escaped, no repeat", {"boom.", "boom"}, {0, 0}, {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    MODEL_STATE state;
    for (const std::string &name : c.names) state.entries.push_back({name, {}});
    EXPECT_EQ(repeated_entries(state, POSIX_FILE_NAMES), c.posix);
    EXPECT_EQ(repeated_entries(state, WINDOWS_FILE_NAMES), c.windows);
  }
}

TEST_F(Model, ReplaceFromFolderFindsEachEntrysFileAsImportFindsAListLines) {
  // One folder: a/b's file as export names it; hit's NAME~3 beside its
  // plain file; quiet's WAV before its FLAC; a file that is no sound; a
  // sound no entry has; a file of no sound extension.
  put_files(dir.path(), {{"files/boom.wav", exported_wav("\x01")},
                         {"files/a%2Fb.wav", exported_wav("\x02")},
                         {"files/hit.wav", exported_wav("\x03")},
                         {"files/hit~3.wav", exported_wav("\x04")},
                         {"files/quiet.wav", exported_wav("\x05")},
                         {"files/quiet.flac", "not read"},
                         {"files/clip.wav", "not a sound"},
                         {"files/stray.wav", exported_wav("\x06")},
                         {"files/notes.txt", "boom"}});
  const std::vector<Sound> bank = {{"boom", "\x10"}, {"a/b", "\x11"},
                                   {"hit", "\x12"},  {"quiet", "\x13"},
                                   {"clip", "\x14"}, {"door", "\x15"}};
  const struct {
    const char *bank_name;  // soundK.snd takes NAME~K first, as its list
    std::vector<Sound> after;
    std::vector<std::string> summary;
  } cases[] = {
      {"sound3.snd",
       {{"boom", "\x01"}, {"a/b", "\x02"}, {"hit", "\x04"},
        {"quiet", "\x05"}, {"clip", "\x14"}, {"door", "\x15"}},
       {"Replaced 4 entries:", "  1 boom from boom.wav",
        "  2 a/b from a%2Fb.wav", "  3 hit from hit~3.wav",
        "  4 quiet from quiet.wav",
        "1 entry with no file in the folder, kept as they were:", "  6 door",
        "1 file that could not be read (see above), their entries kept as "
        "they were:",
        "  clip.wav",
        "3 sound files that no entry reads, left out:", "  hit.wav",
        "  quiet.flac", "  stray.wav"}},
      {"other.snd",
       {{"boom", "\x01"}, {"a/b", "\x02"}, {"hit", "\x03"},
        {"quiet", "\x05"}, {"clip", "\x14"}, {"door", "\x15"}},
       {"Replaced 4 entries:", "  1 boom from boom.wav",
        "  2 a/b from a%2Fb.wav", "  3 hit from hit.wav",
        "  4 quiet from quiet.wav",
        "1 entry with no file in the folder, kept as they were:", "  6 door",
        "1 file that could not be read (see above), their entries kept as "
        "they were:",
        "  clip.wav",
        "3 sound files that no entry reads, left out:", "  hit~3.wav",
        "  quiet.flac", "  stray.wav"}},
  };
  for (const auto &c : cases) {
    dir.write(c.bank_name, make_bank(bank));
    BANK_MODEL model;
    ASSERT_TRUE(load_bank(dir / c.bank_name, model)) << c.bank_name;
    messages.clear();
    FOLDER_SOUNDS found;
    read_folder_sounds(model, dir / "files", found);
    EXPECT_EQ(entries_of(model), entries_of(bank)) << "read alone changes it";
    // The file that is no sound, with import's own message.
    EXPECT_EQ(messages,
              std::vector<std::string>{"Couldn't open " +
                                       (dir / "files/clip.wav") +
                                       " for input: not a sound file"})
        << c.bank_name;
    EXPECT_EQ(folder_sounds_summary(model, found), c.summary) << c.bank_name;
    ASSERT_TRUE(replace_from_folder(model, found)) << c.bank_name;
    EXPECT_EQ(entries_of(model), entries_of(c.after)) << c.bank_name;
    EXPECT_EQ(model.state.edit, "Replace from Folder");
    // One undo step takes every replacement back.
    ASSERT_TRUE(undo(model));
    EXPECT_EQ(entries_of(model), entries_of(bank)) << c.bank_name;
    EXPECT_FALSE(bank_modified(model)) << c.bank_name;
  }

  // A folder with nothing for the bank is no edit.
  BANK_MODEL model;
  ASSERT_TRUE(load_bank(dir / "other.snd", model));
  FOLDER_SOUNDS found;
  read_folder_sounds(model, dir / "lists-none", found);
  EXPECT_EQ(found.without_file.size(), bank.size());
  EXPECT_FALSE(replace_from_folder(model, found));
  EXPECT_TRUE(model.undo_states.empty());
}

}  // namespace
