#include "wav_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "bank_format.h"
#include "stream_views.h"

namespace {

// 16-bit SAMPLE data are unsigned; WAV data are signed little-endian.
bool write_16bit_data(const unsigned short *values, size_t count,
                      PACKFILE *file) {
  unsigned char buffer[8192];
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done;
    if (chunk > sizeof buffer / 2) chunk = sizeof buffer / 2;
    for (size_t i = 0; i < chunk; i++) {
      const unsigned value = values[done + i] ^ 0x8000u;
      buffer[2 * i] = static_cast<unsigned char>(value);
      buffer[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    const long bytes = static_cast<long>(2 * chunk);
    if (pack_fwrite(buffer, bytes, file) != bytes) return false;
    done += chunk;
  }
  return true;
}

uint64_t data_size_of(const SAMPLE *sample) {
  const unsigned channels = sample->stereo ? 2 : 1;
  return static_cast<uint64_t>(channels * (sample->bits / 8)) * sample->len;
}

}  // namespace

bool wav_header(const SAMPLE *sample,
                unsigned char (&header)[WAV_HEADER_SIZE]) {
  const unsigned channels = sample->stereo ? 2 : 1;
  const unsigned block_align = channels * (sample->bits / 8);
  const uint64_t data_size = data_size_of(sample);
  // The RIFF size field must hold data_size + 36.
  if (data_size > UINT32_MAX - 36) return false;
  unsigned char *field = header;
  const auto tag = [&](const char *text) {
    for (int i = 0; i < 4; i++) *field++ = static_cast<unsigned char>(text[i]);
  };
  const auto le16 = [&](uint32_t value) {
    write_le16(field, static_cast<uint16_t>(value));
    field += 2;
  };
  const auto le32 = [&](uint64_t value) {
    write_le32(field, static_cast<uint32_t>(value));
    field += 4;
  };
  tag("RIFF");
  le32(data_size + 36);  // "WAVE", the fmt chunk and the data chunk's header
  tag("WAVE");
  tag("fmt ");
  le32(16);  // size of the PCM fmt chunk
  le16(1);   // PCM
  le16(channels);
  le32(static_cast<uint32_t>(sample->freq));
  le32(static_cast<uint64_t>(sample->freq) * block_align);  // byte rate
  le16(block_align);
  le16(static_cast<uint32_t>(sample->bits));
  tag("data");
  le32(data_size);
  return true;
}

WAV_WRITE_RESULT write_wav(const SAMPLE *sample, const char *path,
                           FILE_FAILURE *failure) {
  unsigned char header[WAV_HEADER_SIZE];
  if (!wav_header(sample, header)) {
    if (failure) *failure = failure_from_error(EFBIG);
    return WAV_NOT_WRITTEN;
  }
  const uint64_t data_size = data_size_of(sample);

  // Written beside path and renamed into place once whole, so that an
  // interrupted export leaves no cut-off file that looks complete.
  NEW_FILE_PTR new_file;
  if (!start_new_file(path, new_file, failure)) return WAV_NOT_CREATED;
  PACKFILE *file = pack_on_stream(new_file_stream(*new_file));
  if (!file) {
    if (failure) *failure = failure_from_error(ENOMEM);
    return WAV_NOT_CREATED;
  }

  // The first failure's reason, before anything else can change errno.
  int error = 0;
  const auto check = [&](bool done) {
    if (!done && error == 0) error = errno ? errno : EIO;
    return done;
  };
  bool written = check(pack_fwrite(header, sizeof header, file) ==
                       static_cast<long>(sizeof header));
  if (sample->bits == 8) {
    written =
        written && check(pack_fwrite(sample->data, static_cast<long>(data_size),
                                     file) == static_cast<long>(data_size));
  } else {
    written = written && check(write_16bit_data(
                             static_cast<const unsigned short *>(sample->data),
                             data_size / 2, file));
  }
  // No pad byte follows odd-sized data: readers take the data size as given.
  written = check(pack_ferror(file) == 0) && written;
  written = check(pack_fclose(file) == 0) && written;
  if (!written) {
    if (failure) *failure = failure_from_error(error);
    return WAV_NOT_WRITTEN;
  }
  // Export needs no sync: this guards against interruption, not power loss.
  if (!finish_new_file(new_file, NOT_SYNCED, failure)) return WAV_NOT_WRITTEN;
  return WAV_WRITTEN;
}

FILE_MATCH compare_wav_file(const SAMPLE *sample, const char *path,
                            FILE_FAILURE *failure) {
  unsigned char header[WAV_HEADER_SIZE];
  if (sample->bits != 8 || !wav_header(sample, header))
    return compare_file(path, {}) == FILE_NOT_THERE ? FILE_NOT_THERE
                                                    : FILE_DIFFERS;
  return compare_file(
      path, {{header, sizeof header}, {sample->data, data_size_of(sample)}},
      failure);
}
