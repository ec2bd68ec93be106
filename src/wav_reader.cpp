#include "wav_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_handles.h"
#include "messages.h"
#include "platform.h"
#include "sample_conversion.h"
#include "sound_probe.h"
#include "stream_views.h"

namespace {

// libsndfile's limit, the most any form here may have.
constexpr int MAX_CHANNELS = 1024;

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
  std::vector<double> levels(resampling(sound) ? BLOCK_FRAMES : 0);
  sound.bytes.resize(BLOCK_FRAMES);
  for (size_t done = 0; done < frames; done += BLOCK_FRAMES) {
    const size_t count = std::min(BLOCK_FRAMES, frames - done);
    const size_t first = done * channels;
    if (resampling(sound)) {
      if (sample.bits == 8)
        mix_to_levels(static_cast<const uint8_t *>(sample.data) + first, count,
                      channels, levels.data());
      else
        mix_to_levels(static_cast<const uint16_t *>(sample.data) + first, count,
                      channels, levels.data());
      if (!add_levels(sound, levels.data(), count)) return false;
    } else {
      if (sample.bits == 8)
        mix_to_bank_bytes(static_cast<const uint8_t *>(sample.data) + first,
                          count, channels, sound.bytes.data());
      else
        mix_to_bank_bytes(static_cast<const uint16_t *>(sample.data) + first,
                          count, channels, sound.bytes.data());
      if (!add_bank_bytes(sound, sound.bytes.data(), count)) return false;
    }
  }
  return true;
}

// --- libsndfile, for every other form ------------------------------------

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

enum SNDFILE_RESULT {
  SNDFILE_READ,
  SNDFILE_NOT_OPENED,  // its header cannot be read
  SNDFILE_DAMAGED,     // its data cannot be decoded
  SNDFILE_READ_ERROR,  // the system could not read the file
  SNDFILE_STOPPED,     // too large for the room left, or not resampled
};

// Reads every other form: extensible, 24- and 32-bit, float, the
// compressed encodings, and data chunks whose size is a placeholder or cut
// short. Samples come as doubles at libsndfile's full scale of 1.0.
SNDFILE_RESULT read_with_sndfile(FILE *stream, const WAV_HEADER &header,
                                 BANK_SOUND &sound) {
  SF_INFO info = {};
  BOUNDED_STREAM bounded;
  if (!bound_stream(stream, header.data_end, bounded))
    return SNDFILE_READ_ERROR;
  SNDFILE_PTR file(
      sf_open_virtual(&BOUNDED_STREAM_IO, SFM_READ, &info, &bounded));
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
  while (frames_left > 0) {
    const sf_count_t got = sf_readf_double(
        file.get(), samples.data(),
        static_cast<sf_count_t>(std::min<int64_t>(block, frames_left)));
    if (got <= 0) break;
    const auto count = static_cast<size_t>(got);
    mix_full_scale_to_levels(samples.data(), count, info.channels,
                             levels.data());
    if (!add_levels(sound, levels.data(), count)) return SNDFILE_STOPPED;
    frames_left -= got;
  }
  if (std::ferror(stream)) return SNDFILE_READ_ERROR;
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) return SNDFILE_DAMAGED;
  return finish_bank_sound(sound) ? SNDFILE_READ : SNDFILE_STOPPED;
}

// --- Reporting ----------------------------------------------------------

WAV_READ_RESULT refuse_unopened(INPUT_OPEN_RESULT result, int error,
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
      show_message(MSG_WAV_NOT_OPENED, path, std::strerror(error));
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

// A sound that stopped on its way into the bank: the resampler failed, or
// the bank has no room for it.
WAV_READ_RESULT stopped(const BANK_SOUND &sound, const std::string &wav_path) {
  if (!sound.resampler_error) return WAV_TOO_LARGE;
  show_message(MSG_WAV_NOT_RESAMPLED, wav_path.c_str(), sound.resampler_error);
  return WAV_REFUSED;
}

// Reads a probed WAV file into the sound, by the library's reader where it
// takes the form, else by libsndfile.
WAV_READ_RESULT decode_wav(FILE *stream, const WAV_HEADER &header,
                           BANK_SOUND &sound, const std::string &wav_path) {
  if (header.classic) {
    // The library's reader loads the sound whole, so the sound is judged
    // from its header first.
    const int64_t frames =
        header.data_size / (header.channels * header.bits / 8);
    if (!could_fit(sound, frames, header.rate)) return WAV_TOO_LARGE;
    // It gives no sample, or an empty one, for some it should refuse;
    // libsndfile reads those again from the start.
    PACKFILE *packfile = pack_on_stream_until(stream, header.data_end);
    SAMPLE_PTR sample(packfile ? load_wav_pf(packfile) : nullptr);
    if (packfile) pack_fclose(packfile);
    if (sample && sample->len > 0) {
      if (!could_fit(sound, sample->len, header.rate)) return WAV_TOO_LARGE;
      if (!add_sample(sound, *sample) || !finish_bank_sound(sound))
        return stopped(sound, wav_path);
      return WAV_READ;
    }
    std::clearerr(stream);
    std::rewind(stream);
  }
  switch (read_with_sndfile(stream, header, sound)) {
    case SNDFILE_READ:
      return WAV_READ;
    case SNDFILE_STOPPED:
      return stopped(sound, wav_path);
    case SNDFILE_NOT_OPENED:
      return refuse_header(header, wav_path);
    case SNDFILE_DAMAGED:
      show_message(MSG_WAV_DATA_DAMAGED, wav_path.c_str());
      return WAV_REFUSED;
    case SNDFILE_READ_ERROR:
      show_message(MSG_CANNOT_READ, wav_path.c_str());
      return WAV_REFUSED;
  }
  return WAV_REFUSED;
}

}  // namespace

WAV_READ_RESULT read_wav_into_bank(const std::string &wav_path, int64_t room,
                                   const BANK_BYTES_SINK &add) {
  FILE_PTR file;
  int error = 0;
  const INPUT_OPEN_RESULT opened =
      open_regular_input(wav_path.c_str(), file, &error);
  if (opened != INPUT_OPENED) return refuse_unopened(opened, error, wav_path);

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
    show_message(MSG_WAV_TOO_MANY_CHANNELS, wav_path.c_str(), header.channels,
                 MAX_CHANNELS);
    return WAV_REFUSED;
  }

  BANK_SOUND sound{add, room, 0, {}, {}, {}, nullptr};
  try {
    if (!start_bank_sound(sound, header.rate)) {
      show_message(MSG_WAV_NOT_RESAMPLED, wav_path.c_str(),
                   sound.resampler_error);
      return WAV_REFUSED;
    }
    return decode_wav(file.get(), header, sound, wav_path);
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
    return WAV_NO_MEMORY;
  }
}
