#include "ogg_reader.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bank_format.h"
#include "flac_reader.h"
#include "sample_conversion.h"
#include "stream_views.h"

namespace {

// --- The pages ------------------------------------------------------------

// "OggS", version, flags, granule (8), serial (4), sequence (4), checksum
// (4), segment count: then one lacing byte per segment, then the body.
constexpr int PAGE_HEADER_SIZE = 27;
// Header flags; a page that continues a packet (1) needs no care here.
constexpr unsigned char FIRST_PAGE = 2, LAST_PAGE = 4;

enum OGG_CODEC { CODEC_NONE, CODEC_VORBIS, CODEC_OPUS, CODEC_FLAC };

// One link of a chained file: the streams that start together, up to the
// end of the last of them. Its sound is its first stream of a codec read
// here.
struct OGG_LINK {
  int64_t begin = 0, end = 0;
  OGG_CODEC codec = CODEC_NONE;
  uint32_t serial = 0;
  const char *other_audio = nullptr;  // a codec no library here reads
  // The sound's granule position before its last page, and the most frames
  // its last page can bring it to (-1: not known).
  int64_t granule_before_last = 0;
  int64_t most_frames = -1;
  // The sound's header packets, which come before its sound data, and the
  // packets that the pages walked so far end.
  int64_t header_packets = 0, packets_read = 0;
};

// The packets that end on a page: each ends at a lacing value under 255.
int64_t packets_ended(const unsigned char *header) {
  int64_t packets = 0;
  for (int i = 0; i < header[26]; i++)
    if (header[PAGE_HEADER_SIZE + i] < 255) packets++;
  return packets;
}

// The most frames one packet decodes to: a Vorbis packet at most half its
// largest block (8192), an Opus packet 120 ms at 48 kHz.
int64_t most_packet_frames(OGG_CODEC codec) {
  switch (codec) {
    case CODEC_VORBIS:
      return 4096;
    case CODEC_OPUS:
      return 5760;
    default:
      return -1;
  }
}

// Follows the granule positions of a link's sound, page by page, to bound
// its length by what its pages can hold: an encoder that got the length
// wrong writes a last granule position of any size, which is no reason to
// refuse the sound as too large.
void follow_granules(OGG_LINK &link, const unsigned char *header,
                     bool last_page) {
  const int64_t granule =
      static_cast<int64_t>(read_le32(header + 6) |
                           static_cast<uint64_t>(read_le32(header + 10)) << 32);
  if (!last_page) {
    if (granule >= 0) link.granule_before_last = granule;
    return;
  }
  const int64_t packet_frames = most_packet_frames(link.codec);
  if (packet_frames < 0) return;
  link.most_frames =
      link.granule_before_last + packets_ended(header) * packet_frames;
}

struct KNOWN_CODEC {
  const char *magic;  // the start of a stream's first packet
  size_t size;
  OGG_CODEC codec;
  const char *name;  // where no library here reads it
};

const KNOWN_CODEC CODECS[] = {
    {"\x01vorbis", 7, CODEC_VORBIS, nullptr},
    {"OpusHead", 8, CODEC_OPUS, nullptr},
    {"\x7f"
     "FLAC",
     5, CODEC_FLAC, nullptr},
    {"fLaC", 4, CODEC_FLAC, nullptr},  // FLAC's Ogg mapping before 1.1.1
    {"Speex   ", 8, CODEC_NONE, "Speex in Ogg"},
    {"CELT    ", 8, CODEC_NONE, "CELT in Ogg"},
    {"PCM     ", 8, CODEC_NONE, "PCM in Ogg"},
};

void identify_stream(const unsigned char *packet, size_t size, uint32_t serial,
                     OGG_LINK &link) {
  for (const KNOWN_CODEC &known : CODECS) {
    if (size < known.size || std::memcmp(packet, known.magic, known.size) != 0)
      continue;
    if (known.codec != CODEC_NONE && link.codec == CODEC_NONE) {
      link.codec = known.codec;
      link.serial = serial;
      // Vorbis has three header packets, Opus two; FLAC's mapping counts
      // those after its first (0: not said), as the old one does not.
      link.header_packets = known.codec == CODEC_VORBIS ? 3
                            : known.codec == CODEC_OPUS ? 2
                            : size >= 9 && packet[0] == 0x7F
                                ? 1 + (packet[7] << 8 | packet[8])
                                : 1;
    } else if (known.name && !link.other_audio) {
      link.other_audio = known.name;
    }
    return;
  }
}

// Where the next page starts, from position on: the next "OggS", or -1.
int64_t next_capture(FILE *stream, int64_t position, int64_t size) {
  unsigned char buffer[4096];
  while (position + 4 <= size) {
    if (fseeko(stream, position, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    if (got < 4) return -1;
    for (size_t i = 0; i + 4 <= got; i++)
      if (std::memcmp(buffer + i, "OggS", 4) == 0)
        return position + static_cast<int64_t>(i);
    position += static_cast<int64_t>(got) - 3;
  }
  return -1;
}

// What the walk keeps, so that a file of countless tiny links or streams
// cannot fill memory or make each page's lookup slow: far more than any
// recording or video holds.
constexpr size_t MAX_LINKS = 65536;
constexpr size_t MAX_STREAMS = 256;  // at once, in one link
constexpr char TOO_MANY_LINKS[] = "Ogg of more than 65536 chained links";
constexpr char TOO_MANY_STREAMS[] = "Ogg of more than 256 streams at once";

// The walk asks whether to go on after each this many bytes: a long file
// takes a while, and a window must be able to stop it.
constexpr int64_t WALK_PROGRESS_BYTES = 1 << 16;

// The share of the progress that the walk takes; decoding takes the rest.
constexpr double WALK_SHARE = 0.1;

struct STREAM_STATE {
  uint32_t serial;
  uint32_t next_sequence;
  bool ended;
};

// Walks every page of the file and finds its links. Damaged: a page whose
// checksum fails, a page missing from a stream, a stream that starts in the
// middle of a link or never ends, or a file cut inside a page.
DECODED walk_links(FILE *stream, int64_t start, int64_t size,
                   std::vector<OGG_LINK> &links, BANK_SOUND &sound) {
  std::vector<unsigned char> page(PAGE_HEADER_SIZE + 255 + 255 * 255);
  std::vector<STREAM_STATE> streams;  // of the link being walked
  bool starting = false;              // only its first pages seen so far
  int64_t position = start, asked_at = start;
  for (;;) {
    if (position - asked_at >= WALK_PROGRESS_BYTES) {
      asked_at = position;
      if (!keep_going(sound)) return DECODED_STOPPED;
    }
    if (streams.empty()) {
      // Between links, anything that holds no page is passed over.
      position = next_capture(stream, position, size);
      if (position < 0) break;
    }
    unsigned char *header = page.data();
    if (position + PAGE_HEADER_SIZE > size ||
        fseeko(stream, position, SEEK_SET) != 0 ||
        std::fread(header, 1, PAGE_HEADER_SIZE, stream) != PAGE_HEADER_SIZE)
      return std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
    const int segments = header[26];
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0 ||
        std::fread(header + PAGE_HEADER_SIZE, 1, segments, stream) !=
            static_cast<size_t>(segments))
      return std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
    size_t body_size = 0;
    for (int i = 0; i < segments; i++)
      body_size += header[PAGE_HEADER_SIZE + i];
    unsigned char *body = header + PAGE_HEADER_SIZE + segments;
    if (std::fread(body, 1, body_size, stream) != body_size)
      return std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;

    // The checksum is computed with its own field zeroed.
    ogg_page checked = {header, PAGE_HEADER_SIZE + segments, body,
                        static_cast<long>(body_size)};
    unsigned char stated[4];
    std::memcpy(stated, header + 22, 4);
    ogg_page_checksum_set(&checked);
    if (std::memcmp(stated, header + 22, 4) != 0) return DECODED_DAMAGED;

    const unsigned char flags = header[5];
    const uint32_t serial = read_le32(header + 14);
    const uint32_t sequence = read_le32(header + 18);
    auto known = std::find_if(
        streams.begin(), streams.end(),
        [&](const STREAM_STATE &state) { return state.serial == serial; });
    if (flags & FIRST_PAGE) {
      if (streams.empty()) {
        if (links.size() == MAX_LINKS) {
          sound.unsupported = TOO_MANY_LINKS;
          return DECODED_UNSUPPORTED;
        }
        links.emplace_back();
        links.back().begin = position;
        starting = true;
      }
      if (!starting || known != streams.end()) return DECODED_DAMAGED;
      if (streams.size() == MAX_STREAMS) {
        sound.unsupported = TOO_MANY_STREAMS;
        return DECODED_UNSUPPORTED;
      }
      streams.push_back({serial, sequence + 1, (flags & LAST_PAGE) != 0});
      // A first page holds the stream's first packet, and nothing else.
      size_t packet_size = 0;
      for (int i = 0; i < segments; i++) {
        packet_size += header[PAGE_HEADER_SIZE + i];
        if (header[PAGE_HEADER_SIZE + i] < 255) break;
      }
      identify_stream(body, packet_size, serial, links.back());
      if (serial == links.back().serial)
        links.back().packets_read += packets_ended(header);
    } else {
      starting = false;
      if (known == streams.end() || known->ended ||
          sequence != known->next_sequence)
        return DECODED_DAMAGED;
      known->next_sequence++;
      known->ended = (flags & LAST_PAGE) != 0;
      if (serial == links.back().serial && links.back().codec != CODEC_NONE) {
        links.back().packets_read += packets_ended(header);
        follow_granules(links.back(), header, known->ended);
      }
    }
    position += PAGE_HEADER_SIZE + segments + static_cast<int64_t>(body_size);
    if (std::all_of(streams.begin(), streams.end(),
                    [](const STREAM_STATE &state) { return state.ended; })) {
      links.back().end = position;
      streams.clear();
    }
  }
  if (!streams.empty() || links.empty()) return DECODED_DAMAGED;
  return DECODED_WHOLE;
}

// The same, where damage before a link's sound has its header packets whole
// (in its first pages, before its sound data) is the header's.
DECODED walk_pages(FILE *stream, int64_t start, int64_t size,
                   std::vector<OGG_LINK> &links, BANK_SOUND &sound) {
  sound.progress_share = WALK_SHARE;
  const DECODED walked = walk_links(stream, start, size, links, sound);
  sound.progress_before = WALK_SHARE;
  sound.progress_share = 1 - WALK_SHARE;
  if (walked == DECODED_DAMAGED &&
      (links.empty() ||
       links.back().packets_read < links.back().header_packets))
    return DECODED_NOT_OPENED;
  return walked;
}

// --- The codecs -------------------------------------------------------------

// Finds pages lost from a stream whose pages were numbered anew, as a
// capture that dropped some and a cutting tool write it: libvorbisfile and
// libopusfile decode what is left as if whole, and only the position they
// tell, from each page's granule position, runs ahead of the sound decoded.
// The last page's may run ahead on its own: an encoder that got the length
// wrong writes it so, and oggdec and opusdec decode such a file whole.
class PAGE_GAPS {
 public:
  // After each block: its frames, the position told after it, and whether
  // the link's last page has been read. True where pages were lost.
  bool lost(int64_t frames, int64_t told, bool last_page_read) {
    decoded_ += frames;
    const int64_t lead = told - decoded_;
    if (first_) {
      first_ = false;
      lead_ = lead;  // a stream cut from a longer one starts past 0
      return false;
    }
    if (lead <= lead_) return false;
    lead_ = lead;
    return !last_page_read;
  }

 private:
  bool first_ = true;
  int64_t decoded_ = 0, lead_ = 0;
};

bool last_page_read(const BOUNDED_STREAM &view, int64_t raw_position) {
  return raw_position >= view.end - view.start;
}

// The sound of one link, of rate and the length its library tells (0 or
// less where not known), is starting. Its room is judged by that length or
// by what its pages can hold, whichever is less.
bool start_link(BANK_SOUND &sound, long rate, int64_t told,
                const OGG_LINK &link) {
  if (rate < 1) return false;
  int64_t frames = told > 0 ? told : -1;
  if (frames < 0 || (link.most_frames >= 0 && link.most_frames < frames))
    frames = link.most_frames;
  return start_bank_sound(sound, static_cast<uint32_t>(rate)) &&
         (frames < 0 || could_fit(sound, frames, static_cast<uint32_t>(rate)));
}

struct VORBIS_CLOSER {
  void operator()(OggVorbis_File *file) const {
    ov_clear(file);
    delete file;
  }
};

DECODED decode_vorbis(BOUNDED_STREAM &view, const OGG_LINK &link,
                      BANK_SOUND &sound) {
  std::unique_ptr<OggVorbis_File, VORBIS_CLOSER> file;
  {
    auto opening = std::make_unique<OggVorbis_File>();
    const int opened = ov_open_callbacks(&view, opening.get(), nullptr, 0,
                                         BOUNDED_STREAM_VORBIS_IO);
    if (opened == OV_EREAD) return DECODED_READ_ERROR;
    // An internal fault, past the headers, on pages that do not read back
    // as they first did.
    if (opened == OV_EFAULT) return DECODED_DAMAGED;
    if (opened != 0) return DECODED_NOT_OPENED;
    file.reset(opening.release());
  }
  const vorbis_info *info = ov_info(file.get(), -1);
  if (!info || info->channels < 1) return DECODED_NOT_OPENED;
  const ogg_int64_t length = ov_pcm_total(file.get(), -1);
  if (!start_link(sound, info->rate, length, link)) return DECODED_STOPPED;

  const int channels = info->channels;
  const CHANNEL_MIX mix = channel_mix(channels, vorbis_layout(channels));
  std::vector<float> samples(BLOCK_FRAMES * channels);
  std::vector<double> levels(BLOCK_FRAMES);
  PAGE_GAPS gaps;
  for (;;) {
    float **planes;
    int link;
    const long frames = ov_read_float(file.get(), &planes, BLOCK_FRAMES, &link);
    if (frames == 0) break;
    if (frames < 0)
      return std::ferror(view.stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
    if (gaps.lost(frames, ov_pcm_tell(file.get()),
                  last_page_read(view, ov_raw_tell(file.get()))))
      return DECODED_DAMAGED;
    for (long i = 0; i < frames; i++)
      for (int c = 0; c < channels; c++)
        samples[i * channels + c] = planes[c][i];
    mix_full_scale_to_levels(samples.data(), frames, mix, levels.data());
    if (!add_levels(sound, levels.data(), frames)) return DECODED_STOPPED;
  }
  return DECODED_WHOLE;  // finished with the file's last link
}

struct OPUS_CLOSER {
  void operator()(OggOpusFile *file) const { op_free(file); }
};

// Opus decodes at 48 kHz, whatever rate its header names as the original's.
constexpr long OPUS_RATE = 48000;

DECODED decode_opus(BOUNDED_STREAM &view, const OGG_LINK &link,
                    BANK_SOUND &sound) {
  int error = 0;
  const std::unique_ptr<OggOpusFile, OPUS_CLOSER> file(
      op_open_callbacks(&view, &BOUNDED_STREAM_OPUS_IO, nullptr, 0, &error));
  if (!file) {
    switch (error) {
      case OP_EREAD:
        return DECODED_READ_ERROR;
      case OP_EFAULT:
        throw std::bad_alloc();
      case OP_EIMPL:
        sound.unsupported = "Opus of a channel mapping that cannot be read";
        return DECODED_UNSUPPORTED;
      case OP_EBADTIMESTAMP:  // its first or last granule is impossible
        return DECODED_DAMAGED;
      default:
        return DECODED_NOT_OPENED;
    }
  }
  const OpusHead *head = op_head(file.get(), -1);
  if (!head) return DECODED_NOT_OPENED;
  const ogg_int64_t length = op_pcm_total(file.get(), -1);
  if (!start_link(sound, OPUS_RATE, length, link)) return DECODED_STOPPED;

  const int channels = head->channel_count;
  const bool known_layout =
      head->mapping_family == 0 || head->mapping_family == 1;
  const CHANNEL_MIX mix =
      channel_mix(channels, known_layout ? vorbis_layout(channels)
                                         : std::vector<uint32_t>());
  std::vector<float> samples(BLOCK_FRAMES * channels);
  std::vector<double> levels(BLOCK_FRAMES);
  PAGE_GAPS gaps;
  for (;;) {
    const int frames = op_read_float(file.get(), samples.data(),
                                     static_cast<int>(samples.size()), nullptr);
    if (frames == 0) break;
    if (frames == OP_EFAULT) throw std::bad_alloc();
    if (frames < 0)
      return frames == OP_EREAD || std::ferror(view.stream) ? DECODED_READ_ERROR
                                                            : DECODED_DAMAGED;
    if (gaps.lost(frames, op_pcm_tell(file.get()),
                  last_page_read(view, op_raw_tell(file.get()))))
      return DECODED_DAMAGED;
    mix_full_scale_to_levels(samples.data(), frames, mix, levels.data());
    if (!add_levels(sound, levels.data(), frames)) return DECODED_STOPPED;
  }
  return DECODED_WHOLE;  // finished with the file's last link
}

}  // namespace

DECODED decode_ogg(FILE *stream, int64_t start, int64_t size,
                   BANK_SOUND &sound) {
  std::vector<OGG_LINK> links;
  const DECODED walked = walk_pages(stream, start, size, links, sound);
  if (walked != DECODED_WHOLE) return walked;
  // Whole or refused: every link must hold a sound read here.
  for (const OGG_LINK &link : links) {
    if (link.codec != CODEC_NONE) continue;
    if (!link.other_audio) return DECODED_NOT_SOUND;
    sound.unsupported = link.other_audio;
    return DECODED_UNSUPPORTED;
  }
  for (const OGG_LINK &link : links) {
    BOUNDED_STREAM view;
    if (!bound_stream_between(stream, link.begin, link.end, view))
      return DECODED_READ_ERROR;
    DECODED decoded = DECODED_WHOLE;
    switch (link.codec) {
      case CODEC_VORBIS:
        decoded = decode_vorbis(view, link, sound);
        break;
      case CODEC_OPUS:
        decoded = decode_opus(view, link, sound);
        break;
      case CODEC_FLAC:
        decoded = decode_flac(view, &link.serial, sound);
        break;
      case CODEC_NONE:
        break;
    }
    if (decoded != DECODED_WHOLE) return decoded;
  }
  return finish_bank_sound(sound) ? DECODED_WHOLE : DECODED_STOPPED;
}
