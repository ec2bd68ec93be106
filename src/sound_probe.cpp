#include "sound_probe.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "bank_format.h"
#include "platform.h"

namespace {

// A real WAV file has a handful of chunks; a file that goes on past this
// many without reaching its data is not taken as one.
constexpr int MAX_CHUNKS_BEFORE_DATA = 1000;

// "RIFF", the size, "WAVE".
constexpr int64_t RIFF_HEADER_SIZE = 12;

struct KNOWN_CONTAINER {
  const char *magic;  // at the start of the file, or at byte 4 (MP4)
  const char *form;   // at byte 8, when it takes one
  PROBE_RESULT kind;
  CONTAINER container;
};

// The containers known by their first bytes, besides WAV and MPEG audio.
const KNOWN_CONTAINER CONTAINERS[] = {
    {"FORM", "AIFF", PROBE_CONTAINER, {"AIFF", SF_FORMAT_AIFF}},
    {"FORM", "AIFC", PROBE_CONTAINER, {"AIFF-C", SF_FORMAT_AIFF}},
    {"riff", nullptr, PROBE_CONTAINER, {"Wave64", SF_FORMAT_W64}},
    {"fLaC", nullptr, PROBE_FLAC, {"FLAC", 0}},
    {"OggS", nullptr, PROBE_OGG, {"Ogg", 0}},
    {".snd", nullptr, PROBE_CONTAINER, {"Sun/NeXT AU", SF_FORMAT_AU}},
    {"caff", nullptr, PROBE_CONTAINER, {"CAF", SF_FORMAT_CAF}},
    // Refused: sound that no library here reads, and no sound at all.
    {"wvpk", nullptr, PROBE_UNSUPPORTED, {"WavPack", 0}},
    {"MThd", nullptr, PROBE_NOT_SOUND, {"MIDI", 0}},
};
const CONTAINER MP4 = {"MP4", 0};  // "ftyp" at byte 4: AAC or ALAC
const CONTAINER AAC = {"AAC", 0};  // ADTS frames

PROBE_RESULT known_container(const unsigned char *head, size_t size,
                             const CONTAINER *&container) {
  for (const KNOWN_CONTAINER &known : CONTAINERS) {
    const size_t magic_size = std::strlen(known.magic);
    if (size < magic_size || std::memcmp(head, known.magic, magic_size) != 0)
      continue;
    if (!known.form ||
        (size >= 12 && std::memcmp(head + 8, known.form, 4) == 0)) {
      container = &known.container;
      return known.kind;
    }
  }
  if (size >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) {
    container = &MP4;
    return PROBE_UNSUPPORTED;
  }
  // The ADTS sync: twelve bits set, then a version bit and layer 0.
  if (size >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) {
    container = &AAC;
    return PROBE_UNSUPPORTED;
  }
  return PROBE_NOT_SOUND;
}

// The size in bytes of the MPEG audio frame (layer I, II or III) whose
// header the bytes start: 0 where they start none (the sync bits, then a
// version, layer, bit rate and sample rate that exist), -1 for a frame of
// the free format, whose header gives no size.
int mpeg_frame_size(const unsigned char *head) {
  if (head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return 0;
  const int version = head[1] >> 3 & 3;      // 0: 2.5, 2: 2, 3: 1
  const int layer = 4 - (head[1] >> 1 & 3);  // 4: none
  const int bit_rate_index = head[2] >> 4, rate_index = head[2] >> 2 & 3;
  if (version == 1 || layer == 4 || bit_rate_index == 15 || rate_index == 3)
    return 0;
  if (bit_rate_index == 0) return -1;
  // Kilobits per second, by version 1 or 2 (2.5 as 2) and layer.
  static const int BIT_RATES[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int RATES[3] = {44100, 48000, 32000};
  const bool version_1 = version == 3;
  const int rate = RATES[rate_index] >> (version_1 ? 0 : version == 2 ? 1 : 2);
  const int bit_rate = BIT_RATES[version_1 ? 0 : 1][layer - 1][bit_rate_index];
  const int padding = head[2] >> 1 & 1;
  if (layer == 1) return (12000 * bit_rate / rate + padding) * 4;
  const int per_kbit = layer == 3 && !version_1 ? 72000 : 144000;
  return per_kbit * bit_rate / rate + padding;
}

// Whether MPEG audio starts at position: a frame header, and after that
// frame another of the same version, layer and rate, or the end of the
// file. A frame of the free format needs a like header within the most
// that such a frame may take. So text that happens to start with the sync
// bits (UTF-16's byte order mark does) is not taken for MPEG audio.
bool mpeg_audio_at(FILE *stream, int64_t position) {
  constexpr size_t FREE_FORMAT_MOST = 2 * 1441 + 4;
  unsigned char bytes[FREE_FORMAT_MOST + 4];
  if (fseeko(stream, position, SEEK_SET) != 0) return false;
  const size_t got = std::fread(bytes, 1, sizeof bytes, stream);
  if (got < 4) return false;
  const int size = mpeg_frame_size(bytes);
  const auto alike = [&](size_t at) {
    return at + 4 <= got && mpeg_frame_size(bytes + at) != 0 &&
           (bytes[at + 1] & 0xFE) == (bytes[1] & 0xFE) &&
           (bytes[at + 2] & 0x0C) == (bytes[2] & 0x0C);
  };
  if (size == 0) return false;
  if (size < 0) {
    for (size_t at = 4; at + 4 <= got; at++)
      if (alike(at)) return true;
    return false;
  }
  const bool file_read_whole = got < sizeof bytes;
  if (file_read_whole) return static_cast<size_t>(size) == got || alike(size);
  if (static_cast<size_t>(size) + 4 <= got) return alike(size);
  // A frame larger than what was read: look where it ends.
  unsigned char next[4];
  if (fseeko(stream, position + size, SEEK_SET) != 0) return false;
  const size_t more = std::fread(next, 1, 4, stream);
  if (more == 0) return true;
  return more == 4 && mpeg_frame_size(next) != 0 &&
         (next[1] & 0xFE) == (bytes[1] & 0xFE) &&
         (next[2] & 0x0C) == (bytes[2] & 0x0C);
}

// An ID3v2 tag, as MP3 files carry their titles: its size, from its
// header, or 0 where the bytes start no tag.
int64_t id3_tag_size(const unsigned char *head, size_t size) {
  if (size < 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
  // Seven bits to a byte, so that no byte of it looks like a frame sync.
  const int64_t body = int64_t{head[6] & 0x7F} << 21 | (head[7] & 0x7F) << 14 |
                       (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
  const bool footer = (head[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

// Fields of a RIFF file, or of RIFX, its big-endian twin.
struct FIELDS {
  bool big_endian;
  uint16_t u16(const unsigned char *bytes) const {
    return big_endian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                      : read_le16(bytes);
  }
  uint32_t u32(const unsigned char *bytes) const {
    return big_endian ? static_cast<uint32_t>(u16(bytes)) << 16 | u16(bytes + 2)
                      : read_le32(bytes);
  }
};

void read_format(const unsigned char *body, size_t size, const FIELDS &fields,
                 WAV_HEADER &header) {
  header.format_tag = fields.u16(body);
  header.channels = fields.u16(body + 2);
  header.rate = fields.u32(body + 4);
  header.bits = fields.u16(body + 14);
  // An extensible format names its encoding in the first two bytes of its
  // subformat GUID.
  header.extensible = header.format_tag == TAG_EXTENSIBLE;
  if (header.extensible && size >= 26)
    header.format_tag = fields.u16(body + 24);
}

// The header of a RIFF, RF64 or RIFX WAVE file that starts at base, whose
// first 12 bytes are head. Walks the chunks up to the data as a RIFF reader
// must: each chunk's size, then a pad byte after an odd one. The walk ends
// at the end of the file and after a bounded number of chunks, whatever the
// sizes say.
PROBE_RESULT probe_wav(FILE *stream, int64_t base, const unsigned char *head,
                       int64_t file_size, WAV_HEADER &header) {
  const FIELDS fields{std::memcmp(head, "RIFX", 4) == 0};

  bool format_seen = false, odd_chunk = false;
  // RF64 keeps the data chunk's size in its ds64 chunk, which comes first.
  int64_t ds64_data_size = -1;
  int64_t position = base + RIFF_HEADER_SIZE;
  for (int chunk = 0; chunk < MAX_CHUNKS_BEFORE_DATA; chunk++) {
    unsigned char chunk_head[8];
    if (position + 8 > file_size || fseeko(stream, position, SEEK_SET) != 0 ||
        std::fread(chunk_head, 1, 8, stream) != 8)
      break;
    const uint32_t size = fields.u32(chunk_head + 4);
    if (std::memcmp(chunk_head, "fmt ", 4) == 0) {
      unsigned char body[40];
      const size_t wanted = std::min<size_t>(size, sizeof body);
      if (size < 16 || std::fread(body, 1, wanted, stream) != wanted) break;
      read_format(body, wanted, fields, header);
      format_seen = true;
    } else if (std::memcmp(chunk_head, "ds64", 4) == 0 && size >= 16) {
      unsigned char sizes[16];  // the RIFF's, then the data chunk's
      if (std::fread(sizes, 1, 16, stream) == 16)
        ds64_data_size = read_le32(sizes + 8) |
                         static_cast<int64_t>(read_le32(sizes + 12)) << 32;
    } else if (std::memcmp(chunk_head, "fact", 4) == 0 && size >= 4) {
      unsigned char frames[4];
      if (std::fread(frames, 1, 4, stream) == 4)
        header.fact_frames = fields.u32(frames);
    } else if (std::memcmp(chunk_head, "data", 4) == 0) {
      std::rewind(stream);
      if (!format_seen || header.channels == 0 || header.rate == 0)
        return PROBE_DAMAGED;
      const int64_t data_left = file_size - position - 8;
      header.data_end = size == 0xFFFFFFFF
                            ? file_size
                            : position + 8 + std::min<int64_t>(size, data_left);
      header.data_size = header.data_end - position - 8;
      const int64_t stated =
          size == 0xFFFFFFFF && ds64_data_size >= 0 ? ds64_data_size : size;
      if (stated < PLACEHOLDER_SIZE && stated > data_left)
        header.data_stated_cut = stated;
      // The library's reader fills the last frame of 8-bit stereo data of
      // odd size only half, so such data go to libsndfile, which stops at
      // the last whole frame.
      header.classic = !fields.big_endian && !header.extensible &&
                       header.format_tag == TAG_PCM &&
                       (header.bits == 8 || header.bits == 16) &&
                       header.channels <= 2 && !odd_chunk &&
                       static_cast<int64_t>(size) <= data_left &&
                       size % (header.channels * header.bits / 8) == 0;
      return PROBE_WAV;
    }
    odd_chunk = odd_chunk || size % 2 != 0;
    position += 8 + static_cast<int64_t>(size) + size % 2;
  }
  std::rewind(stream);
  return PROBE_DAMAGED;
}

// What the bytes from base on hold, whose first got are head (as many as
// a RIFF header, where the file has them).
PROBE_RESULT probe_at(FILE *stream, int64_t base, const unsigned char *head,
                      size_t got, int64_t file_size, WAV_HEADER &header,
                      const CONTAINER *&container) {
  const bool riff = got >= 4 && (std::memcmp(head, "RIFF", 4) == 0 ||
                                 std::memcmp(head, "RF64", 4) == 0 ||
                                 std::memcmp(head, "RIFX", 4) == 0);
  if (riff) {
    if (got < RIFF_HEADER_SIZE || file_size < 0) return PROBE_DAMAGED;
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return PROBE_NOT_SOUND;
    return probe_wav(stream, base, head, file_size, header);
  }
  if (got >= 4 && head[0] == 0xFF) {
    const bool mpeg = mpeg_audio_at(stream, base);
    std::rewind(stream);
    if (mpeg) return PROBE_MPEG;
  }
  return known_container(head, got, container);
}

}  // namespace

PROBE_RESULT probe_sound(FILE *stream, WAV_HEADER &header,
                         const CONTAINER *&container, int64_t *start) {
  container = nullptr;
  if (start) *start = 0;
  const int64_t file_size = input_size(stream);
  unsigned char head[RIFF_HEADER_SIZE];
  const size_t got = std::fread(head, 1, sizeof head, stream);
  std::rewind(stream);
  // A tag stands before MPEG audio, as MP3 files carry their titles, and
  // some taggers put one before FLAC, WAV or Ogg too: what follows it is
  // probed. Where that is nothing known, mpg123 may still find MPEG audio
  // after a few stray bytes; where it is nothing at all, there is no sound.
  if (const int64_t tag_size = id3_tag_size(head, got)) {
    unsigned char after[RIFF_HEADER_SIZE];
    const size_t after_got = fseeko(stream, tag_size, SEEK_SET) == 0
                                 ? std::fread(after, 1, sizeof after, stream)
                                 : 0;
    std::rewind(stream);
    if (after_got == 0) return PROBE_NOT_SOUND;
    if (start) *start = tag_size;
    const PROBE_RESULT kind = probe_at(stream, tag_size, after, after_got,
                                       file_size, header, container);
    if (kind == PROBE_NOT_SOUND && !container) return PROBE_TAGGED;
    return kind;
  }
  return probe_at(stream, 0, head, got, file_size, header, container);
}

MPEG_STATED mpeg_stated_length(FILE *stream, int64_t position) {
  // The frame header, its side information, then "Xing" (or "Info", as
  // LAME names it in a file of one bit rate), its flags, and the fields
  // they say are there, big-endian.
  unsigned char bytes[4 + 32 + 16];
  MPEG_STATED stated;
  const bool read = fseeko(stream, position, SEEK_SET) == 0 &&
                    std::fread(bytes, 1, sizeof bytes, stream) == sizeof bytes;
  std::rewind(stream);
  if (!read || mpeg_frame_size(bytes) == 0) return stated;
  const bool version_1 = (bytes[1] >> 3 & 3) == 3;
  const bool mono = (bytes[3] >> 6) == 3;
  const size_t side_size = version_1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const unsigned char *xing = bytes + 4 + side_size;
  if (std::memcmp(xing, "Xing", 4) != 0 && std::memcmp(xing, "Info", 4) != 0)
    return stated;
  const auto big32 = [](const unsigned char *field) {
    return int64_t{field[0]} << 24 | field[1] << 16 | field[2] << 8 | field[3];
  };
  const int64_t flags = big32(xing + 4);
  const unsigned char *field = xing + 8;
  if (flags & 1) {
    stated.frames = big32(field);
    field += 4;
  }
  if (flags & 2) stated.bytes = big32(field);
  if (stated.frames >= PLACEHOLDER_SIZE) stated.frames = -1;
  if (stated.bytes >= PLACEHOLDER_SIZE) stated.bytes = -1;
  return stated;
}
