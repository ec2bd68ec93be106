// Mod pack harness: the input is a .sndmod, read as apply reads one: the
// zip archive and its members' paths and sizes, mod.txt line by line, each
// FLAC sound. An input that is no zip archive is taken as mod.txt and
// packed alone, so that mutations reach the text reader past the archive's
// checksums. A pack that reads is written back and its changes carried
// onto an empty bank, which finds none of their entries.
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mod_changes.h"
#include "mod_pack.h"

namespace {

// A zip archive of mod.txt alone, holding text as it is.
std::string pack_of_text(const std::string &text) {
  zip_error_t error;
  zip_error_init(&error);
  std::string bytes;
  zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!source) return bytes;
  zip_source_keep(source);
  zip_t *archive = zip_open_from_source(source, ZIP_TRUNCATE, nullptr);
  zip_source_t *member =
      archive ? zip_source_buffer(archive, text.data(), text.size(), 0)
              : nullptr;
  if (member && zip_file_add(archive, MOD_TEXT_NAME, member, 0) < 0)
    zip_source_free(member);
  zip_stat_t stat;
  if (archive && zip_close(archive) == 0 &&
      zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
    bytes.resize(stat.size);
    if (zip_source_read(source, bytes.data(), stat.size) !=
        static_cast<zip_int64_t>(stat.size))
      bytes.clear();
    zip_source_close(source);
  } else if (archive) {
    zip_discard(archive);
  }
  zip_source_free(source);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (bytes.compare(0, 4, "PK\x03\x04", 4) != 0) bytes = pack_of_text(bytes);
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
