// Every text the tool shows, and the one function that shows them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"

#define MSG_USAGE                                                             \
  "Parameters:\n"                                                             \
  "-e          exports all sounds to wav files\n"                             \
  "-e #      exports sounds from sound#.snd to wav files\n"                   \
  "-i # filename     imports wav files listed in specified file to snd file " \
  "specified by #"

// After the usage text where a double-click starts the program (Windows).
#define MSG_USAGE_DROPS                                                   \
  "Banks (soundN.snd) and their name lists (soundN.snd.txt) can also be " \
  "dropped onto this program; README.txt beside it is the guide"

#define MSG_LIBRARY_NOT_STARTED "Could not start the library"
#define MSG_SOUND_NOT_INITIALIZED "Sound not initialized!"

// The second %s of these is the reason: one of the REASON_ texts below, or
// the system's own words.
#define MSG_CANNOT_OPEN_OUTPUT "Could not open %s for output: %s"
#define MSG_CANNOT_WRITE "Could not write %s: %s"
#define REASON_NOT_REGULAR "it is no regular file"
#define REASON_READ_ONLY "it is read-only"
#define REASON_FORBIDDEN "permission denied"
#define REASON_DISK_FULL "the disk is full"
#define REASON_IN_USE "another program is using it"
#define REASON_MISSING "no such file or folder"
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
// A file that holds less than its header states: a WAV file's data chunk
// in bytes; MPEG audio by its Xing or LAME header, in bytes or frames.
#define MSG_WAV_DATA_CUT                                                   \
  "Couldn't open %s for input: cut short, its data chunk states %d bytes " \
  "and the file holds %d"
#define MSG_MPEG_BYTES_CUT                                             \
  "Couldn't open %s for input: cut short, its header states %d bytes " \
  "and the file holds %d"
#define MSG_MPEG_FRAMES_CUT                                             \
  "Couldn't open %s for input: cut short, its header states %d frames " \
  "and the file holds %d"
// A FLAC file whose frames are at another rate than its STREAMINFO states.
#define MSG_FLAC_RATE_DIFFERS                                         \
  "Couldn't open %s for input: damaged, its header states %d Hz and " \
  "its frames %d Hz"
// libsndfile reads at most 1024 channels.
#define MSG_WAV_TOO_MANY_CHANNELS                                     \
  "Couldn't open %s for input: it has %d channels, more than the %d " \
  "that can be read"
#define MSG_CANNOT_OPEN_LIST "Could not open %s for input"
#define MSG_CANNOT_READ "Could not read %s"
#define MSG_OUT_OF_MEMORY "Not enough memory for %s"

#define MSG_BANK_TOO_SHORT \
  "%s is damaged: it is too short to hold its entry count"
#define MSG_DIRECTORY_CUT \
  "%s is damaged: its directory ends after %d of %d entries"
#define MSG_ENTRY_OUTSIDE "%s is damaged: entry %d (%s) lies outside the file"
#define MSG_NEGATIVE_COUNT \
  "%s is damaged: its entry count is %d, so it is read as an empty bank"
#define MSG_CHANGED_WHILE_OPEN \
  "%s was changed by another program while it was open: open it again"
#define MSG_EMPTY_NAME \
  "An entry's name cannot be empty: its WAV file would be the hidden .wav"
#define MSG_UNSAFE_NAME \
  "Entry %d of %s is saved as %s: its name is not a plain file name"
// A name that an earlier bank of the same run gave a WAV file in the folder.
#define MSG_SHARED_NAME \
  "Entry %d of %s is saved as %s: %s has an entry of that name"
// A name that another bank's list in the folder holds, where that list's
// import would take NAME.wav: the entry gets NAME~N.wav.
#define MSG_LISTED_NAME \
  "Entry %d of %s is saved as %s: %s lists a sound of that name"
// NAME.wav, which another bank's list takes too, differs from the entry
// that moves to NAME~N.wav: perhaps the user's edit, left to that list.
#define MSG_EDIT_LEFT                                                    \
  "%s differs from entry %d of %s and is left to %s, which names it; " \
  "the entry is saved as %s"
#define MSG_REPEATED_NAME \
  "Entry %d of %s repeats the name %s; its WAV file replaces the earlier one"
// A drop never writes over a file that differs from what it would write.
#define MSG_WAV_KEPT                                                  \
  "%s differs from entry %d of %s and is kept; move or delete it to " \
  "export that entry again"
#define MSG_LIST_KEPT                                                  \
  "%s differs from the names in %s and is kept; move or delete it to " \
  "export the list again"
// A file a drop could not read to compare, kept as ever; the second %s is
// the reason.
#define MSG_CANNOT_READ_KEPT "Could not read %s: %s"
#define MSG_EXPORT_STOPPED \
  "The disk is full: export of %s stopped after %d of %d entries"

