// Every text sndbank-mod shows, beside the tool's own table (messages.h),
// whose texts it shares for banks and files: shown the same way, through
// show_message, so that Windows gets its windows and redirections alike.
#pragma once

// Adjacent literals join into one string, so a line of the output ends only where a "\n" stands;
// the last line has none.
#define MSG_MOD_USAGE                                                        \
  "Usage:\n"                                                                 \
  "sndbank-mod make ORIGINALS EDITED PACK [--title T] [--author A] "         \
  "[--description D]\n"                                                      \
  "    writes PACK, the changes from the banks in folder ORIGINALS to "      \
  "those in EDITED\n"                                                        \
  "sndbank-mod apply PACK [FOLDER]    makes PACK's changes to the banks "    \
  "in FOLDER (the working folder)\n"                                         \
  "sndbank-mod remove PACK [FOLDER]   takes PACK's changes off those banks " \
  "again\n"                                                                  \
  "sndbank-mod show PACK              shows what PACK changes"

// The second %s says what is wrong with the pack.
#define MSG_MOD_PACK_REFUSED "%s is refused: %s"
// It states that no bank was changed, so it fits only a failure where nothing was written or
// everything written was put back.
#define MSG_MOD_NOT_APPLIED "%s was not applied: no bank was changed"
#define MSG_MOD_NOT_REMOVED "%s was not taken off: no bank was changed"

// An entry a pack changes, not found in the player's bank.
#define MSG_MOD_ENTRY_GONE \
  "%s: entry %d (%s) of the original is not there: no entry has its name"
// Here entries of that name exist, but their sounds do not match; the text above is for a bank
// where the name itself is missing.
#define MSG_MOD_ENTRY_OTHER_SOUND                                       \
  "%s: entry %d (%s) of the original is not there: the entries of its " \
  "name hold other sounds"
// This text and the next describe the entry as the pack left it, where the two above describe it
// as in the original.
#define MSG_MOD_CHANGED_GONE \
  "%s: entry %d (%s) as the pack left it is not there: no entry has its name"
#define MSG_MOD_CHANGED_OTHER_SOUND                                     \
  "%s: entry %d (%s) as the pack left it is not there: the entries of " \
  "its name hold other sounds"
// Takes two numbers: the entry's position in the original first, then its position in the bank at
// hand, such as 12 and 14.
#define MSG_MOD_FOUND_ELSEWHERE \
  "%s: entry %d (%s) of the original is entry %d here, where its changes go"

// Each plural text has a _ONE twin with the same arguments in the same order, so the count alone
// can choose between them: 1 takes the twin, 0 or 2 the plural.
#define MSG_MOD_APPLIED "%s: %d changes of %s made"
#define MSG_MOD_APPLIED_ONE "%s: %d change of %s made"
#define MSG_MOD_REMOVED "%s: %d changes of %s taken off"
#define MSG_MOD_REMOVED_ONE "%s: %d change of %s taken off"
#define MSG_MOD_ALREADY_APPLIED "%s holds the changes of %s already"
#define MSG_MOD_NOT_THERE "%s does not hold the changes of %s"

// Three strings in a row, which the compiler cannot tell apart when swapped: the file that is
// gone, the bank whose original it held, then the pack.
#define MSG_MOD_BACKUP_GONE \
  "%s is gone: it held the original of %s, which taking %s off needs"
#define MSG_MOD_BACKUP_DIFFERS "%s is not the original that %s was made from"
// First the pack, then the bank that its changes fail to give.
#define MSG_MOD_WRONG_RESULT \
  "%s is refused: its changes do not give the bank %s it was made from"
#define MSG_MOD_NOT_PUT_BACK "%s could not be put back as it was: %s"

#define MSG_MOD_NOT_LAID_OUT                                               \
  "%s is not laid out as sndbank writes banks: save it in sndbank-editor " \
  "or import it with sndbank, then make the pack again"
// First the bank, then the place where its original was looked for.
#define MSG_MOD_NO_ORIGINAL "%s has no original in %s and is left out"
#define MSG_MOD_NO_CHANGES \
  "The banks in %s and %s hold the same sounds: no pack was written"
// The %s stands after "The", so it takes a word for the text at fault, not a path.
#define MSG_MOD_NOT_TEXT "The %s is not UTF-8 text"
#define MSG_MOD_NOT_MADE "%s could not be made: %s"
#define MSG_MOD_CANNOT_LIST "Could not read the folder %s"
#define MSG_MOD_MADE "%s: %d banks changed"
#define MSG_MOD_MADE_ONE "%s: %d bank changed"
