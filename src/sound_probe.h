// What a file is, before any of it is decoded: a WAV file, whose chunks
// are walked up to its first data chunk, or another container, named from
// its first bytes, or no sound at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// WAV format tags.
constexpr uint16_t TAG_PCM = 0x0001;
constexpr uint16_t TAG_FLOAT = 0x0003;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;

struct WAV_HEADER {
  uint16_t format_tag = 0;  // the encoding; an extensible file's own
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  bool extensible = false;   // WAVE_FORMAT_EXTENSIBLE, which the library
                             // does not read
  int64_t fact_frames = -1;  // the sample count of a fact chunk
  // Where the first data chunk ends, or the file when its size is a
  // placeholder or runs past it. No reader may see past it, so that a
  // second format and data pair is never read.
  int64_t data_end = 0;
  int64_t data_size = 0;  // the bytes of that chunk the file holds
  bool classic = false;   // a form the library's reader takes
};

enum PROBE_RESULT { PROBE_WAV, PROBE_NOT_WAV, PROBE_DAMAGED };

// Reads the file from its start. For a WAV file the header is filled in;
// for another container, container names it where it is known, else it is
// null. The stream is left at the start of the file.
PROBE_RESULT probe_wav(FILE *stream, WAV_HEADER &header,
                       const char *&container);
