#include "sound_reader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

// How a decoder ended.
enum DECODED {
  DECODED_WHOLE,
  DECODED_STOPPED,     // the bank has no room, or the resampler failed
  DECODED_NOT_OPENED,  // its header cannot be read
  DECODED_DAMAGED,     // its data cannot be decoded
  DECODED_READ_ERROR,  // the system could not read the file
};

// --- The library's reader, for the classic WAV forms ----------------------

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

// --- libsndfile, for the other WAV forms and the other containers -------

// libsndfile recognises many containers by their contents; it must take
// the file as what the probe found, and as nothing else.
bool is_expected_container(int format, int expected) {
  const int major = format & SF_FORMAT_TYPEMASK;
  if (expected != SF_FORMAT_WAV) return major == expected;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ||
         major == SF_FORMAT_RF64;
}

// Encodings that come in blocks: the last block may run past the sound,
// and a fact chunk tells where it ends.
bool block_encoding(uint16_t tag) { return tag != TAG_PCM && tag != TAG_FLOAT; }

// Reads the file up to end through libsndfile, which must find the
// container expected (a major format). A WAV file's header, where given,
// cuts a block encoding at its fact chunk's count. Samples come as doubles
// at libsndfile's full scale of 1.0.
DECODED decode_with_sndfile(FILE *stream, int64_t end, int expected,
                            const WAV_HEADER *wav, BANK_SOUND &sound) {
  SF_INFO info = {};
  BOUNDED_STREAM bounded;
  if (!bound_stream(stream, end, bounded)) return DECODED_READ_ERROR;
  SNDFILE_PTR file(
      sf_open_virtual(&BOUNDED_STREAM_IO, SFM_READ, &info, &bounded));
  if (!file || !is_expected_container(info.format, expected) ||
      info.channels < 1 || info.samplerate < 1)
    return DECODED_NOT_OPENED;
  if (!start_bank_sound(sound, static_cast<uint32_t>(info.samplerate)))
    return DECODED_STOPPED;

  // libsndfile gives SF_COUNT_MAX for a length it cannot tell: a FLAC
  // stream encoded without it, or an Ogg stream whose last page is missing,
  // as every whole one has it. The first is read to its end.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool length_known = info.frames != SF_COUNT_MAX;
  if (!length_known && major == SF_FORMAT_OGG) return DECODED_DAMAGED;
  int64_t frames_left = info.frames < 0 ? 0 : info.frames;
  if (wav && wav->fact_frames >= 0 && block_encoding(wav->format_tag))
    frames_left = std::min(frames_left, wav->fact_frames);
  if (length_known &&
      !could_fit(sound, frames_left, static_cast<uint32_t>(info.samplerate)))
    return DECODED_STOPPED;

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
    if (!add_levels(sound, levels.data(), count)) return DECODED_STOPPED;
    frames_left -= got;
  }
  if (std::ferror(stream)) return DECODED_READ_ERROR;
  // The decoders of the compressed forms stop where the data go wrong, and
  // do not always say so: a sound shorter than its stated length is
  // damaged. A WAV file's data chunk is read as far as it goes, as
  // recorders that stopped before writing its size leave it.
  const bool checks_length = length_known && !wav;
  if (sf_error(file.get()) != SF_ERR_NO_ERROR ||
      (checks_length && frames_left > 0))
    return DECODED_DAMAGED;
  return finish_bank_sound(sound) ? DECODED_WHOLE : DECODED_STOPPED;
}

// --- mpg123, for MPEG audio ---------------------------------------------

// Deleting the decoder closes what it reads too.
struct MPG123_DELETER {
  void operator()(mpg123_handle *decoder) const { mpg123_delete(decoder); }
};
using MPG123_PTR = std::unique_ptr<mpg123_handle, MPG123_DELETER>;

// A decoder that gives float samples at the file's own rate and channels,
// leaves out the encoder's delay and padding where the file says how much
// they are (a LAME or Xing header), and prints nothing.
MPG123_PTR mpeg_decoder() {
  static const bool ready = mpg123_init() == MPG123_OK;
  if (!ready) return nullptr;
  MPG123_PTR decoder(mpg123_new(nullptr, nullptr));
  if (!decoder ||
      mpg123_param(decoder.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET,
                   0) != MPG123_OK ||
      mpg123_format_none(decoder.get()) != MPG123_OK)
    return nullptr;
  const long *rates;
  size_t rate_count;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; i++)
    if (mpg123_format(decoder.get(), rates[i], MPG123_MONO | MPG123_STEREO,
                      MPG123_ENC_FLOAT_32) != MPG123_OK)
      return nullptr;
  if (mpg123_replace_reader_handle(decoder.get(), read_for_mpg123,
                                   seek_for_mpg123, nullptr) != MPG123_OK)
    return nullptr;
  return decoder;
}

