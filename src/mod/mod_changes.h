// The difference between two states of a bank as a list of changes, and
// those changes carried onto a bank: the original the pack was made from,
// which then becomes the edited bank exactly, or another state of it,
// which takes each change wherever the entries it touches are found.
// Nothing here reads or writes a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An entry of a bank in memory: its name (the name field up to the first
// NUL, at most 8 bytes) and its signed 8-bit sound.
struct MOD_ENTRY {
  std::string name;
  std::string sound;
};

// An entry of the bank a change list was made from, as the pack names it:
// its position (from 1), its name and the SHA-256 of its sound.
struct ENTRY_REF {
  int position = 0;
  std::string name;
  std::string sha256;
};

enum CHANGE_KIND {
  CHANGE_REPLACED,  // the entry's sound is another
  CHANGE_RENAMED,   // the entry's name is another
  CHANGE_DELETED,
  CHANGE_MOVED,     // the entry goes after the anchor
  CHANGE_INSERTED,  // a new entry goes after the anchor
};

// Where a moved or inserted entry goes: at the start of the bank, after an
// entry of the original, or after an entry that an earlier line inserted.
enum ANCHOR_KIND { ANCHOR_START, ANCHOR_ORIGINAL, ANCHOR_INSERTED };

struct MOD_CHANGE {
  CHANGE_KIND kind = CHANGE_REPLACED;
  ENTRY_REF entry;            // the original entry; not for an insertion
  int inserted_position = 0;  // an insertion's position in the edited bank
  std::string new_name;       // renamed, inserted
  // The new sound of a replacement or insertion: its file in the pack, its
  // length and digest, and (once read) its bytes.
  std::string sound_path;
  int64_t sound_length = 0;
  std::string sound_sha256;
  std::string sound;
  ANCHOR_KIND anchor = ANCHOR_START;  // moved, inserted
  ENTRY_REF anchor_entry;  // ANCHOR_ORIGINAL: that entry; ANCHOR_INSERTED:
                           // the insertion's position and name
};

// The changes that make edited of original, none where the two are equal.
// Entries are paired by name and sound, then by name (a replaced sound),
// then by sound (a rename); the rest are deleted or inserted. Entries that
// keep their order are the longest such run; the others are moved, each
// after the entry that precedes it in edited. Order: deletions,
// replacements and renames in original's order, then moves and insertions
// in edited's. New sounds get sound_path "" for the caller to name.
std::vector<MOD_CHANGE> diff_banks(const std::vector<MOD_ENTRY> &original,
                                   const std::vector<MOD_ENTRY> &edited);

// Why an entry a change list touches was not found in the bank.
enum CONFLICT_REASON {
  CONFLICT_GONE,         // no entry has its name
  CONFLICT_OTHER_SOUND,  // an entry of its name holds another sound
};

struct CONFLICT {
  ENTRY_REF entry;
  CONFLICT_REASON reason;
};

// An entry a change list touches, found in the bank at another position
// than the list names.
struct FOUND_ELSEWHERE {
  ENTRY_REF entry;
  int found_position;  // from 1
};

// Carries the changes onto entries. Each entry the changes touch (changed,
// or an anchor) is looked for by name and sound at its own position, then
// anywhere, each bank entry taken once. False, with entries unchanged and
// every entry not found in conflicts, when any is missing. The changes are
// those of a pack already checked (read_mod_pack), in their order.
bool apply_changes(const std::vector<MOD_CHANGE> &changes,
                   std::vector<MOD_ENTRY> &entries,
                   std::vector<CONFLICT> &conflicts,
                   std::vector<FOUND_ELSEWHERE> &found_elsewhere);

// Checks that changes can be carried onto a bank of original_count
// entries: positions inside it, no entry changed twice the same way or
// after its deletion, every anchor a kept entry placed before it is used,
// insertions numbered once. Empty when they can; else what is wrong, and
// line_index the change it is found at.
std::string check_changes(const std::vector<MOD_CHANGE> &changes,
                          int original_count, size_t &line_index);
