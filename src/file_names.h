// File names: an entry's name to the name of its sound file and back, by
// the rules of the file system (POSIX or Windows), the NAME~N files of a
// name that an earlier bank has, the names of banks and lists, and the
// extensions of sound files. Shared by export, import, the platform unit
// and the editor's dialogs.
#pragma once

#include <cstddef>
#include <string>

// Which bytes of a name a file system cannot hold as they are in a file of
// the current directory.
enum FILE_NAME_RULES {
  POSIX_FILE_NAMES,    // '/', and the names "." and ".."
  WINDOWS_FILE_NAMES,  // also \ : * ? " < > |, control bytes, a last dot
                       // or space, and device names
};

// The stem of the file that holds a name (the sound file is the stem plus
// ".wav"). Every byte that the rules say a file name cannot hold becomes
// %XX, its value in two upper-case hexadecimal digits; so does a '%' that
// two hexadecimal digits follow, so that no two names meet in one stem. A
// name that is "." or ".." has each dot written so; under Windows rules a
// last dot or space is (Windows would drop it), and so is the first byte of
// a device name (CON, NUL.txt, "com1 .x" and the rest), so that CON gives
// %43ON. The '~' of a last '~' and digits is escaped too, so that no name
// meets the NAME~N file that -e writes for a name an earlier bank has
// (boom~2 gives boom%7E2). Bytes above 0x7F stay as they are.
std::string file_name_for(const std::string &name, FILE_NAME_RULES rules);

// What tells the files that stems name apart: two stems of one key name
// one file. Under POSIX rules the stem itself; under Windows rules the
// stem's characters (windows_file_name) with case folded as Windows folds
// it for the letters of Latin-1, Greek and Cyrillic, so that Boom and boom,
// or Été and été, are one file, as export finds when it writes them.
std::string file_name_key(const std::string &stem, FILE_NAME_RULES rules);

// Whether a list line, taken as a path, names the file it spells out: under
// Windows rules not when it holds a character that Windows reads as
// something else (a drive or stream ':' other than a drive's at the start,
// a wildcard, a control byte) or its last part is a device name.
bool is_literal_path(const std::string &line, FILE_NAME_RULES rules);

// Whether text[i] is a '%' that two hexadecimal digits follow, which a
// reader of %XX escapes would take for one.
bool starts_escape(const std::string &text, size_t i);

// Appends byte as %XX.
void append_escape(std::string &text, char byte);

// The name a stem holds: every %XX becomes its byte, except %00, as no
// name holds a NUL. The inverse of file_name_for under either rules.
std::string name_from_file_name(const std::string &stem);

// The stem of the file that export writes, where an earlier bank of the run
// has the name, for an entry of bank N: NAME~N.
std::string numbered_file_stem(const std::string &stem,
                               const std::string &bank_number);

// A bank's file name, soundN.snd, or its name list's, soundN.snd.txt, in
// any case, N of 1 to 9 digits. digits receives N as the name spells it.
bool read_bank_file_name(const std::string &file_name, std::string &digits,
                         bool &is_list);

// Whether a file name ends with extension (".snd"), in any case.
bool has_extension(const std::string &name, const char *extension);

// The extensions of sound files, each once, as the tool names them. A list
// line's sound file is looked for under the first LIST_LINE_EXTENSIONS, in
// this order: WAV first, the form export writes. The editor's file dialogs
// offer them all.
constexpr const char *SOUND_FILE_EXTENSIONS[] = {
    ".wav",  ".flac", ".ogg", ".oga", ".opus", ".mp3",
    ".aiff", ".aif",  ".w64", ".caf", ".au"};
constexpr size_t LIST_LINE_EXTENSIONS = 8;

// A file name as a folder that ignores case takes it (Windows, or FAT and
// exFAT anywhere), for comparing names: read by the Windows rule for names
// (windows_file_name) and folded by Unicode's simple case folding in the
// alphabets that names use (Latin, Greek, Cyrillic), as UTF-8. Two names
// that fold alike may reach one file on such a folder.
std::string folded_file_name(const std::string &name);
