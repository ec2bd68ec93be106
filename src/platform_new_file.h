// The new file behind NEW_FILE_PTR, which every system keeps alike; for the
// platform unit's own sources only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

struct NEW_FILE {
  FILE *stream = nullptr;
  std::string target;  // the file to replace or create
  // The name it has before it takes the target's: from the start where the
  // system has no unnamed files, else for the moment before the rename.
  // Registered in slot for the handler that removes it on an interruption.
  std::string temporary_path;
  int slot = -1;
  bool replaces_linked_file = false;
};

// The system's own: creates the new file for path (its stream, its target
// and any temporary name) after checking that the target may be replaced.
// False with failure set when it cannot; what it made is then removed with
// file. start_new_file calls it.
bool create_new_file(const char *path, NEW_FILE &file, FILE_FAILURE &failure);

// A refusal before anything is made: failure gets kind, without the
// system's words.
bool refuse_new_file(FILE_FAILURE &failure, FAILURE_KIND kind);

// The result of opening a file for input that the C library's errno stands
// for.
INPUT_OPEN_RESULT input_failure_from_error(int error);

// Flushes the stream, when asked has the system put it on disk, and closes
// it. False when that or any earlier write failed, with errno's reason in
// error.
bool close_new_stream(NEW_FILE &file, DURABILITY durability, int &error);

// The system's own: the file's data on disk.
bool sync_to_disk(FILE *stream);

// --- Temporary names ---
//
// A new file that has a name of its own before it takes its target's is
// kept in a registry, for the handler that removes it on an interruption
// (a signal, or on Windows the console handler's thread). The registry is
// shared; what differs per system is below.

// The system's own: holds the interruptions back while a name comes or
// goes, so that the handler finds each either fully registered or gone.
// Holds do not nest.
void hold_interruptions();
void release_interruptions();

// The system's own: removes a file by name, as the handler may.
void remove_named_file(const char *path);

// The system's own: random bits for temporary names.
uint32_t random_bits();

// A fresh name beside target: its name, a dot and six hexadecimal digits.
// The caller tries another if a file has it.
std::string temporary_name_beside(const std::string &target);

// Registers path as the new file's temporary name. Call with the
// interruptions held. False when it cannot be kept: the handler would not
// know to remove it.
bool register_temporary_name(NEW_FILE &file, const std::string &path);

// Forgets the new file's temporary name, which is its target's now. Call
// with the interruptions held.
void forget_temporary_name(NEW_FILE &file);

// Removes the new file's temporary name, if it has one, and forgets it.
void remove_temporary_name(NEW_FILE &file);

// For the handler: removes every registered name. Calls only
// remove_named_file, so that a signal handler may call it.
void remove_every_temporary_name();
