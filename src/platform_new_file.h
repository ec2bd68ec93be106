// The new file behind NEW_FILE_PTR, which every system keeps alike; for the
// platform unit's own sources only.
#pragma once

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

// Flushes the stream, when asked has the system put it on disk, and closes
// it. False when that or any earlier write failed.
bool close_new_stream(NEW_FILE &file, DURABILITY durability);

// The system's own: the file's data on disk.
bool sync_to_disk(FILE *stream);

// The system's own: removes the new file's temporary name, if it has one,
// and forgets it.
void remove_temporary_name(NEW_FILE &file);