// Without a LAME or Xing header, which says how long the encoder's delay
// is, a layer III file starts with the delay that encoders commonly add
// (LAME's 576 samples) and the decoder's own: dropped, so that the sound
// starts where it did before it was encoded. 0 where the header told the
// decoder, which drops the delay itself.
size_t unannounced_delay(mpg123_handle *decoder) {
  constexpr long COMMON_ENCODER_DELAY = 576;
  long encoder_delay = -1, decoder_delay = -1;
  double unused;
  if (mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoder_delay, &unused) !=
          MPG123_OK ||
      mpg123_getstate(decoder, MPG123_DEC_DELAY, &decoder_delay, &unused) !=
          MPG123_OK ||
      encoder_delay >= 0 || decoder_delay < 0)
    return 0;
  return static_cast<size_t>(COMMON_ENCODER_DELAY + decoder_delay);
}

// Reads MPEG audio from start to end of the file: an MP3 file, or the data
// chunk of an MPEG WAV file.
DECODED decode_with_mpg123(FILE *stream, int64_t start, int64_t end,
                           BANK_SOUND &sound) {
  const MPG123_PTR decoder = mpeg_decoder();
  if (!decoder) throw std::bad_alloc();
  BOUNDED_STREAM bounded;
  if (!bound_stream_between(stream, start, end, bounded))
    return DECODED_READ_ERROR;
  if (mpg123_open_handle(decoder.get(), &bounded) != MPG123_OK)
    return DECODED_NOT_OPENED;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK)
    return std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
  DECODED result = DECODED_WHOLE;
  if (!start_bank_sound(sound, static_cast<uint32_t>(rate)))
    result = DECODED_STOPPED;
  size_t skip = unannounced_delay(decoder.get());
  // Its length is known where a header or a scan tells it.
  const off_t length = mpg123_length(decoder.get());
  if (result == DECODED_WHOLE && length > 0 &&
      !could_fit(sound, length, static_cast<uint32_t>(rate)))
    result = DECODED_STOPPED;

  std::vector<float> samples(BLOCK_FRAMES * channels);
  std::vector<double> levels(BLOCK_FRAMES);
  while (result == DECODED_WHOLE) {
    size_t bytes = 0;
    const int read = mpg123_read(
        decoder.get(), reinterpret_cast<unsigned char *>(samples.data()),
        samples.size() * sizeof(float), &bytes);
    size_t frames = bytes / (sizeof(float) * channels);
    const size_t skipped = std::min(skip, frames);
    skip -= skipped;
    frames -= skipped;
    mix_full_scale_to_levels(samples.data() + skipped * channels, frames,
                             channels, levels.data());
    if (!add_levels(sound, levels.data(), frames)) {
      result = DECODED_STOPPED;
    } else if (read == MPG123_DONE) {
      break;
    } else if (read == MPG123_NEW_FORMAT) {
      // One sound has one rate and one channel count.
      long new_rate;
      int new_channels, new_encoding;
      mpg123_getformat(decoder.get(), &new_rate, &new_channels, &new_encoding);
      if (new_rate != rate || new_channels != channels)
        result = DECODED_DAMAGED;
    } else if (read != MPG123_OK) {
      result = std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
    }
  }
  if (result != DECODED_WHOLE) return result;
  return finish_bank_sound(sound) ? DECODED_WHOLE : DECODED_STOPPED;
}

// --- Reporting ----------------------------------------------------------

// The encodings that a decoder here reads inside a WAV file; when one
// cannot read a file of one of these, the file is damaged rather than of
// another kind.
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
    case TAG_MPEG:
    case TAG_MPEG_LAYER_3:
      return true;
    default:
      return false;
  }
}

SOUND_READ_RESULT refuse_unopened(INPUT_OPEN_RESULT result, int error,
                                  const std::string &path) {
  switch (result) {
    case INPUT_MISSING:
      return SOUND_MISSING;
    case INPUT_FORBIDDEN:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_FORBIDDEN, path.c_str());
      break;
    case INPUT_NOT_REGULAR:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_REGULAR, path.c_str());
      break;
    default:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_OPENED, path.c_str(),
                  std::strerror(error));
      break;
  }
  return SOUND_REFUSED;
}