// A list line whose name, not in ASCII, is none of the bank's being
// replaced and reads as none of them: a list saved again in another
// encoding may have changed it.
#define MSG_NAME_CHANGED                                                  \
  "Line %d of %s: %s is no name of %s, nor reads as one; saved in "     \
  "another encoding, the list may have changed it"

// The numbers in these come from the bank format's constants.
#define MSG_TOO_MANY_SOUNDS "%s lists more than %d sounds"
#define MSG_NAME_SHORTENED                                          \
  "1 name in %s is longer than %d bytes: the bank keeps the whole " \
  "characters of its first %d"
#define MSG_NAMES_SHORTENED                                      \
  "%d names in %s are longer than %d bytes: the bank keeps the " \
  "whole characters of their first %d"
#define MSG_SAME_BANK_NAME                                                    \
  "Lines %d (%s) and %d (%s) of %s give the same bank name %s: an export of " \
  "the bank keeps only the sound of line %d"
// Two lines of different names whose sound files are one file: names that
// the file system takes as equal, or links.
#define MSG_SAME_SOUND_FILE                                              \
  "Lines %d (%s) and %d (%s) of %s both read %s: the file system takes " \
  "their names as one"
#define MSG_BANK_TOO_LARGE "The sounds in %s are too large for one bank"
// A notice: the new bank is a new file, which other hard links do not share.
#define MSG_LINKS_KEEP_OLD_BANK \
  "%s had other names (hard links), which keep the old bank"

// Messages that a bank or list may give once per entry, which a run that
// shows windows folds after the first few (see show_notice). Each takes the
// count, the bank or list, and the log that holds every message.
#define MSG_MORE_CHANGED_NAME \
  "%d more entry of %s is saved under a changed name (each is in %s)"
#define MSG_MORE_CHANGED_NAMES \
  "%d more entries of %s are saved under changed names (each is in %s)"
#define MSG_MORE_REPEATED_NAME \
  "%d more entry of %s repeats an earlier name (each is in %s)"
#define MSG_MORE_REPEATED_NAMES \
  "%d more entries of %s repeat an earlier name (each is in %s)"
#define MSG_MORE_SAME_BANK_NAME                                            \
  "%d more line of %s gives a bank name that an earlier line gives (each " \
  "is in %s)"
#define MSG_MORE_SAME_BANK_NAMES                                           \
  "%d more lines of %s give a bank name that an earlier line gives (each " \
  "is in %s)"
#define MSG_MORE_SAME_SOUND_FILE                                           \
  "%d more line of %s reads the sound file of an earlier line of another " \
  "name (each is in %s)"
#define MSG_MORE_SAME_SOUND_FILES                                          \
  "%d more lines of %s read the sound file of an earlier line of another " \
  "name (each is in %s)"
#define MSG_MORE_SOUND_FILE_CHOSEN                                     \
  "%d more line of %s has more than one sound file: the first in the " \
  "order looked for is imported (each is in %s)"
#define MSG_MORE_SOUND_FILES_CHOSEN                                      \
  "%d more lines of %s have more than one sound file: the first in the " \
  "order looked for is imported (each is in %s)"
#define MSG_MORE_ENTRY_OUTSIDE \
  "%d more entry of %s lies outside the file (each is in %s)"
#define MSG_MORE_ENTRIES_OUTSIDE \
  "%d more entries of %s lie outside the file (each is in %s)"
#define MSG_MORE_SOUND_NOT_READ \
  "%d more line of %s names a sound file that cannot be read (each is in %s)"
#define MSG_MORE_SOUNDS_NOT_READ \
  "%d more lines of %s name sound files that cannot be read (each is in %s)"
#define MSG_MORE_NOT_OPENED \
  "%d more file of %s could not be opened for output (each is in %s)"
#define MSG_MORE_NOT_OPENED_SEVERAL \
  "%d more files of %s could not be opened for output (each is in %s)"
#define MSG_MORE_NOT_WRITTEN \
  "%d more file of %s could not be written (each is in %s)"
#define MSG_MORE_NOT_WRITTEN_SEVERAL \
  "%d more files of %s could not be written (each is in %s)"
#define MSG_MORE_NOT_READ_KEPT \
  "%d more WAV file of %s could not be read, and is kept (each is in %s)"
#define MSG_MORE_NOT_READ_KEPT_SEVERAL \
  "%d more WAV files of %s could not be read, and are kept (each is in %s)"
#define MSG_MORE_KEPT \
  "%d more WAV file differs from its entry of %s and is kept (each is in %s)"
#define MSG_MORE_KEPT_SEVERAL                                                \
  "%d more WAV files differ from their entries of %s and are kept (each is " \
  "in %s)"

// The log that a run which folds messages writes every message to, beside
// the first dropped file or in the working directory.
#define MESSAGE_LOG_NAME "sndbank.log"
// The last message of such a run.
#define MSG_LOG_WRITTEN "Every message of this run is in %s"

