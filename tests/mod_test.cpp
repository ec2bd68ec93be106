// Mod packs: SHA-256 against its published vectors; the difference of two
// banks carried onto the original (which gives the edited bank byte for
// byte) and onto a bank that differs (which takes the changes where their
// entries are found, or nothing); all banks written or none; taking a pack
// off; every kind of bad pack refused by name; sndbank-mod's statuses.
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bank_model.h"
#include "mod_changes.h"
#include "mod_files.h"
#include "mod_pack.h"
#include "sha256.h"
#include "test_support.h"

using namespace sndbank_test;

namespace {

std::vector<std::string> messages;

void keep_message(const std::string &text, void *) { messages.push_back(text); }

std::string all_messages() {
  std::string text;
  for (const std::string &message : messages) text += message + "\n";
  return text;
}

class Mod : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_model_library(keep_message, nullptr));
    messages.clear();
  }
  ScratchDir dir;
};

std::vector<MOD_ENTRY> entries_of(const std::vector<Sound> &sounds) {
  std::vector<MOD_ENTRY> entries;
  for (const Sound &sound : sounds) entries.push_back({sound.name, sound.data});
  return entries;
}

std::string text_of(const std::vector<MOD_ENTRY> &entries) {
  std::string text;
  for (const MOD_ENTRY &entry : entries)
    text += entry.name + "=" + hex(entry.sound) + "; ";
  return text;
}

// Bytes that differ from sound to sound, so a misplaced one shows.
Bytes tone(char seed, size_t size) {
  Bytes bytes;
  for (size_t i = 0; i < size; i++) bytes += static_cast<char>(seed + i * 3);
  return bytes;
}

const Sound A{"a", tone(1, 300)}, B{"b", tone(2, 20)}, C{"c", tone(3, 7)},
    D{"d", ""}, X{"x", tone(9, 1000)};

// A pack of one bank, sound1.snd, from original to edited, as its bytes.
Bytes pack_bytes(const std::vector<Sound> &original,
                 const std::vector<Sound> &edited) {
  MOD_PACK pack;
  MOD_BANK bank;
  bank.file_name = "sound1.snd";
  const Bytes original_bank = make_bank(original);
  const Bytes edited_bank = make_bank(edited);
  bank.original_size = static_cast<int64_t>(original_bank.size());
  bank.original_count = static_cast<int>(original.size());
  bank.original_sha256 = sha256_of(original_bank.data(), original_bank.size());
  bank.edited_size = static_cast<int64_t>(edited_bank.size());
  bank.edited_sha256 = sha256_of(edited_bank.data(), edited_bank.size());
  bank.changes = diff_banks(entries_of(original), entries_of(edited));
  pack.banks.push_back(bank);
  name_pack_sounds(pack);
  std::string bytes, error;
  EXPECT_TRUE(write_mod_pack(pack, bytes, error)) << error;
  return bytes;
}

// A zip of these members, in this order, stored as they are.
Bytes zip_of(const std::vector<std::pair<std::string, Bytes>> &members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(source);
  zip_t *archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  for (const auto &[name, bytes] : members) {
    zip_source_t *member =
        zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), member, 0);
    EXPECT_GE(index, 0) << name;
    zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  zip_source_stat(source, &stat);
  Bytes out(stat.size, '\0');
  zip_source_open(source);
  zip_source_read(source, out.data(), stat.size);
  zip_source_close(source);
  zip_source_free(source);
  return out;
}

// The members of a zip, in order.
std::vector<std::pair<std::string, Bytes>> members_of(const Bytes &zip) {
  zip_error_t error;
  zip_source_t *source =
      zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  std::vector<std::pair<std::string, Bytes>> members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); i++) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    Bytes bytes(stat.size, '\0');
    zip_file_t *file = zip_fopen_index(archive, i, 0);
    zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    members.emplace_back(stat.name, bytes);
  }
  zip_discard(archive);
  return members;
}

Bytes replaced(Bytes text, const Bytes &from, const Bytes &to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, Bytes::npos) << from << " in " << text;
  if (at != Bytes::npos) text.replace(at, from.size(), to);
  return text;
}

