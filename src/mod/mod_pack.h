// A mod pack, NAME.sndmod: a zip archive of mod.txt, which says in words
// what changes in which bank, and the new sounds, each a FLAC file of the
// bank's own bytes (8-bit mono 22050 Hz, so that they come back exactly).
// This unit turns a pack's bytes into MOD_PACK and back, checking
// everything it reads; it opens no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mod_changes.h"

// The first line of mod.txt, which names its format.
#define MOD_TEXT_FIRST_LINE "sndbank mod pack 1"
#define MOD_TEXT_NAME "mod.txt"

// Limits checked before anything is unpacked, from the sizes the archive
// declares, and again while unpacking: a pack that claims little and holds
// much is stopped at what it claimed.
constexpr int64_t MOD_PACK_FILE_LIMIT = int64_t{1} << 31;  // the .sndmod
constexpr int64_t MOD_UNPACKED_LIMIT = int64_t{1} << 31;   // all members
constexpr int64_t MOD_TEXT_LIMIT = int64_t{16} << 20;      // mod.txt
constexpr int MOD_MEMBER_LIMIT = 100000;
// How many times its packed size a member may unpack to (plus 1 MiB).
constexpr uint64_t MOD_PACKING_RATIO_LIMIT = 64;

struct MOD_BANK {
  std::string file_name;  // sound3.snd: a plain name, in the pack's folder
  int64_t original_size = 0;
  int original_count = 0;  // its entries
  std::string original_sha256;
  int64_t edited_size = 0;
  std::string edited_sha256;
  std::vector<MOD_CHANGE> changes;
};

struct MOD_PACK {
  std::string title, author;
  std::vector<std::string> description;  // its lines
  std::vector<MOD_BANK> banks;
};

// mod.txt of a pack.
std::string mod_text(const MOD_PACK &pack);

// Gives each new sound of the pack the path it has in the archive.
void name_pack_sounds(MOD_PACK &pack);

// The archive's bytes. False when libzip or the FLAC encoder fails; error
// says why.
bool write_mod_pack(const MOD_PACK &pack, std::string &bytes,
                    std::string &error);

// Reads and checks a pack's bytes: the archive whole, every member's path
// inside the pack, mod.txt line by line, each change inside its bank, each
// sound 8-bit mono 22050 Hz of the length and digest given. False with
// problem saying what is wrong, in words for "PACK is refused: ...".
// text receives mod.txt as the pack holds it.
bool read_mod_pack(const std::string &bytes, MOD_PACK &pack, std::string &text,
                   std::string &problem);

// A name as mod.txt writes it: in quotes, with %XX for '%', '"', control
// bytes and bytes that are not UTF-8. read_quoted_name reads it back from
// text at position at, which it moves past it.
std::string quoted_name(const std::string &name);
bool read_quoted_name(const std::string &text, size_t &at, std::string &name);

// A bank's sound as FLAC, and back. decode_bank_sound refuses a stream
// that is not 8-bit mono 22050 Hz, or longer than limit samples.
bool encode_bank_sound(const std::string &sound, std::string &flac);
enum SOUND_DECODE_RESULT {
  SOUND_DECODED,
  SOUND_NOT_FLAC,       // damaged, or no FLAC stream
  SOUND_NOT_BANK_FORM,  // not 8-bit mono 22050 Hz
  SOUND_TOO_LONG,
};
SOUND_DECODE_RESULT decode_bank_sound(const std::string &flac, int64_t limit,
                                      std::string &sound);

// Whether a path inside the archive stays inside the folder it would be
// unpacked into: relative, no "..", no backslash, no drive letter.
bool is_safe_member_path(const std::string &path);
