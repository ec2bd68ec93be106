#include "wav_writer.h"

#include <cstdint>
#include <cstdio>

#include "platform.h"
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

}  // namespace

WAV_WRITE_RESULT write_wav(const SAMPLE *sample, const char *path) {
  const unsigned channels = sample->stereo ? 2 : 1;
  const unsigned block_align = channels * (sample->bits / 8);
  const uint64_t data_size = static_cast<uint64_t>(block_align) * sample->len;
  // The RIFF size field must hold data_size + 36.
  if (data_size > UINT32_MAX - 36) return WAV_NOT_WRITTEN;

  // Written beside path and renamed into place once whole, so that an
  // interrupted export leaves no cut-off file that looks complete.
  NEW_FILE_PTR new_file;
  if (start_new_file(path, new_file) != NEW_FILE_STARTED)
    return WAV_NOT_CREATED;
  PACKFILE *file = pack_on_stream(new_file_stream(*new_file));
  if (!file) return WAV_NOT_CREATED;

  pack_fputs("RIFF", file);
  // The RIFF size: "WAVE", the fmt chunk and the data chunk's header + data.
  pack_iputl(static_cast<long>(data_size + 36), file);
  pack_fputs("WAVE", file);
  pack_fputs("fmt ", file);
  pack_iputl(16, file);  // size of the PCM fmt chunk
  pack_iputw(1, file);   // PCM
  pack_iputw(static_cast<int>(channels), file);
  pack_iputl(sample->freq, file);
  pack_iputl(static_cast<long>(sample->freq) * block_align, file);  // byte rate
  pack_iputw(static_cast<int>(block_align), file);
  pack_iputw(sample->bits, file);
  pack_fputs("data", file);
  pack_iputl(static_cast<long>(data_size), file);

  bool written;
  if (sample->bits == 8) {
    written = pack_fwrite(sample->data, static_cast<long>(data_size), file) ==
              static_cast<long>(data_size);
  } else {
    written =
        write_16bit_data(static_cast<const unsigned short *>(sample->data),
                         channels * sample->len, file);
  }
  // No pad byte follows odd-sized data: readers take the data size as given.
  written = pack_ferror(file) == 0 && written;
  written = pack_fclose(file) == 0 && written;
  // Export needs no sync: this guards against interruption, not power loss.
  if (!written || !finish_new_file(new_file, NOT_SYNCED))
    return WAV_NOT_WRITTEN;
  return WAV_WRITTEN;
}
