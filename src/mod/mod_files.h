// Mod packs over files: made from two folders of banks, applied to the
// banks of a folder, taken off again. Banks are read and written by the
// core's bank units; every bank a pack touches is written whole or not at
// all, all of them or none. Failures are reported through show_message,
// naming the file; each returns false when any was.
#pragma once

#include <string>
#include <vector>

struct MOD_DESCRIPTION {
  std::string title, author, description;  // the description may have lines
};

bool make_mod_pack(const std::string &originals_folder,
                   const std::string &edited_folder,
                   const std::string &pack_path,
                   const MOD_DESCRIPTION &description);

// The same for one bank: the pack names it as the edited bank's file name
// (sound3.snd), whatever the original's (sound3.snd.bak).
bool make_bank_mod_pack(const std::string &original_path,
                        const std::string &edited_path,
                        const std::string &pack_path,
                        const MOD_DESCRIPTION &description);

bool apply_mod_pack(const std::string &pack_path, const std::string &folder);

bool remove_mod_pack(const std::string &pack_path, const std::string &folder);

// mod.txt of a pack, once the whole pack is checked, without its last line
// end; what show_mod_pack shows.
bool mod_pack_text(const std::string &pack_path, std::string &text);

// The file names of the banks a pack touches (sound3.snd), once the whole
// pack is checked.
bool mod_pack_banks(const std::string &pack_path,
                    std::vector<std::string> &file_names);

// Shows mod.txt of a pack, once the whole pack is checked.
bool show_mod_pack(const std::string &pack_path);