// A FLAC stream of the bytes in another form than a bank's.
Bytes flac_of(const Bytes &sound, unsigned channels, unsigned bits,
              unsigned rate) {
  struct OUT {
    Bytes bytes;
  } out;
  FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  const auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                        size_t count, uint32_t, uint32_t, void *context) {
    static_cast<OUT *>(context)->bytes.append(
        reinterpret_cast<const char *>(buffer), count);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr,
                                   &out);
  std::vector<FLAC__int32> samples;
  for (char byte : sound)
    for (unsigned c = 0; c < channels; c++)
      samples.push_back(static_cast<signed char>(byte));
  FLAC__stream_encoder_process_interleaved(encoder, samples.data(),
                                           sound.size());
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return out.bytes;
}

TEST(Sha256, GivesThePublishedDigests) {
  const struct {
    Bytes message;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sha256_of(c.message.data(), c.message.size()), c.digest)
        << c.message.size() << " bytes";
    // In pieces that end on either side of each block's end.
    SHA256 hash;
    sha256_start(hash);
    for (size_t at = 0, piece = 1; at < c.message.size();
         at += piece, piece = piece % 131 + 63) {
      piece = std::min(piece, c.message.size() - at);
      sha256_add(hash, c.message.data() + at, piece);
    }
    EXPECT_EQ(sha256_finish(hash), c.digest) << c.message.size() << " bytes";
  }
}

// Each pair of banks, through a whole pack and back: the original takes it
// and becomes the edited bank exactly.
TEST(ModChanges, APackTurnsTheOriginalIntoTheEditedBank) {
  const Sound A2{"a", tone(5, 301)}, Long{"eightchr", tone(7, 3)};
  const struct {
    const char *edit;
    std::vector<Sound> original, edited;
  } cases[] = {
      {"replaced", {A, B, C}, {A, {"b", tone(4, 20)}, C}},
      {"renamed", {A, B, C}, {A, {"bee", B.data}, C}},
      {"deleted", {A, B, C}, {A, C}},
      {"inserted at the start", {A, B}, {X, A, B}},
      {"inserted in the middle", {A, B}, {A, X, B}},
      {"inserted at the end", {A, B}, {A, B, X}},
      {"inserted in a row", {A, B}, {A, X, Long, D, B}},
      {"moved down", {A, B, C, D}, {B, C, A, D}},
      {"moved up", {A, B, C, D}, {D, A, B, C}},
      {"swapped", {A, B}, {B, A}},
      {"reversed", {A, B, C, D}, {D, C, B, A}},
      {"all replaced", {A, B}, {A2, {"b", ""}}},
      {"every kind", {A, B, C, D}, {{"cc", C.data}, X, A2, {"d", tone(8, 5)}}},
      {"repeated entries", {A, A, B, A}, {A, B, A, X, A}},
      {"from empty", {}, {A, B}},
      {"to empty", {A, B}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.edit);
    MOD_PACK pack;
    std::string text, problem;
    ASSERT_TRUE(
        read_mod_pack(pack_bytes(c.original, c.edited), pack, text, problem))
        << problem;
    std::vector<MOD_ENTRY> entries = entries_of(c.original);
    std::vector<CONFLICT> conflicts;
    std::vector<FOUND_ELSEWHERE> found;
    ASSERT_TRUE(apply_changes(pack.banks[0].changes, entries, conflicts, found))
        << text;
    EXPECT_EQ(text_of(entries), text_of(entries_of(c.edited))) << text;
    EXPECT_TRUE(found.empty()) << text;
  }
}

TEST(ModChanges, AnEditThatNetsToNothingIsNoChange) {
  EXPECT_TRUE(diff_banks(entries_of({A, B, C}), entries_of({A, B, C})).empty());
  EXPECT_TRUE(diff_banks(entries_of({A, A}), entries_of({A, A})).empty());
}

