// Writes the mod pack harness's starting corpus: packs with every kind of
// change, one with an empty sound, a cut one, and mod.txt files alone.
// Generated at build time, so no binaries are kept.
//
//   make_mod_seeds DIRECTORY   -> DIRECTORY/*.sndmod, DIRECTORY/*.txt
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mod_changes.h"
#include "mod_pack.h"
#include "sha256.h"

namespace {

std::string tone(char seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; i++) bytes += static_cast<char>(seed + i * 5);
  return bytes;
}

std::string pack_of(const std::vector<MOD_ENTRY> &original,
                    const std::vector<MOD_ENTRY> &edited) {
  MOD_PACK pack;
  pack.title = "Seed";
  pack.author = "make_mod_seeds";
  pack.description = {"A pack for the fuzzer to start from."};
  MOD_BANK bank;
  bank.file_name = "sound1.snd";
  bank.original_count = static_cast<int>(original.size());
  bank.original_sha256 = sha256_of("", 0);
  bank.edited_sha256 = sha256_of("", 0);
  bank.changes = diff_banks(original, edited);
  pack.banks.push_back(bank);
  name_pack_sounds(pack);
  std::string bytes, error;
  if (!write_mod_pack(pack, bytes, error))
    std::fprintf(stderr, "%s\n", error.c_str());
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_mod_seeds DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const MOD_ENTRY a{"a", tone(1, 40)}, b{"b", tone(2, 9)}, c{"c", ""},
      x{"new", tone(3, 30)}, a2{"a", tone(4, 41)};
  const std::string every_kind = pack_of({a, b, c}, {{"bee", b.sound}, x, a2});
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"every_kind.sndmod", every_kind},
      {"moved.sndmod", pack_of({a, b, c}, {c, a, b})},
      {"empty_sound.sndmod", pack_of({a}, {a, c})},
      {"cut.sndmod", every_kind.substr(0, every_kind.size() / 2)},
  };
  // mod.txt alone, which the harness packs itself: a pack whose sounds
  // are all in the archive needs none, and one with a line of each kind.
  MOD_PACK text_only;
  text_only.title = "Seed";
  MOD_BANK bank;
  bank.file_name = "sound1.snd";
  bank.original_count = 3;
  bank.original_sha256 = bank.edited_sha256 = sha256_of("", 0);
  bank.changes = diff_banks({a, b, c}, {c, {"bee", b.sound}, a});
  text_only.banks.push_back(bank);
  seeds.emplace_back("renamed_and_moved.txt", mod_text(text_only));
  bank.changes = diff_banks({a, b, c}, {{"bee", b.sound}, x, a2});
  text_only.banks[0] = bank;
  name_pack_sounds(text_only);
  seeds.emplace_back("every_kind.txt", mod_text(text_only));
  for (const auto &[name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
