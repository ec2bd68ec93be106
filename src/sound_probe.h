// What a file is, before any of it is decoded, decided by its contents and
// never by its name: a WAV file, whose chunks are walked up to its first
// data chunk; FLAC; another container that libsndfile reads; MPEG audio
// (MP3); or no sound at all.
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
  // The bytes its header states, where the file holds fewer and the size
  // is no placeholder: the file is cut short. 0 otherwise.
  int64_t data_stated_cut = 0;
  bool classic = false;  // a form the library's reader takes
};

// Sizes from here up (within 64 KiB of 2 GiB, and more) are taken for the
// placeholders that encoders writing to a pipe leave in a header, and not
// for a length: sox and espeak-ng write 0x7FFFF000, others 0xFFFFFFFF.
constexpr int64_t PLACEHOLDER_SIZE = 0x7FFF0000;

// A container known by its first bytes.
struct CONTAINER {
  const char *name;    // "FLAC", "AIFF" and so on
  int sndfile_format;  // libsndfile's major format, or 0 where libsndfile
                       // does not read it
};

enum PROBE_RESULT {
  PROBE_WAV,          // a RIFF, RF64 or RIFX WAVE file: header is filled in
  PROBE_CONTAINER,    // another container that libsndfile reads: container
  PROBE_FLAC,         // a FLAC file
  PROBE_OGG,          // an Ogg file
  PROBE_MPEG,         // MPEG audio, after an ID3 tag or none
  PROBE_TAGGED,       // an ID3 tag, then nothing known: MPEG audio after
                      // some stray bytes, where mpg123 finds any, else no
                      // sound
  PROBE_UNSUPPORTED,  // sound that no library here reads: container
  PROBE_NOT_SOUND,    // no sound; container names it where known
  PROBE_DAMAGED,      // a WAV file whose header cannot be read
};

// Reads the file from its start, and leaves the stream there. container is
// null unless the result says otherwise. Where an ID3 tag stands before the
// sound (as MP3 files carry their titles, and as a tagger may give a FLAC
// or WAV file one), start, where given, is set to where that sound begins,
// and the header's offsets count from the file's start; otherwise to 0. An
// ID3 tag with nothing after it is no sound.
PROBE_RESULT probe_sound(FILE *stream, WAV_HEADER &header,
                         const CONTAINER *&container, int64_t *start = nullptr);

// What the Xing or LAME header of MPEG audio states, in the Info frame that
// comes first: the frames after that one, and the bytes of the stream from
// it on; -1 where it states none, or a placeholder.
struct MPEG_STATED {
  int64_t frames = -1;
  int64_t bytes = -1;
};

// The header of the MPEG audio that starts at position, if it has one.
// Leaves the stream at its start.
MPEG_STATED mpeg_stated_length(FILE *stream, int64_t position);
