// Saves an Allegro SAMPLE as a canonical PCM WAV file with a 44-byte header.
#pragma once

#include <allegro.h>

enum WAV_WRITE_RESULT {
  WAV_WRITTEN,
  WAV_NOT_CREATED,  // the file could not be opened for writing
  WAV_NOT_WRITTEN,  // too large for a WAV file, or a write or the close
                    // failed; no partial file is left
};

WAV_WRITE_RESULT write_wav(const SAMPLE *sample, const char *path);
