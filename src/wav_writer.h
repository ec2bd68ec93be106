// Saves an Allegro SAMPLE as a canonical PCM WAV file with a 44-byte header.
#pragma once

#include <allegro.h>

// The file is written beside path and takes its name only once complete:
// on any failure an existing file of that name stays as it was.
enum WAV_WRITE_RESULT {
  WAV_WRITTEN,
  WAV_NOT_CREATED,  // no file could be made beside path, or path is a file
                    // that may not be replaced (see start_new_file)
  WAV_NOT_WRITTEN,  // too large for a WAV file, or a write, the close or
                    // the rename failed
};

WAV_WRITE_RESULT write_wav(const SAMPLE *sample, const char *path);
