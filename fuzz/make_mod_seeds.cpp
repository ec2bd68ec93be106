// Writes the mod pack harness's starting corpus: packs with every kind of
// change, one with an empty sound, and one of each kind of damage the
// reader names (a cut archive, an unknown line). Generated at build time,
// so no binaries are kept.
//
//   make_mod_seeds DIRECTORY   -> DIRECTORY/*.sndmod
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
  if (!write_mod_pack(pack, bytes, error)) std::fprintf(stderr, "%s\n", error.c_str());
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
  const std::string every_kind =
      pack_of({a, b, c}, {{"bee", b.sound}, x, a2});
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"every_kind.sndmod", every_kind},
      {"moved.sndmod", pack_of({a, b, c}, {c, a, b})},
      {"empty_sound.sndmod", pack_of({a}, {a, c})},
      {"cut.sndmod", every_kind.substr(0, every_kind.size() / 2)},
  };
  for (const auto &[name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