// The player's bank differs from the original: the changes go where their
// entries are, or, where one is not found, nowhere, naming it.
TEST(ModChanges, ABankThatDiffersTakesThePackWhereItsEntriesAreFound) {
  const Sound B2{"b", tone(6, 20)}, Y{"y", tone(11, 4)};
  const std::vector<MOD_CHANGE> changes =
      diff_banks(entries_of({A, B, C}), entries_of({A, B2, X, C}));
  const struct {
    const char *bank;
    std::vector<Sound> players, expected;
    std::string conflicts;  // position name reason; ...
  } cases[] = {
      {"another entry changed",
       {A, B, {"c", "\x01"}},
       {A, B2, X, {"c", "\x01"}},
       ""},
      {"an entry added before", {Y, A, B, C}, {Y, A, B2, X, C}, ""},
      {"an untouched entry added", {A, B, C, Y}, {A, B2, X, C, Y}, ""},
      {"the replaced entry replaced", {A, {"b", "\x05"}, C}, {}, "2 b other; "},
      {"the anchor gone", {A, C}, {}, "2 b gone; "},
      {"the entries reordered", {C, B, A}, {C, B2, X, A}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bank);
    std::vector<MOD_ENTRY> entries = entries_of(c.players);
    std::vector<CONFLICT> conflicts;
    std::vector<FOUND_ELSEWHERE> found;
    const bool applied = apply_changes(changes, entries, conflicts, found);
    std::string conflict_text;
    for (const CONFLICT &conflict : conflicts)
      conflict_text +=
          std::to_string(conflict.entry.position) + " " + conflict.entry.name +
          " " + (conflict.reason == CONFLICT_GONE ? "gone" : "other") + "; ";
    EXPECT_EQ(conflict_text, c.conflicts);
    EXPECT_EQ(applied, c.conflicts.empty());
    EXPECT_EQ(text_of(entries),
              text_of(entries_of(applied ? c.expected : c.players)));
  }
}

// Through the files: apply on the original, on a bank that differs, on one
// that conflicts, then take the pack off again.
TEST_F(Mod, AppliesAndTakesOffThroughTheFiles) {
  const Sound B2{"b", tone(6, 20)}, Y{"y", tone(11, 4)};
  put_files(dir.path(),
            {{"orig/sound1.snd", make_bank({A, B, C, D})},
             {"orig/sound2.snd", make_bank({A})},
             {"edit/sound1.snd", make_bank({A, B2, X, D})},
             {"edit/sound2.snd", make_bank({A})},
             {"exact/sound1.snd", make_bank({A, B, C, D})},
             {"other/sound1.snd", make_bank({Y, A, B, C, D})},
             {"other/sound1.snd.bak", "the game's own"},
             {"clash/sound1.snd", make_bank({A, {"b", "1"}, C, D})}});
  const std::string pack = dir / "p.sndmod";
  ASSERT_TRUE(make_mod_pack(dir / "orig", dir / "edit", pack, {"T", "A", ""}))
      << all_messages();

  ASSERT_TRUE(apply_mod_pack(pack, dir / "exact")) << all_messages();
  expect_files(dir / "exact", {{"sound1.snd", make_bank({A, B2, X, D})},
                               {"sound1.snd.bak", make_bank({A, B, C, D})}});

  ASSERT_TRUE(apply_mod_pack(pack, dir / "other")) << all_messages();
  EXPECT_EQ(read_file(dir / "other/sound1.snd"), make_bank({Y, A, B2, X, D}));
  // A .bak there already is the original, and stays.
  EXPECT_EQ(read_file(dir / "other/sound1.snd.bak"), "the game's own");

  messages.clear();
  EXPECT_FALSE(apply_mod_pack(pack, dir / "clash"));
  expect_files(dir / "clash",
               {{"sound1.snd", make_bank({A, {"b", "1"}, C, D})}});
  EXPECT_NE(all_messages().find("entry 2 (b) of the original is not there"),
            std::string::npos)
      << all_messages();

  // The player's own change (Z at the end) stays; the pack's go.
  const Sound Z{"z", tone(12, 9)};
  write_file(dir / "exact/sound1.snd", make_bank({A, B2, X, D, Z}));
  ASSERT_TRUE(remove_mod_pack(pack, dir / "exact")) << all_messages();
  EXPECT_EQ(read_file(dir / "exact/sound1.snd"), make_bank({A, B, C, D, Z}));

  // Without the original, or with another one, nothing is written.
  write_file(dir / "exact/sound1.snd", make_bank({A, B2, X, D}));
  write_file(dir / "exact/sound1.snd.bak", make_bank({A, B}));
  messages.clear();
  EXPECT_FALSE(remove_mod_pack(pack, dir / "exact"));
  EXPECT_NE(all_messages().find("is not the original"), std::string::npos)
      << all_messages();
  std::remove((dir / "exact/sound1.snd.bak").c_str());
  messages.clear();
  EXPECT_FALSE(remove_mod_pack(pack, dir / "exact"));
  EXPECT_NE(all_messages().find("is gone"), std::string::npos)
      << all_messages();
  expect_files(dir / "exact", {{"sound1.snd", make_bank({A, B2, X, D})}});
}

