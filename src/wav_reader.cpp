#include "wav_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bank_format.h"
#include "file_handles.h"
#include "stdio_packfile.h"

namespace {

template <typename T>
void mix_channels(const T *values, size_t frames, int channels, int shift,
                  unsigned char *out) {
  // Whole-buffer loops for the common layouts, so each compiles to a tight,
  // vectorisable loop.
  if (channels == 1) {
    for (size_t i = 0; i < frames; i++)
      out[i] = static_cast<unsigned char>((values[i] >> shift) ^ 0x80);
  } else if (channels == 2) {
    for (size_t i = 0; i < frames; i++) {
      const uint32_t sum = uint32_t{values[2 * i]} + values[2 * i + 1];
      out[i] = static_cast<unsigned char>(((sum / 2) >> shift) ^ 0x80);
    }
  } else {
    for (size_t i = 0; i < frames; i++) {
      uint64_t sum = 0;
      for (int c = 0; c < channels; c++) sum += values[i * channels + c];
      out[i] = static_cast<unsigned char>(((sum / channels) >> shift) ^ 0x80);
    }
  }
}

// libsndfile is read in blocks of this many values, whatever the channels.
constexpr size_t SNDFILE_BLOCK_VALUES = 1 << 14;

// libsndfile recognises many containers by their contents, whatever the
// file's name; a sound named .wav is taken only if it is a WAV file.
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

// A value of libsndfile's full scale, -1.0 to 1.0, as an unsigned 16-bit
// value like those of Allegro's samples. For integer encodings this gives
// exactly their top 16 bits; float values past full scale clip, and one
// that is no number is silence.
uint16_t to_unsigned_16(double value) {
  if (std::isnan(value)) return 0x8000;
  const double scaled = std::floor(value * 32768);
  if (scaled >= 32767) return 0xFFFF;
  if (scaled <= -32768) return 0;
  return static_cast<uint16_t>(static_cast<int>(scaled) + 32768);
}

// The second reader, for the WAV forms Allegro's reader refuses: extensible,
// 24- and 32-bit, float, and data chunks whose size is a placeholder or cut
// short. Samples are read as doubles, because libsndfile's own float to
// 16-bit conversion either does not scale at all or scales to the file's
// loudest sample; the 16-bit values then take the road of Allegro's.
WAV_READ_RESULT read_with_sndfile(const std::string &wav_path,
                                  std::vector<unsigned char> &bytes) {
  FILE_PTR file(std::fopen(wav_path.c_str(), "rb"));
  if (!file) return WAV_NOT_READABLE;
  SF_INFO info = {};
  SNDFILE_PTR sound(sf_open_fd(fileno(file.get()), SFM_READ, &info, SF_FALSE));
  if (!sound || !is_wav_container(info.format) || info.channels < 1)
    return WAV_NOT_READABLE;

  // The frame count comes from the header, which may be a placeholder, so it
  // only sizes the first allocation, and never beyond the file's own size.
  struct stat status;
  int64_t expected_frames = std::max<int64_t>(info.frames, 0);
  if (fstat(fileno(file.get()), &status) == 0)
    expected_frames = std::min<int64_t>(expected_frames, status.st_size);
  expected_frames = std::min(expected_frames, BANK_SIZE_LIMIT + 1);

  const auto channels = static_cast<size_t>(info.channels);
  const size_t block_frames =
      std::max<size_t>(1, SNDFILE_BLOCK_VALUES / channels);
  try {
    bytes.reserve(static_cast<size_t>(expected_frames));
    std::vector<double> samples(block_frames * channels);
    std::vector<uint16_t> values(block_frames * channels);
    sf_count_t frames;
    while ((frames = sf_readf_double(sound.get(), samples.data(),
                                     static_cast<sf_count_t>(block_frames))) >
           0) {
      const auto count = static_cast<size_t>(frames);
      for (size_t i = 0; i < count * channels; i++)
        values[i] = to_unsigned_16(samples[i]);
      const size_t start = bytes.size();
      bytes.resize(start + count);
      mix_to_bank_bytes(values.data(), count, info.channels, &bytes[start]);
      // No bank holds more; import reports it once this sound is counted.
      if (static_cast<int64_t>(bytes.size()) > BANK_SIZE_LIMIT) break;
    }
  } catch (const std::bad_alloc &) {
    return WAV_NO_MEMORY;
  }
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR) {
    bytes.clear();
    return WAV_NOT_READABLE;
  }
  return WAV_READ;
}

// The library's reader takes a data chunk that comes before any fmt chunk
// as 8-bit mono, so a file without its format would come in as noise. This
// walks the chunks as that reader does and says whether it meets the format
// first; the stream is left at its start.
bool format_comes_first(FILE *stream) {
  unsigned char header[12];
  bool format_first = true;
  if (std::fread(header, 1, sizeof header, stream) == sizeof header) {
    unsigned char chunk[8];
    while (std::fread(chunk, 1, sizeof chunk, stream) == sizeof chunk) {
      if (std::memcmp(chunk, "fmt ", 4) == 0) break;
      if (std::memcmp(chunk, "data", 4) == 0) {
        format_first = false;
        break;
      }
      // Like the library, a size that is negative as a signed value skips
      // nothing.
      const auto size = static_cast<int32_t>(read_le32(chunk + 4));
      if (size > 0 && fseeko(stream, size, SEEK_CUR) != 0) break;
    }
  }
  std::rewind(stream);
  return format_first;
}

// The file is opened here, byte for byte, rather than through load_sample,
// which decodes the name as UTF-8: a name from an 8-bit code page, which
// export writes as it is, would open another file, none at all, or crash the
// library.
SAMPLE *load_wav_file(const char *path) {
  FILE *stream = std::fopen(path, "rb");
  if (!stream) return nullptr;
  if (!format_comes_first(stream)) {
    std::fclose(stream);
    return nullptr;
  }
  PACKFILE *file = pack_from_stream(stream);
  if (!file) return nullptr;
  SAMPLE *sample = load_wav_pf(file);
  pack_fclose(file);
  return sample;
}

}  // namespace

void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels(values, frames, channels, 0, out);
}

void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels(values, frames, channels, 8, out);
}

WAV_READ_RESULT read_wav_as_bank_bytes(const std::string &wav_path,
                                       std::vector<unsigned char> &bytes) {
  bytes.clear();
  SAMPLE_PTR sample(load_wav_file(wav_path.c_str()));
  // Allegro turns the data size 0xFFFFFFFF of an encoder that cannot seek
  // back into an empty sample, so an empty sample is read again.
  if (!sample || sample->len == 0) {
    const WAV_READ_RESULT result = read_with_sndfile(wav_path, bytes);
    if (result != WAV_NOT_READABLE || !sample) return result;
  }
  const size_t frames = sample->len;
  try {
    bytes.resize(frames);
  } catch (const std::bad_alloc &) {
    return WAV_NO_MEMORY;
  }
  const int channels = sample->stereo ? 2 : 1;
  if (sample->bits == 8)
    mix_to_bank_bytes(static_cast<const uint8_t *>(sample->data), frames,
                      channels, bytes.data());
  else
    mix_to_bank_bytes(static_cast<const uint16_t *>(sample->data), frames,
                      channels, bytes.data());
  return WAV_READ;
}
