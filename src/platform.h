// What differs between operating systems, in one place: export and import
// are written once on top of it. One implementation per system.
#pragma once

#include <cstdio>

#include "bank_format.h"
#include "file_handles.h"

// The rules of this system's file names, for names taken from banks.
extern const FILE_NAME_RULES HOST_FILE_NAMES;

enum INPUT_OPEN_RESULT {
  INPUT_OPENED,
  INPUT_MISSING,      // no such file
  INPUT_FORBIDDEN,    // the user may not read it
  INPUT_NOT_REGULAR,  // a directory, FIFO, device or socket
  INPUT_NOT_OPENED,   // any other reason
};

// Opens an existing regular file for reading in binary mode. Anything else
// is refused before a byte is read, so that a FIFO with no writer or an
// endless device never holds the tool up.
INPUT_OPEN_RESULT open_regular_input(const char *path, FILE_PTR &file);
