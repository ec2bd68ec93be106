#include "wav_reader.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bank_format.h"
#include "file_handles.h"
#include "messages.h"
#include "platform.h"
#include "stdio_packfile.h"

namespace {

// Frames converted at a time, so that memory stays flat however long the
// sound.
constexpr size_t BLOCK_FRAMES = 1 << 14;

// A real WAV file has a handful of chunks; a file that goes on past this
// many without reaching its data is not taken as one.
constexpr int MAX_CHUNKS_BEFORE_DATA = 1000;

// libsndfile's limit, the most any form here may have.
constexpr int MAX_CHANNELS = 1024;

constexpr uint16_t TAG_PCM = 0x0001;
constexpr uint16_t TAG_FLOAT = 0x0003;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;

// --- Conversion rules ---------------------------------------------------

// The average of a frame's channels, in steps of 2^shift, rounded half up
// to the unsigned 8-bit value: floor((2 sum + n step) / (2 n step)), which
// is (v + 128) >> 8 for one 16-bit value. The top value rounds to 256 and
// is clamped. The common layouts get loops of their own, which compile to
// tight, vectorisable code.
template <typename T, int shift>
void mix_channels(const T *values, size_t frames, int channels,
                  unsigned char *out) {
  constexpr uint32_t step = 1u << shift;
  const auto to_bank = [](uint32_t unsigned_8) {
    return static_cast<unsigned char>(std::min(unsigned_8, 255u) ^ 0x80);
  };
  if (channels == 1) {
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((values[i] + step / 2) >> shift);
  } else if (channels == 2) {
    for (size_t i = 0; i < frames; i++)
      out[i] = to_bank((uint32_t{values[2 * i]} + values[2 * i + 1] + step) >>
                       (shift + 1));
  } else {
    const auto count = static_cast<uint64_t>(channels);
    for (size_t i = 0; i < frames; i++) {
      uint64_t sum = 0;
      for (int c = 0; c < channels; c++) sum += values[i * channels + c];
      out[i] = to_bank(
          static_cast<uint32_t>((2 * sum + count * step) / (2 * count * step)));
    }
  }
}

// The same average as a level in 8-bit steps, unrounded, for the resampler.
template <typename T, int shift>
void mix_channels_to_levels(const T *values, size_t frames, int channels,
                            double *levels) {
  const double scale = 1.0 / (channels * double{1u << shift});
  for (size_t i = 0; i < frames; i++) {
    uint64_t sum = 0;
    for (int c = 0; c < channels; c++) sum += values[i * channels + c];
    levels[i] = static_cast<double>(sum) * scale - 128;
  }
}

// --- The sound on its way into the bank ---------------------------------

struct SOXR_DELETER {
  void operator()(soxr *resampler) const { soxr_delete(resampler); }
};
using SOXR_PTR = std::unique_ptr<soxr, SOXR_DELETER>;

// Takes a sound's mono values block by block, resamples them when the file
// is not at the bank's rate, and hands the rounded bytes on.
struct BANK_SOUND {
  const BANK_BYTES_SINK &add;
  int64_t room;                // bytes the bank has left for this sound
  int64_t written = 0;         // bytes handed on so far
  SOXR_PTR resampler;          // none at the bank's rate
  std::vector<double> output;  // the resampler's
  std::vector<unsigned char> bytes;
};

// Whether a sound of this many frames at this rate can fit at all, judged
// before any of it is converted, so that a very low rate does not make
// gigabytes before it is refused.
bool could_fit(const BANK_SOUND &sound, int64_t frames, uint32_t rate) {
  const double bank_frames =
      static_cast<double>(frames) * BANK_SAMPLE_RATE / rate;
  return std::floor(bank_frames) <= static_cast<double>(sound.room);
}

bool add_bytes(BANK_SOUND &sound, const unsigned char *bytes, size_t count) {
  if (sound.written + static_cast<int64_t>(count) > sound.room) return false;
  sound.written += static_cast<int64_t>(count);
  if (count > 0) sound.add(bytes, count);
  return true;
}

bool add_rounded(BANK_SOUND &sound, const double *levels, size_t count) {
  sound.bytes.resize(count);
  for (size_t i = 0; i < count; i++)
    sound.bytes[i] = bank_byte_from_level(levels[i]);
  return add_bytes(sound, sound.bytes.data(), count);
}

// Resamples levels, or with none, drains what the resampler still holds.
bool resample(BANK_SOUND &sound, const double *levels, size_t count) {
  const bool draining = levels == nullptr;
  size_t used = 0;
  for (;;) {
    size_t taken = 0, made = 0;
    // It fails only where it cannot allocate what it needs.
    if (soxr_process(sound.resampler.get(), draining ? nullptr : levels + used,
                     count - used, &taken, sound.output.data(),
                     sound.output.size(), &made) != nullptr)
      throw std::bad_alloc();
    used += taken;
    if (!add_rounded(sound, sound.output.data(), made)) return false;
    if (draining ? made == 0 : used == count && made < sound.output.size())
      return true;
  }
}

bool add_levels(BANK_SOUND &sound, const double *levels, size_t count) {
  if (sound.resampler) return resample(sound, levels, count);
  return add_rounded(sound, levels, count);
}

bool finish_sound(BANK_SOUND &sound) {
  return !sound.resampler || resample(sound, nullptr, 0);
}

// A resampler from rate to the bank's, or none when the rate is the bank's.
// libsoxr's high quality, as sox uses by default: linear phase, 95% of the
// band kept, no dither.
bool start_resampler(BANK_SOUND &sound, uint32_t rate) {
  if (rate == BANK_SAMPLE_RATE) return true;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  sound.resampler.reset(
      soxr_create(rate, BANK_SAMPLE_RATE, 1, &error, &io, &quality, nullptr));
  if (!sound.resampler) return false;
  sound.output.resize(BLOCK_FRAMES);
  return true;
}

// --- What the file is ---------------------------------------------------

struct WAV_HEADER {
  uint16_t format_tag = 0;  // the encoding; an extensible file's own
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  bool extensible = false;   // WAVE_FORMAT_EXTENSIBLE, which the library
                             // does not read
  int64_t fact_frames = -1;  // the sample count of a fact chunk
  // Where the first data chunk ends, or the file when its size is a
  // placeholder or runs past it. Neither reader sees past it, so that a
  // second format and data pair is never read.
  int64_t data_end = 0;
  int64_t data_size = 0;  // the bytes of that chunk the file holds
  bool classic = false;   // a form the library's reader takes
};

enum PROBE_RESULT { PROBE_WAV, PROBE_NOT_WAV, PROBE_DAMAGED };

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

// Walks the chunks up to the data as a RIFF reader must: each chunk's size,
// then a pad byte after an odd one. The walk ends at the end of the file
// and after a bounded number of chunks, whatever the sizes say. A WAV file's
// stream is left at its start.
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
    return PROBE_NOT_WAV;
  }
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

