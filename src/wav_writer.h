// Saves an Allegro SAMPLE as a canonical PCM WAV file with a 44-byte header.
#pragma once

#include <allegro.h>

#include <cstddef>

#include "platform.h"

constexpr size_t WAV_HEADER_SIZE = 44;

// The header of the WAV file for the sample. False when its data are too
// large for a WAV file's 32-bit sizes.
bool wav_header(const SAMPLE *sample, unsigned char (&header)[WAV_HEADER_SIZE]);

// The file is written beside path and takes its name only once complete:
// on any failure an existing file of that name stays as it was, and
// failure (if given) says why.
enum WAV_WRITE_RESULT {
  WAV_WRITTEN,
  WAV_NOT_CREATED,  // no file could be made beside path, or path is a file
                    // that may not be replaced (see start_new_file)
  WAV_NOT_WRITTEN,  // too large for a WAV file, or a write, the close or
                    // the rename failed
};

WAV_WRITE_RESULT write_wav(const SAMPLE *sample, const char *path,
                           FILE_FAILURE *failure = nullptr);

// Whether path is already the very file write_wav would write: then it need
// not be written again. Compared as it is read, never loaded whole. Only
// 8-bit samples, whose data the file holds as they are, can match; another
// sample's file differs wherever it is there.
FILE_MATCH compare_wav_file(const SAMPLE *sample, const char *path,
                            FILE_FAILURE *failure = nullptr);