// What a run on dropped files did, one line each in one message.
#define MSG_DROP_EXPORTED "%s: %d sounds and %s written to %s"
#define MSG_DROP_EXPORTED_ONE "%s: %d sound and %s written to %s"
#define MSG_DROP_IMPORTED "%s: %d sounds written to %s in %s"
#define MSG_DROP_IMPORTED_ONE "%s: %d sound written to %s in %s"
#define MSG_DROP_NOT_DONE "%s: not done in full, as the messages before say"
#define MSG_NOT_DROPPABLE \
  "%s is neither a bank (soundN.snd) nor its name list (soundN.snd.txt)"
// The last line of a summary cut to what fits a window.
#define MSG_DROP_MORE "and %d more; all are in %s"

// Names shown in a message are cut to this many bytes, so that every message
// fits the library's buffer of 4 KiB whole, with its line end.
constexpr size_t SHOWN_NAME_LIMIT = 1024;

// Shows one message through the library: a window where there is a display,
// otherwise a line on standard output (flushed at once, so that a signal
// that ends the run loses none). The format takes %s for a name and %d for
// a number; each name is shown as displayable text on one line, cut to
// SHOWN_NAME_LIMIT bytes and then ended with "...".
void show_message(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// The text show_message would show, for a message made of several.
std::string message_text(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
// Shows text as one message.
void show_text(const std::string &text);

// The words for why a file call failed, for the last %s of
// MSG_CANNOT_OPEN_OUTPUT and MSG_CANNOT_WRITE.
std::string failure_reason(const FILE_FAILURE &failure);

// A new file (start_new_file) that failed, as every writer reports it:
// could not be opened for output when it was never started, else could not
// be written.
void show_new_file_failure(const char *path, bool started,
                           const FILE_FAILURE &failure);

// Writes a new file at path, whole or not at all, reporting a failure:
// contents puts the file's bytes on the stream, and returns false as soon
// as a write fails, or after reporting a failure of its own (a source that
// cannot be read). linked (if given) receives whether the file replaced had
// other names (hard links), which keep its old bytes.
bool write_whole_file(const char *path,
                      const std::function<bool(FILE *stream)> &contents,
                      DURABILITY durability, bool *linked = nullptr);

// A front end of its own (a window) receives every message as its text
// instead of the library's windows or lines; null gives them back to the
// library. With fold_notices, notices are folded as the library's windows
// fold them, each bank or list on its own: show_folded_notices writes the
// log of that bank's messages (set_message_log) when any were folded.
void set_message_handler(std::function<void(const std::string &)> handler,
                         bool fold_notices = false);

enum NOTICE_KIND {
  NOTICE_CHANGED_NAME,     // an entry saved under a changed name
  NOTICE_REPEATED_NAME,    // an entry whose WAV file replaces an earlier one
  NOTICE_SAME_BANK_NAME,   // a list line that gives an earlier line's bank name
  NOTICE_SAME_SOUND_FILE,  // a list line whose sound file an earlier one of
                           // another name reads
  NOTICE_CHOSEN_FILE,      // a list line with more than one sound file
  NOTICE_ENTRY_OUTSIDE,    // an entry whose data lie outside its bank
  NOTICE_SOUND_NOT_READ,   // a list line whose sound file cannot be read
  NOTICE_NOT_OPENED,       // a WAV file that could not be opened for output
  NOTICE_NOT_WRITTEN,      // a WAV file that could not be written
  NOTICE_NOT_READ_KEPT,    // a WAV file that could not be read, kept
  NOTICE_KEPT,             // a WAV file that differs from its entry, kept
  NOTICE_KINDS
};

// Shows a message of a kind that a bank may give for every entry. Where
// each message is a window to click, only the first few of each kind in a
// run are shown; the rest are counted for show_folded_notices, and kept for
// the run's log.
void show_notice(NOTICE_KIND kind, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// After a bank or list: one message for each kind of notice folded since
// the last call, saying how many there were in source (a bank or list)
// and that the log holds each.
void show_folded_notices(const char *source);

// Where the log of a run that folds messages is written: MESSAGE_LOG_NAME
// in the working directory, unless set.
void set_message_log(const std::string &path);

// The summary of a run on dropped files as a window shows it whole: its
// first lines, up to about 2,000 characters (the first line always), then
// how many more there are and that log holds them all.
std::string summary_for_window(const std::string &summary,
                               const std::string &log);

// Ends the run's messages. Where any were folded, every message of the run
// is written to the log, replacing an older one whole, and the last message
// names it. summary (what a run on dropped files did), if not empty, is
// that last message; in a window it is cut to what a window shows whole,
// naming the log for the rest. False when the log could not be written
// (reported).
bool finish_messages(const std::string &summary = "");
