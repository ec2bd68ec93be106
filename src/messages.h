// Every text the tool shows, and the one function that shows them.
#pragma once

#include <cstddef>
#include <string>

#define MSG_USAGE                                                             \
  "Parameters:\n"                                                             \
  "-e          exports all sounds to wav files\n"                             \
  "-e #      exports sounds from sound#.snd to wav files\n"                   \
  "-i # filename     imports wav files listed in specified file to snd file " \
  "specified by #"

#define MSG_LIBRARY_NOT_STARTED "Could not start the library"
#define MSG_SOUND_NOT_INITIALIZED "Sound not initialized!"

#define MSG_CANNOT_OPEN_OUTPUT "Could not open %s for output"
// A bank; a name list has its own wording below.
#define MSG_CANNOT_OPEN_SOUND "Couldn't open %s for input"
// A WAV file: the bank's wording, which scripts look for, and the reason.
// A listed sound: the name plus .wav, then the other extensions, which the
// second %s lists.
#define MSG_WAV_MISSING \
  "Couldn't open %s for input: no such file, nor a %s file of that name"
#define MSG_WAV_MISSING_LISTED_WITH_SUFFIX                               \
  "Couldn't open %s for input: no such file (the list names each sound " \
  "without its extension)"
#define MSG_WAV_MISSING_EMPTY_LINE \
  "Couldn't open %s for input: no such file (line %d of %s is empty)"
#define MSG_WAV_MISSING_SPACE_AT_END                                      \
  "Couldn't open %s for input: no such file, nor a %s file of that name " \
  "(line %d of %s ends in a space)"
// A notice: a line for which more than one sound file exists.
#define MSG_SOUND_FILE_CHOSEN "Line %d of %s: %s is imported, not %s"
#define MSG_WAV_FORBIDDEN "Couldn't open %s for input: permission denied"
#define MSG_WAV_NOT_REGULAR "Couldn't open %s for input: not a regular file"
#define MSG_WAV_NOT_OPENED "Couldn't open %s for input: %s"  // strerror
#define MSG_WAV_NOT_WAV "Couldn't open %s for input: not a sound file"
#define MSG_WAV_OTHER_CONTAINER \
  "Couldn't open %s for input: not a sound file (%s)"
// The encoding: a WAV file's format tag, or a form such as "ALAC in CAF".
#define MSG_WAV_ENCODING \
  "Couldn't open %s for input: its encoding is not supported (%s)"
#define MSG_WAV_DAMAGED \
  "Couldn't open %s for input: damaged, its header cannot be read"
#define MSG_WAV_NOT_RESAMPLED \
  "Couldn't open %s for input: the resampler failed (%s)"
// mpg123's own words for why it could not be set up.
#define MSG_MPEG_DECODER_FAILED \
  "Couldn't open %s for input: the MP3 decoder could not be set up (%s)"
#define MSG_WAV_DATA_DAMAGED \
  "Couldn't open %s for input: damaged, its sound data cannot be decoded"
// libsndfile reads at most 1024 channels.
#define MSG_WAV_TOO_MANY_CHANNELS                                     \
  "Couldn't open %s for input: it has %d channels, more than the %d " \
  "that can be read"
#define MSG_CANNOT_OPEN_LIST "Could not open %s for input"
#define MSG_CANNOT_READ "Could not read %s"
#define MSG_CANNOT_WRITE "Could not write %s"
#define MSG_OUT_OF_MEMORY "Not enough memory for %s"

#define MSG_BANK_TOO_SHORT \
  "%s is damaged: it is too short to hold its entry count"
#define MSG_DIRECTORY_CUT \
  "%s is damaged: its directory ends after %d of %d entries"
#define MSG_ENTRY_OUTSIDE "%s is damaged: entry %d (%s) lies outside the file"
#define MSG_UNSAFE_NAME \
  "Entry %d of %s is saved as %s: its name is not a plain file name"
#define MSG_REPEATED_NAME \
  "Entry %d of %s repeats the name %s; its WAV file replaces the earlier one"

// The numbers in these come from the bank format's constants.
#define MSG_TOO_MANY_SOUNDS "%s lists more than %d sounds"
#define MSG_NAME_SHORTENED \
  "1 name in %s is longer than %d characters: the bank keeps its first %d"
#define MSG_NAMES_SHORTENED                                             \
  "%d names in %s are longer than %d characters: the bank keeps their " \
  "first %d"