// What a decoder's end means for the import, reported where it is a
// refusal. header names a WAV file's encoding, where the file is one.
SOUND_READ_RESULT result_of(DECODED decoded, const BANK_SOUND &sound,
                            const WAV_HEADER *header, const std::string &path) {
  switch (decoded) {
    case DECODED_WHOLE:
      return SOUND_READ;
    case DECODED_STOPPED:
      if (!sound.resampler_error) return SOUND_TOO_LARGE;
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_RESAMPLED, path.c_str(),
                  sound.resampler_error);
      return SOUND_REFUSED;
    case DECODED_NOT_OPENED:
      if (header && !readable_encoding(header->format_tag)) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "0x%04X", header->format_tag);
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_ENCODING, path.c_str(), tag);
      } else {
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_DAMAGED, path.c_str());
      }
      return SOUND_REFUSED;
    case DECODED_DAMAGED:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_DATA_DAMAGED, path.c_str());
      return SOUND_REFUSED;
    case DECODED_READ_ERROR:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_CANNOT_READ, path.c_str());
      return SOUND_REFUSED;
  }
  return SOUND_REFUSED;
}

// --- The decoder for each kind of file -----------------------------------

// A WAV file, by the library's reader where it takes the form, else by
// libsndfile, or for MPEG data by mpg123.
DECODED decode_wav(FILE *stream, const WAV_HEADER &header, BANK_SOUND &sound) {
  if (header.format_tag == TAG_MPEG || header.format_tag == TAG_MPEG_LAYER_3)
    return decode_with_mpg123(stream, header.data_end - header.data_size,
                              header.data_end, sound);
  if (header.classic) {
    if (!start_bank_sound(sound, header.rate)) return DECODED_STOPPED;
    // The library's reader loads the sound whole, so the sound is judged
    // from its header first.
    const int64_t frames =
        header.data_size / (header.channels * header.bits / 8);
    if (!could_fit(sound, frames, header.rate)) return DECODED_STOPPED;
    // It gives no sample, or an empty one, for some it should refuse;
    // libsndfile reads those again from the start.
    PACKFILE *packfile = pack_on_stream_until(stream, header.data_end);
    SAMPLE_PTR sample(packfile ? load_wav_pf(packfile) : nullptr);
    if (packfile) pack_fclose(packfile);
    if (sample && sample->len > 0) {
      if (!could_fit(sound, sample->len, header.rate) ||
          !add_sample(sound, *sample) || !finish_bank_sound(sound))
        return DECODED_STOPPED;
      return DECODED_WHOLE;
    }
    std::clearerr(stream);
    std::rewind(stream);
    sound.resampler.reset();  // libsndfile starts the sound again
  }
  return decode_with_sndfile(stream, header.data_end, SF_FORMAT_WAV, &header,
                             sound);
}

}  // namespace

SOUND_READ_RESULT read_sound_into_bank(const std::string &path, int64_t room,
                                       const BANK_BYTES_SINK &add) {
  FILE_PTR file;
  int error = 0;
  const INPUT_OPEN_RESULT opened =
      open_regular_input(path.c_str(), file, &error);
  if (opened != INPUT_OPENED) return refuse_unopened(opened, error, path);

  WAV_HEADER header;
  const CONTAINER *container;
  const PROBE_RESULT kind = probe_sound(file.get(), header, container);
  switch (kind) {
    case PROBE_NOT_SOUND:
      if (container)
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_OTHER_CONTAINER,
                    path.c_str(), container->name);
      else
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_WAV, path.c_str());
      return SOUND_REFUSED;
    case PROBE_DAMAGED:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_DAMAGED, path.c_str());
      return SOUND_REFUSED;
    case PROBE_WAV:
      if (header.channels > MAX_CHANNELS) {
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_TOO_MANY_CHANNELS,
                    path.c_str(), header.channels, MAX_CHANNELS);
        return SOUND_REFUSED;
      }
      break;
    case PROBE_CONTAINER:
    case PROBE_MPEG:
      break;
  }

  BANK_SOUND sound{add, room, 0, {}, {}, {}, nullptr};
  try {
    switch (kind) {
      case PROBE_WAV:
        return result_of(decode_wav(file.get(), header, sound), sound, &header,
                         path);
      case PROBE_CONTAINER:
        return result_of(
            decode_with_sndfile(file.get(), input_size(file.get()),
                                container->sndfile_format, nullptr, sound),
            sound, nullptr, path);
      default:
        return result_of(
            decode_with_mpg123(file.get(), 0, input_size(file.get()), sound),
            sound, nullptr, path);
    }
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, path.c_str());
    return SOUND_NO_MEMORY;
  }
}
