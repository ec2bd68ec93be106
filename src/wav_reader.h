// Loads a WAV file with the library's reader, under its name byte for byte.
#pragma once

#include <allegro.h>

// NULL when the file cannot be opened or the library cannot read it.
SAMPLE *load_wav_file(const char *path);