// libsndfile decodes MPEG only where it was built with a decoder: Debian's
// is, the Windows build's is not.
bool sndfile_reads_mpeg() {
  static const bool reads = [] {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; i++) {
      SF_FORMAT_INFO info = {};
      info.format = i;
      sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info);
      if (info.format == SF_FORMAT_MPEG_LAYER_III) return true;
    }
    return false;
  }();
  return reads;
}

// The encodings libsndfile decodes inside a WAV file; when it cannot read
// a file of one of these, the file is damaged rather than of another kind.
bool readable_encoding(uint16_t tag) {
  switch (tag) {
    case TAG_PCM:
    case 0x0002:  // Microsoft ADPCM
    case TAG_FLOAT:
    case 0x0006:  // A-law
    case 0x0007:  // u-law
    case 0x0011:  // IMA ADPCM
    case 0x0031:  // GSM 6.10
    case 0x0040:  // G.721 ADPCM
      return true;
    case 0x0050:  // MPEG
    case 0x0055:  // MPEG layer 3
      return sndfile_reads_mpeg();
    default:
      return false;
  }
}

// Encodings that come in blocks: the last block may run past the sound,
// and a fact chunk tells where it ends.
bool block_encoding(uint16_t tag) { return tag != TAG_PCM && tag != TAG_FLOAT; }

// --- The library's reader -----------------------------------------------

// Converts a sample the library's reader made: 8- or 16-bit, unsigned, one
// or two channels.
bool add_sample(BANK_SOUND &sound, const SAMPLE &sample) {
  const int channels = sample.stereo ? 2 : 1;
  const size_t frames = sample.len;
  std::vector<double> levels(sound.resampler ? BLOCK_FRAMES : 0);
  sound.bytes.resize(BLOCK_FRAMES);
  for (size_t done = 0; done < frames; done += BLOCK_FRAMES) {
    const size_t count = std::min(BLOCK_FRAMES, frames - done);
    const size_t first = done * channels;
    if (sound.resampler) {
      if (sample.bits == 8)
        mix_channels_to_levels<uint8_t, 0>(
            static_cast<const uint8_t *>(sample.data) + first, count, channels,
            levels.data());
      else
        mix_channels_to_levels<uint16_t, 8>(
            static_cast<const uint16_t *>(sample.data) + first, count, channels,
            levels.data());
      if (!resample(sound, levels.data(), count)) return false;
    } else {
      if (sample.bits == 8)
        mix_to_bank_bytes(static_cast<const uint8_t *>(sample.data) + first,
                          count, channels, sound.bytes.data());
      else
        mix_to_bank_bytes(static_cast<const uint16_t *>(sample.data) + first,
                          count, channels, sound.bytes.data());
      if (!add_bytes(sound, sound.bytes.data(), count)) return false;
    }
  }
  return true;
}