// The editor's pack: one bank against its .bak, named as the bank; what
// mod_pack_text gives is what show prints.
TEST_F(Mod, MakesAPackOfOneBankAndItsBak) {
  put_files(dir.path(), {{"mine/sound1.snd", make_bank({A, X, D})},
                         {"mine/sound1.snd.bak", make_bank({A, B, D})},
                         {"play/sound1.snd", make_bank({A, B, D})}});
  const std::string pack = dir / "p.sndmod";
  ASSERT_TRUE(make_bank_mod_pack(dir / "mine/sound1.snd.bak",
                                 dir / "mine/sound1.snd", pack,
                                 {"T", "A", ""}))
      << all_messages();
  std::string text;
  ASSERT_TRUE(mod_pack_text(pack, text)) << all_messages();
  EXPECT_NE(text.find("\nbank \"sound1.snd\"\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  ASSERT_TRUE(apply_mod_pack(pack, dir / "play")) << all_messages();
  EXPECT_EQ(read_file(dir / "play/sound1.snd"), make_bank({A, X, D}));

  // Nothing changed: no pack.
  messages.clear();
  EXPECT_FALSE(make_bank_mod_pack(dir / "mine/sound1.snd.bak",
                                  dir / "mine/sound1.snd.bak",
                                  dir / "none.sndmod", {}));
  EXPECT_NE(all_messages().find("hold the same sounds"), std::string::npos)
      << all_messages();
}

// Three banks, the third of which cannot be written for want of room: the
// first two stay as they were.
TEST_F(Mod, WritesEveryBankOrNone) {
  ScratchDir disk;
  TmpfsMount mount(disk.path(), 256 * 1024);
  if (!mount.mounted()) GTEST_SKIP() << mount.error();
  const Sound Big{"big", tone(13, 96 * 1024)}, Big2{"big", tone(14, 96 * 1024)};
  const Files originals = {{"sound1.snd", make_bank({A})},
                           {"sound2.snd", make_bank({B})},
                           {"sound3.snd", make_bank({Big})}};
  put_files(dir / "orig", originals);
  put_files(dir / "edit", {{"sound1.snd", make_bank({X})},
                           {"sound2.snd", make_bank({C})},
                           {"sound3.snd", make_bank({Big2})}});
  const std::string pack = dir / "p.sndmod";
  ASSERT_TRUE(make_mod_pack(dir / "orig", dir / "edit", pack, {}))
      << all_messages();
  put_files(disk.path(), originals);
  messages.clear();
  EXPECT_FALSE(apply_mod_pack(pack, disk.path()));
  EXPECT_NE(all_messages().find("sound3.snd"), std::string::npos)
      << all_messages();
  for (const auto &[name, bytes] : originals)
    EXPECT_EQ(first_difference(bytes, read_file(disk / name)), "") << name;
}

// Three banks, the third of which is a mount point, which can be read and
// written beside but not replaced: the first two, already in place, get
// their old bytes back.
TEST_F(Mod, PutsBackTheBanksWrittenWhenALaterOneCannotTakeItsPlace) {
  const Files originals = {{"sound1.snd", make_bank({A})},
                           {"sound2.snd", make_bank({B})},
                           {"sound3.snd", make_bank({C})}};
  put_files(dir / "orig", originals);
  put_files(dir / "edit", {{"sound1.snd", make_bank({X})},
                           {"sound2.snd", make_bank({X, B})},
                           {"sound3.snd", make_bank({D})}});
  const std::string pack = dir / "p.sndmod";
  ASSERT_TRUE(make_mod_pack(dir / "orig", dir / "edit", pack, {}))
      << all_messages();
  put_files(dir / "play", originals);
  const std::string third = dir / "play/sound3.snd";
  if (mount(third.c_str(), third.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "A bind mount needs root: " << std::strerror(errno);
  messages.clear();
  const bool applied = apply_mod_pack(pack, dir / "play");
  umount2(third.c_str(), MNT_DETACH);
  EXPECT_FALSE(applied);
  EXPECT_NE(all_messages().find("Could not write " + third), std::string::npos)
      << all_messages();
  for (const auto &[name, bytes] : originals)
    EXPECT_EQ(first_difference(bytes, read_file(dir / ("play/" + name))), "")
        << name;
}

// Each kind of bad pack, refused with the problem named and no bank
// changed.
TEST_F(Mod, RefusesBadPacksByName) {
  const Bytes good = pack_bytes({A, B, C}, {A, {"b", tone(4, 20)}, C});
  const auto members = members_of(good);
  ASSERT_EQ(members.size(), 2u);
  const Bytes text = members[0].second, flac = members[1].second;
  const std::string sound_path = members[1].first;
  const auto with_text = [&](const Bytes &new_text) {
    return zip_of({{"mod.txt", new_text}, {sound_path, flac}});
  };
  // The first member's unpacked size, in its local header and in the
  // central directory, made 4 GB: a zip bomb.
  Bytes huge = zip_of({{"mod.txt", text}, {sound_path, flac}});
  for (const Bytes &signature :
       {Bytes("PK\x03\x04", 4), Bytes("PK\x01\x02", 4)}) {
    const size_t at = huge.find(signature) + (signature[2] == 3 ? 22 : 24);
    huge.replace(at, 4, le32(0xF0000000));
  }
  const struct {
    const char *problem;
    Bytes pack;
    std::string expected;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "no zip archive"},
      {"not a zip", Bytes(200, 'x'), "no zip archive"},
      {"no mod.txt", zip_of({{sound_path, flac}}), "holds no mod.txt"},
      {"unknown line", with_text(text + "frobbed 1 \"a\"\n"),
       "line " +
           std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
           " of mod.txt: it is no line of the format"},
      {"a bank twice", with_text(text + "bank \"SOUND1.SND\"\n"),
       "comes twice"},
      {"another format", with_text(replaced(text, "pack 1", "pack 2")),
       "line 1 of mod.txt"},
      {"outside the bank",
       with_text(replaced(text, "replaced 2 ", "replaced 4 ")),
       "entry 4 lies outside the bank, which has 3 entries"},
      {"name too long",
       with_text(
           replaced(text, "replaced 2 \"b\"", "replaced 2 \"b2345678x\"")),
       "longer than 8 bytes"},
      {"sound of 16 bits",
       zip_of({{"mod.txt", text},
               {sound_path, flac_of(tone(4, 20), 1, 16, 22050)}}),
       "is not 8-bit mono at 22050 Hz"},
      {"sound in stereo",
       zip_of({{"mod.txt", text},
               {sound_path, flac_of(tone(4, 20), 2, 8, 22050)}}),
       "is not 8-bit mono at 22050 Hz"},
      {"sound at 44100 Hz",
       zip_of({{"mod.txt", text},
               {sound_path, flac_of(tone(4, 20), 1, 8, 44100)}}),
       "is not 8-bit mono at 22050 Hz"},
      {"another sound",
       zip_of({{"mod.txt", text},
               {sound_path, flac_of(tone(5, 20), 1, 8, 22050)}}),
       "does not hold the sound"},
      {"parent path",
       zip_of({{"mod.txt", text}, {sound_path, flac}, {"../evil", "x"}}),
       "../evil, a path that would leave its folder"},
      {"absolute path",
       zip_of({{"mod.txt", text}, {sound_path, flac}, {"/evil", "x"}}),
       "/evil, a path that would leave its folder"},
      {"drive letter",
       zip_of({{"mod.txt", text}, {sound_path, flac}, {"C:/evil", "x"}}),
       "C:/evil, a path that would leave its folder"},
      {"backslash",
       zip_of(
           {{"mod.txt", text}, {sound_path, flac}, {"a\\..\\..\\evil", "x"}}),
       "a path that would leave its folder"},
      {"sound path leaving",
       with_text(replaced(text, "with " + sound_path, "with ../x.flac")),
       "the path ../x.flac would leave the pack's folder"},
      {"bank leaving the folder",
       with_text(
           replaced(text, "bank \"sound1.snd\"", "bank \"../sound1.snd\"")),
       "is no .snd file of the pack's folder"},
      {"declared 4 GB", huge, "mod.txt would unpack to far more than it holds"},
  };
  put_files(dir.path(), {{"sound1.snd", make_bank({A, B, C})}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.problem);
    MOD_PACK pack;
    std::string read_text, problem;
    EXPECT_FALSE(read_mod_pack(c.pack, pack, read_text, problem));
    EXPECT_NE(problem.find(c.expected), std::string::npos)
        << "problem: " << problem;
    write_file(dir / "bad.sndmod", c.pack);
    messages.clear();
    EXPECT_FALSE(apply_mod_pack(dir / "bad.sndmod", dir.path()));
    EXPECT_NE(all_messages().find("bad.sndmod is refused"), std::string::npos)
        << all_messages();
  }
  expect_files(dir.path(), {{"sound1.snd", make_bank({A, B, C})},
                            {"bad.sndmod", cases[std::size(cases) - 1].pack}});
}

// The program itself: its statuses, and a pack of 10 GB refused before it
// is read.
TEST(ModTool, ExitsWithTheStatusesSndbankUses) {
  ScratchDir dir;
  put_files(dir.path(), {{"orig/sound1.snd", make_bank({A, B})},
                         {"edit/sound1.snd", make_bank({A, X})},
                         {"play/sound1.snd", make_bank({A, B})},
                         {"clash/sound1.snd", make_bank({A, C})},
                         {"odd/sound1.snd", make_bank({A, X}) + "tail"}});
  write_file(dir / "huge.sndmod", "");
  ASSERT_EQ(truncate((dir / "huge.sndmod").c_str(), int64_t{10} << 30), 0);
  const struct {
    std::string args;
    int status;
    const char *output;
  } cases[] = {
      {"make orig edit p.sndmod --title 'Louder'", 0,
       "p.sndmod: 1 bank changed"},
      {"show p.sndmod", 0, "title: Louder"},
      {"apply p.sndmod play", 0, "play/sound1.snd: 2 changes of p.sndmod made"},
      {"apply p.sndmod clash", 1, "entry 2 (b) of the original is not there"},
      {"remove p.sndmod play", 0, "2 changes of p.sndmod taken off"},
      {"show huge.sndmod", 1, "huge.sndmod is refused: it is larger than"},
      {"make orig orig q.sndmod", 1, "hold the same sounds"},
      {"make orig odd q.sndmod", 1,
       "odd/sound1.snd is not laid out as sndbank writes banks"},
      {"", 0, "Usage:"},
      {"apply", 2, "Usage:"},
      {"make orig edit", 2, "Usage:"},
      {"unmake p.sndmod", 2, "Usage:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    int status = -1;
    const std::string output =
        shell("cd " + dir.path() + " && env -u DISPLAY " SNDBANK_MOD_PATH " " +
                  c.args + " 2>&1",
              &status);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }
  EXPECT_EQ(read_file(dir / "play/sound1.snd"), make_bank({A, B}));
  EXPECT_EQ(read_file(dir / "clash/sound1.snd"), make_bank({A, C}));
  EXPECT_FALSE(dir.exists("q.sndmod"));
}

}  // namespace