#define MSG_SAME_BANK_NAME                                                    \
  "Lines %d (%s) and %d (%s) of %s give the same bank name %s: an export of " \
  "the bank keeps only the sound of line %d"
#define MSG_BANK_TOO_LARGE "The sounds in %s are too large for one bank"
// A notice: the new bank is a new file, which other hard links do not share.
#define MSG_LINKS_KEEP_OLD_BANK \
  "%s had other names (hard links), which keep the old bank"

// Messages that a bank or list may give once per entry, which a run that
// shows windows folds after the first few (see show_notice).
#define MSG_MORE_CHANGED_NAME \
  "%d more entry of %s is saved under a changed name: %s lists every name"
#define MSG_MORE_CHANGED_NAMES \
  "%d more entries of %s are saved under changed names: %s lists every name"
#define MSG_MORE_REPEATED_NAME \
  "%d more entry of %s repeats an earlier name: %s lists every name"
#define MSG_MORE_REPEATED_NAMES \
  "%d more entries of %s repeat an earlier name: %s lists every name"
#define MSG_MORE_SAME_BANK_NAME \
  "%d more line of %s gives a bank name that an earlier line gives"
#define MSG_MORE_SAME_BANK_NAMES \
  "%d more lines of %s give a bank name that an earlier line gives"
#define MSG_MORE_SOUND_FILE_CHOSEN                                     \
  "%d more line of %s has more than one sound file: the first in the " \
  "order looked for is imported"
#define MSG_MORE_SOUND_FILES_CHOSEN                                      \
  "%d more lines of %s have more than one sound file: the first in the " \
  "order looked for is imported"
// Failures of one entry or line: nothing else lists them, but a log does.
#define MSG_MORE_ENTRY_OUTSIDE                                                \
  "%d more entry of %s lies outside the file (with the output redirected to " \
  "a file, each is written there)"
#define MSG_MORE_ENTRIES_OUTSIDE                                               \
  "%d more entries of %s lie outside the file (with the output redirected to " \
  "a file, each is written there)"
#define MSG_MORE_SOUND_NOT_READ                                          \
  "%d more line of %s names a sound file that cannot be read (with the " \
  "output redirected to a file, each is written there)"
#define MSG_MORE_SOUNDS_NOT_READ                                        \
  "%d more lines of %s name sound files that cannot be read (with the " \
  "output redirected to a file, each is written there)"

// What a run on dropped files did, one line each in one message.
#define MSG_DROP_EXPORTED "%s: %d sounds and %s written to %s"
#define MSG_DROP_EXPORTED_ONE "%s: %d sound and %s written to %s"
#define MSG_DROP_IMPORTED "%s: %d sounds written to %s in %s"
#define MSG_DROP_IMPORTED_ONE "%s: %d sound written to %s in %s"
#define MSG_DROP_NOT_DONE "%s: not done in full, as the messages before say"
#define MSG_NOT_DROPPABLE \
  "%s is neither a bank (soundN.snd) nor its name list (soundN.snd.txt)"

// Names shown in a message are cut to this many bytes, so that every message
// fits the library's buffer of 4 KiB whole, with its line end.
constexpr size_t SHOWN_NAME_LIMIT = 1024;

// Shows one message through the library: a window where there is a display,
// otherwise a line on standard output. The format takes %s for a name and
// %d for a number; each name is shown as displayable text on one line, cut
// to SHOWN_NAME_LIMIT bytes and then ended with "...".
void show_message(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// The text show_message would show, for a message made of several.
std::string message_text(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
// Shows text as one message.
void show_text(const std::string &text);

enum NOTICE_KIND {
  NOTICE_CHANGED_NAME,    // an entry saved under a changed name
  NOTICE_REPEATED_NAME,   // an entry whose WAV file replaces an earlier one
  NOTICE_SAME_BANK_NAME,  // a list line that gives an earlier line's bank name
  NOTICE_CHOSEN_FILE,     // a list line with more than one sound file
  NOTICE_ENTRY_OUTSIDE,   // an entry whose data lie outside its bank
  NOTICE_SOUND_NOT_READ,  // a list line whose sound file cannot be read
  NOTICE_KINDS
};

// Shows a message of a kind that a bank may give for every entry. Where
// each message is a window to click, only the first few of each kind in a
// run are shown; the rest are counted for show_folded_notices.
void show_notice(NOTICE_KIND kind, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// After a bank or list: one message for each kind of notice folded since
// the last call, saying how many there were in source (a bank or list)
// and where to read them: list_path holds every name.
void show_folded_notices(const char *source, const char *list_path);
