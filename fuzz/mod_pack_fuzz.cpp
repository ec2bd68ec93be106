// Mod pack harness: the input is a .sndmod, read as apply reads one: the
// zip archive and its members' paths and sizes, mod.txt line by line, each
// FLAC sound. A pack that reads is written back and its changes carried
// onto an empty bank, which finds none of their entries.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mod_changes.h"
#include "mod_pack.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  MOD_PACK pack;
  std::string text, problem;
  if (!read_mod_pack(bytes, pack, text, problem)) return 0;
  mod_text(pack);
  for (const MOD_BANK &bank : pack.banks) {
    std::vector<MOD_ENTRY> entries;
    std::vector<CONFLICT> conflicts;
    std::vector<FOUND_ELSEWHERE> found;
    apply_changes(bank.changes, entries, conflicts, found);
  }
  return 0;
}