// --- libsndfile, for every other form ------------------------------------

// libsndfile reads through the tool's own stream, so that it sees the file
// that was checked, with 64-bit offsets everywhere, and sees it end where
// the first data chunk does.
struct BOUNDED_FILE {
  FILE *stream;
  int64_t end;
};

BOUNDED_FILE &bounded_of(void *user) {
  return *static_cast<BOUNDED_FILE *>(user);
}

sf_count_t stream_length(void *user) { return bounded_of(user).end; }

sf_count_t stream_seek(sf_count_t offset, int whence, void *user) {
  const BOUNDED_FILE &file = bounded_of(user);
  if (whence == SEEK_END) {
    offset += file.end;
    whence = SEEK_SET;
  }
  if (fseeko(file.stream, offset, whence) != 0) return -1;
  return ftello(file.stream);
}

sf_count_t stream_read(void *bytes, sf_count_t count, void *user) {
  const BOUNDED_FILE &file = bounded_of(user);
  const int64_t position = ftello(file.stream);
  if (position < 0) return 0;
  const int64_t wanted = std::min<int64_t>(count, file.end - position);
  if (wanted <= 0) return 0;
  return static_cast<sf_count_t>(
      std::fread(bytes, 1, static_cast<size_t>(wanted), file.stream));
}

sf_count_t stream_write(const void *, sf_count_t, void *) { return 0; }

sf_count_t stream_tell(void *user) { return ftello(bounded_of(user).stream); }

SF_VIRTUAL_IO stream_io = {stream_length, stream_seek, stream_read,
                           stream_write, stream_tell};

// libsndfile recognises many containers by their contents; only WAV forms
// reach it here, but it must not take a file as anything else.
bool is_wav_container(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return true;
    default:
      return false;
  }
}

// A float file may hold values that are no number or infinite, and one of
// them would spread through the resampler's filter over hundreds of
// samples: it is silence, or full scale, for its own frame alone. A huge
// value would overflow the resampler, which works in single precision
// inside, and silence the sound; held to 8 times full scale, far above any
// real over, it clips and spoils only its own neighbourhood.
constexpr double LEVEL_BOUND = 8 * 128;

double bounded_level(double level) {
  if (std::isnan(level)) return 0;
  if (std::isinf(level)) return level > 0 ? 128 : -128;
  return std::clamp(level, -LEVEL_BOUND, LEVEL_BOUND);
}

enum SNDFILE_RESULT {
  SNDFILE_READ,
  SNDFILE_NOT_OPENED,  // its header cannot be read
  SNDFILE_DAMAGED,     // its data cannot be decoded
  SNDFILE_READ_ERROR,  // the system could not read the file
  SNDFILE_STOPPED,     // too large for the room left
};

// Reads every other form: extensible, 24- and 32-bit, float, the
// compressed encodings, and data chunks whose size is a placeholder or cut
// short. Samples come as doubles at libsndfile's full scale of 1.0 (float
// files as they are, not scaled to their peak); each frame's channels are
// averaged and taken to 8-bit steps, exactly for every integer width.
SNDFILE_RESULT read_with_sndfile(FILE *stream, const WAV_HEADER &header,
                                 BANK_SOUND &sound) {
  SF_INFO info = {};
  BOUNDED_FILE bounded = {stream, header.data_end};
  SNDFILE_PTR file(sf_open_virtual(&stream_io, SFM_READ, &info, &bounded));
  if (!file || !is_wav_container(info.format) || info.channels < 1)
    return SNDFILE_NOT_OPENED;

  int64_t frames_left = info.frames < 0 ? 0 : info.frames;
  if (header.fact_frames >= 0 && block_encoding(header.format_tag))
    frames_left = std::min(frames_left, header.fact_frames);
  if (!could_fit(sound, frames_left, header.rate)) return SNDFILE_STOPPED;

  const auto channels = static_cast<size_t>(info.channels);
  const size_t block = std::max<size_t>(1, BLOCK_FRAMES / channels);
  std::vector<double> samples(block * channels);
  std::vector<double> levels(block);
  const double scale = 128.0 / channels;
  while (frames_left > 0) {
    const sf_count_t got = sf_readf_double(
        file.get(), samples.data(),
        static_cast<sf_count_t>(std::min<int64_t>(block, frames_left)));
    if (got <= 0) break;
    const auto count = static_cast<size_t>(got);
    for (size_t i = 0; i < count; i++) {
      double sum = 0;
      for (size_t c = 0; c < channels; c++) sum += samples[i * channels + c];
      levels[i] = bounded_level(sum * scale);
    }
    if (!add_levels(sound, levels.data(), count)) return SNDFILE_STOPPED;
    frames_left -= got;
  }
  if (std::ferror(stream)) return SNDFILE_READ_ERROR;
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) return SNDFILE_DAMAGED;
  return finish_sound(sound) ? SNDFILE_READ : SNDFILE_STOPPED;
}

