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
  const char *magic;  // at the start of the file
  const char *form;   // at byte 8, when it takes one
  CONTAINER container;
};

// The containers known by their first bytes, besides WAV and MPEG audio.
const KNOWN_CONTAINER CONTAINERS[] = {
    {"FORM", "AIFF", {"AIFF", SF_FORMAT_AIFF}},
    {"FORM", "AIFC", {"AIFF-C", SF_FORMAT_AIFF}},
    {"riff", nullptr, {"Wave64", SF_FORMAT_W64}},
    {"fLaC", nullptr, {"FLAC", SF_FORMAT_FLAC}},
    {"OggS", nullptr, {"Ogg", SF_FORMAT_OGG}},
    {".snd", nullptr, {"Sun/NeXT AU", SF_FORMAT_AU}},
    {"caff", nullptr, {"CAF", SF_FORMAT_CAF}},
    // Refused: these hold no sound that a decoder here reads.
    {"MThd", nullptr, {"MIDI", 0}},
    {"wvpk", nullptr, {"WavPack", 0}},
};

const CONTAINER *known_container(const unsigned char *head, size_t size) {
  for (const KNOWN_CONTAINER &known : CONTAINERS) {
    const size_t magic_size = std::strlen(known.magic);
    if (size < magic_size || std::memcmp(head, known.magic, magic_size) != 0)
      continue;
    if (!known.form ||
        (size >= 12 && std::memcmp(head + 8, known.form, 4) == 0))
      return &known.container;
  }
  return nullptr;
}

// Whether the bytes start an MPEG audio frame (layer I, II or III): the
// sync bits, then a version, layer, bit rate and sample rate that exist.
bool is_mpeg_frame(const unsigned char *head, size_t size) {
  if (size < 3 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
  const int version = head[1] >> 3 & 3, layer = head[1] >> 1 & 3;
  const int bit_rate = head[2] >> 4, sample_rate = head[2] >> 2 & 3;
  return version != 1 && layer != 0 && bit_rate != 15 && sample_rate != 3;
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

// The header of a RIFF, RF64 or RIFX WAVE file, whose first 12 bytes are
// head. Walks the chunks up to the data as a RIFF reader must: each chunk's
// size, then a pad byte after an odd one. The walk ends at the end of the
// file and after a bounded number of chunks, whatever the sizes say.
PROBE_RESULT probe_wav(FILE *stream, const unsigned char *head,
                       int64_t file_size, WAV_HEADER &header) {
  const FIELDS fields{std::memcmp(head, "RIFX", 4) == 0};

  bool format_seen = false, odd_chunk = false;
  int64_t position = RIFF_HEADER_SIZE;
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

}  // namespace

PROBE_RESULT probe_sound(FILE *stream, WAV_HEADER &header,
                         const CONTAINER *&container) {
  container = nullptr;
  const int64_t file_size = input_size(stream);
  unsigned char head[RIFF_HEADER_SIZE];
  const size_t got = std::fread(head, 1, sizeof head, stream);
  std::rewind(stream);
  const bool riff = got >= 4 && (std::memcmp(head, "RIFF", 4) == 0 ||
                                 std::memcmp(head, "RF64", 4) == 0 ||
                                 std::memcmp(head, "RIFX", 4) == 0);
  if (riff) {
    if (got < sizeof head || file_size < 0) return PROBE_DAMAGED;
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return PROBE_NOT_SOUND;
    return probe_wav(stream, head, file_size, header);
  }
  if (is_mpeg_frame(head, got)) return PROBE_MPEG;
  // A tag may stand before MPEG audio or FLAC, which follow it.
  if (const int64_t tag_size = id3_tag_size(head, got)) {
    unsigned char after[4];
    const bool flac = fseeko(stream, tag_size, SEEK_SET) == 0 &&
                      std::fread(after, 1, 4, stream) == 4 &&
                      std::memcmp(after, "fLaC", 4) == 0;
    std::rewind(stream);
    if (!flac) return PROBE_MPEG;
    container = known_container(after, 4);
    return PROBE_CONTAINER;
  }
  container = known_container(head, got);
  return container && container->sndfile_format ? PROBE_CONTAINER
                                                : PROBE_NOT_SOUND;
}
