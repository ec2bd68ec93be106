#include "sound_probe.h"

#include <algorithm>
#include <cstring>

#include "bank_format.h"
#include "platform.h"

namespace {

// A real WAV file has a handful of chunks; a file that goes on past this
// many without reaching its data is not taken as one.
constexpr int MAX_CHUNKS_BEFORE_DATA = 1000;

struct CONTAINER {
  const char *magic;  // at the start of the file
  const char *form;   // at byte 8, when it takes one
  const char *name;
};

// Other sound containers, which users may name .wav by mistake.
const CONTAINER OTHER_CONTAINERS[] = {
    {"FORM", "AIFF", "AIFF"},    {"FORM", "AIFC", "AIFF-C"},
    {"riff", nullptr, "Wave64"}, {"fLaC", nullptr, "FLAC"},
    {"OggS", nullptr, "Ogg"},    {".snd", nullptr, "Sun/NeXT AU"},
    {"caff", nullptr, "CAF"},    {"ID3", nullptr, "MP3"},
    {"MThd", nullptr, "MIDI"},   {"wvpk", nullptr, "WavPack"},
};

const char *container_name(const unsigned char *head, size_t size) {
  for (const CONTAINER &container : OTHER_CONTAINERS) {
    const size_t magic_size = std::strlen(container.magic);
    if (size < magic_size ||
        std::memcmp(head, container.magic, magic_size) != 0)
      continue;
    if (!container.form ||
        (size >= 12 && std::memcmp(head + 8, container.form, 4) == 0))
      return container.name;
  }
  return nullptr;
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

}  // namespace

// Walks the chunks up to the data as a RIFF reader must: each chunk's size,
// then a pad byte after an odd one. The walk ends at the end of the file
// and after a bounded number of chunks, whatever the sizes say.
PROBE_RESULT probe_wav(FILE *stream, WAV_HEADER &header,
                       const char *&container) {
  container = nullptr;
  const int64_t file_size = input_size(stream);
  unsigned char head[12];
  const size_t got = std::fread(head, 1, sizeof head, stream);
  const bool riff = got >= 4 && (std::memcmp(head, "RIFF", 4) == 0 ||
                                 std::memcmp(head, "RF64", 4) == 0 ||
                                 std::memcmp(head, "RIFX", 4) == 0);
  if (!riff) {
    container = container_name(head, got);
    std::rewind(stream);
    return PROBE_NOT_WAV;
  }
  std::rewind(stream);
  if (got < sizeof head || file_size < 0) return PROBE_DAMAGED;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return PROBE_NOT_WAV;
  const FIELDS fields{std::memcmp(head, "RIFX", 4) == 0};

  bool format_seen = false, odd_chunk = false;
  int64_t position = sizeof head;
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