// --- Reporting ----------------------------------------------------------

WAV_READ_RESULT refuse_unopened(INPUT_OPEN_RESULT result,
                                const std::string &wav_path) {
  const char *path = wav_path.c_str();
  switch (result) {
    case INPUT_MISSING:
      return WAV_MISSING;
    case INPUT_FORBIDDEN:
      show_message(MSG_WAV_FORBIDDEN, path);
      break;
    case INPUT_NOT_REGULAR:
      show_message(MSG_WAV_NOT_REGULAR, path);
      break;
    default:
      show_message(MSG_WAV_NOT_OPENED, path, std::strerror(errno));
      break;
  }
  return WAV_REFUSED;
}

WAV_READ_RESULT refuse_header(const WAV_HEADER &header,
                              const std::string &wav_path) {
  if (readable_encoding(header.format_tag)) {
    show_message(MSG_WAV_DAMAGED, wav_path.c_str());
  } else {
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%04X", header.format_tag);
    show_message(MSG_WAV_ENCODING, wav_path.c_str(), tag);
  }
  return WAV_REFUSED;
}

}  // namespace

unsigned char bank_byte_from_level(double level) {
  if (std::isnan(level)) return 0;
  const double rounded = std::floor(level + 0.5);
  if (rounded >= 127) return 0x7F;
  if (rounded <= -128) return 0x80;
  return static_cast<unsigned char>(static_cast<int>(rounded));
}

void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels<uint8_t, 0>(values, frames, channels, out);
}

void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels<uint16_t, 8>(values, frames, channels, out);
}

WAV_READ_RESULT read_wav_into_bank(const std::string &wav_path, int64_t room,
                                   const BANK_BYTES_SINK &add) {
  FILE_PTR file;
  const INPUT_OPEN_RESULT opened = open_regular_input(wav_path.c_str(), file);
  if (opened != INPUT_OPENED) return refuse_unopened(opened, wav_path);

  WAV_HEADER header;
  const char *container;
  switch (probe_wav(file.get(), header, container)) {
    case PROBE_WAV:
      break;
    case PROBE_NOT_WAV:
      if (container)
        show_message(MSG_WAV_OTHER_CONTAINER, wav_path.c_str(), container);
      else
        show_message(MSG_WAV_NOT_WAV, wav_path.c_str());
      return WAV_REFUSED;
    case PROBE_DAMAGED:
      show_message(MSG_WAV_DAMAGED, wav_path.c_str());
      return WAV_REFUSED;
  }

  if (header.channels > MAX_CHANNELS) {
    show_message(MSG_WAV_TOO_MANY_CHANNELS, wav_path.c_str(), header.channels);
    return WAV_REFUSED;
  }

  BANK_SOUND sound{add, room, 0, {}, {}, {}};
  try {
    if (!start_resampler(sound, header.rate)) {
      show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
      return WAV_NO_MEMORY;
    }
    if (header.classic) {
      // The library's reader, for the forms it takes. It loads the sound
      // whole, so the sound is judged from its header first.
      const int64_t frames =
          header.data_size / (header.channels * header.bits / 8);
      if (!could_fit(sound, frames, header.rate)) return WAV_TOO_LARGE;
      // It gives no sample, or an empty one, for some it should refuse;
      // libsndfile reads those again from the start.
      PACKFILE *packfile = pack_on_stream_until(file.get(), header.data_end);
      SAMPLE_PTR sample(packfile ? load_wav_pf(packfile) : nullptr);
      if (packfile) pack_fclose(packfile);
      if (sample && sample->len > 0) {
        if (!could_fit(sound, sample->len, header.rate) ||
            !add_sample(sound, *sample) || !finish_sound(sound))
          return WAV_TOO_LARGE;
        return WAV_READ;
      }
      std::clearerr(file.get());
      std::rewind(file.get());
    }
    switch (read_with_sndfile(file.get(), header, sound)) {
      case SNDFILE_READ:
        return WAV_READ;
      case SNDFILE_STOPPED:
        return WAV_TOO_LARGE;
      case SNDFILE_NOT_OPENED:
        return refuse_header(header, wav_path);
      case SNDFILE_DAMAGED:
        show_message(MSG_WAV_DATA_DAMAGED, wav_path.c_str());
        return WAV_REFUSED;
      case SNDFILE_READ_ERROR:
        show_message(MSG_CANNOT_READ, wav_path.c_str());
        return WAV_REFUSED;
    }
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
    return WAV_NO_MEMORY;
  }
  return WAV_REFUSED;
}
