// What a file is, before any of it is decoded, decided by its contents and
// never by its name: a WAV file, whose chunks are walked up to its first
// data chunk; another container that libsndfile reads; MPEG audio (MP3);
// or no sound at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// WAV format tags.
constexpr uint16_t TAG_PCM = 0x0001;
constexpr uint16_t TAG_FLOAT = 0x0003;
constexpr uint16_t TAG_MPEG = 0x0050;
constexpr uint16_t TAG_MPEG_LAYER_3 = 0x0055;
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

// A container known by its first bytes.
struct CONTAINER {
  const char *name;    // "FLAC", "AIFF" and so on
  int sndfile_format;  // libsndfile's major format, or 0 where libsndfile
                       // does not read it
};

enum PROBE_RESULT {
  PROBE_WAV,          // a RIFF, RF64 or RIFX WAVE file: header is filled in
  PROBE_CONTAINER,    // another container that libsndfile reads: container
  PROBE_OGG,          // an Ogg file
  PROBE_MPEG,         // MPEG audio, after an ID3 tag or none
  PROBE_UNSUPPORTED,  // sound that no library here reads: container
  PROBE_NOT_SOUND,    // no sound; container names it where known
  PROBE_DAMAGED,      // a WAV file whose header cannot be read
};

// Reads the file from its start, and leaves the stream there. container is
// null unless the result says otherwise. Where an ID3 tag stands before a
// sound that is not MPEG audio (a FLAC or WAV file that a tagger gave one),
// start, where given, is set to where that sound begins, and the header's
// offsets count from the file's start; otherwise to 0.
PROBE_RESULT probe_sound(FILE *stream, WAV_HEADER &header,
                         const CONTAINER *&container, int64_t *start = nullptr);
