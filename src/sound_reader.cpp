#include "sound_reader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bank_format.h"
#include "file_handles.h"
#include "flac_reader.h"
#include "messages.h"
#include "ogg_reader.h"
#include "platform.h"
#include "sample_conversion.h"
#include "sound_probe.h"
#include "stream_views.h"

namespace {

// libsndfile's limit, the most any form here may have.
constexpr int MAX_CHANNELS = 1024;

// --- The library's reader, for the classic WAV forms ----------------------

// Converts a sample the library's reader made, at the bank's rate: 8- or
// 16-bit, unsigned, one or two channels.
bool add_sample(BANK_SOUND &sound, const SAMPLE &sample) {
  const int channels = sample.stereo ? 2 : 1;
  const size_t frames = sample.len;
  std::vector<unsigned char> bytes(BLOCK_FRAMES);
  for (size_t done = 0; done < frames; done += BLOCK_FRAMES) {
    const size_t count = std::min(BLOCK_FRAMES, frames - done);
    const size_t first = done * channels;
    if (sample.bits == 8)
      mix_to_bank_bytes(static_cast<const uint8_t *>(sample.data) + first,
                        count, channels, bytes.data());
    else
      mix_to_bank_bytes(static_cast<const uint16_t *>(sample.data) + first,
                        count, channels, bytes.data());
    if (!add_bank_bytes(sound, bytes.data(), count)) return false;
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

// libsndfile's channel positions, and the speakers they are. The top
// speakers are mixed as surrounds; the others, ambisonic channels, stand
// nowhere, and make the channels averaged.
const struct {
  int position;
  uint32_t speaker;
} SPEAKERS[] = {
    {SF_CHANNEL_MAP_MONO, SPEAKER_FRONT_CENTER},
    {SF_CHANNEL_MAP_CENTER, SPEAKER_FRONT_CENTER},
    {SF_CHANNEL_MAP_FRONT_CENTER, SPEAKER_FRONT_CENTER},
    {SF_CHANNEL_MAP_LEFT, SPEAKER_FRONT_LEFT},
    {SF_CHANNEL_MAP_FRONT_LEFT, SPEAKER_FRONT_LEFT},
    {SF_CHANNEL_MAP_RIGHT, SPEAKER_FRONT_RIGHT},
    {SF_CHANNEL_MAP_FRONT_RIGHT, SPEAKER_FRONT_RIGHT},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SPEAKER_FRONT_LEFT_OF_CENTER},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, SPEAKER_FRONT_RIGHT_OF_CENTER},
    {SF_CHANNEL_MAP_LFE, SPEAKER_LOW_FREQUENCY},
    {SF_CHANNEL_MAP_REAR_LEFT, SPEAKER_BACK_LEFT},
    {SF_CHANNEL_MAP_REAR_RIGHT, SPEAKER_BACK_RIGHT},
    {SF_CHANNEL_MAP_REAR_CENTER, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_SIDE_LEFT, SPEAKER_SIDE_LEFT},
    {SF_CHANNEL_MAP_SIDE_RIGHT, SPEAKER_SIDE_RIGHT},
    {SF_CHANNEL_MAP_TOP_CENTER, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, SPEAKER_BACK_CENTER},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, SPEAKER_BACK_CENTER},
};

// Where each channel stands, as libsndfile tells it (a WAV file's channel
// mask, a CAF file's layout); otherwise as WAV and FLAC files have them.
std::vector<uint32_t> channel_layout(SNDFILE *file, int channels) {
  std::vector<int> map(static_cast<size_t>(channels));
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
    return wave_layout(channels);
  std::vector<uint32_t> layout;
  for (const int position : map) {
    uint32_t speaker = 0;
    for (const auto &known : SPEAKERS)
      if (known.position == position) speaker = known.speaker;
    layout.push_back(speaker);
  }
  return layout;
}

// What a CAF file that starts at start holds, named by the format of its
// first chunk ("desc", which CAF puts first): "ALAC in CAF".
std::string caf_encoding(FILE *stream, int64_t start) {
  unsigned char head[32];
  const bool read = fseeko(stream, start, SEEK_SET) == 0 &&
                    std::fread(head, 1, sizeof head, stream) == sizeof head &&
                    std::memcmp(head + 8, "desc", 4) == 0;
  std::rewind(stream);
  if (!read) return "CAF";
  static const struct {
    const char *id, *name;
  } NAMES[] = {{"alac", "ALAC"}, {"aac ", "AAC"},  {"ima4", "IMA4"},
               {".mp3", "MP3"},  {"opus", "Opus"}, {"flac", "FLAC"}};
  std::string name(reinterpret_cast<const char *>(head + 28), 4);
  for (const auto &known : NAMES)
    if (name == known.id) name = known.name;
  return name + " in CAF";
}

// Reads the file from start up to end through libsndfile, which must find
// the container expected (a major format). A WAV file's header, where
// given, cuts a block encoding at its fact chunk's count. Samples come as
// doubles at libsndfile's full scale of 1.0.
DECODED decode_with_sndfile(FILE *stream, int64_t start, int64_t end,
                            int expected, const WAV_HEADER *wav,
                            BANK_SOUND &sound) {
  SF_INFO info = {};
  BOUNDED_STREAM bounded;
  if (!bound_stream_between(stream, start, end, bounded))
    return DECODED_READ_ERROR;
  SNDFILE_PTR file(
      sf_open_virtual(&BOUNDED_STREAM_IO, SFM_READ, &info, &bounded));
  // A container it knows, holding an encoding it does not: CAF's is named
  // here, any other's by the caller.
  if (!file && sf_error(nullptr) == SF_ERR_UNSUPPORTED_ENCODING && !wav) {
    if (expected == SF_FORMAT_CAF)
      sound.unsupported = caf_encoding(stream, start);
    return DECODED_UNSUPPORTED;
  }
  if (!file || !is_expected_container(info.format, expected) ||
      info.channels < 1 || info.samplerate < 1)
    return DECODED_NOT_OPENED;
  if (!start_bank_sound(sound, static_cast<uint32_t>(info.samplerate)))
    return DECODED_STOPPED;

  // libsndfile gives SF_COUNT_MAX for a length it cannot tell: such a file
  // is read to its end.
  const bool length_known = info.frames != SF_COUNT_MAX;
  int64_t frames_left = info.frames < 0 ? 0 : info.frames;
  if (wav && wav->fact_frames >= 0 && block_encoding(wav->format_tag))
    frames_left = std::min(frames_left, wav->fact_frames);
  if (length_known &&
      !could_fit(sound, frames_left, static_cast<uint32_t>(info.samplerate)))
    return DECODED_STOPPED;

  const auto channels = static_cast<size_t>(info.channels);
  const CHANNEL_MIX mix =
      channel_mix(info.channels, channel_layout(file.get(), info.channels));
  const size_t block = std::max<size_t>(1, BLOCK_FRAMES / channels);
  std::vector<double> samples(block * channels);
  std::vector<double> levels(block);
  while (frames_left > 0) {
    const sf_count_t got = sf_readf_double(
        file.get(), samples.data(),
        static_cast<sf_count_t>(std::min<int64_t>(block, frames_left)));
    if (got <= 0) break;
    const auto count = static_cast<size_t>(got);
    mix_full_scale_to_levels(samples.data(), count, mix, levels.data());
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
// and prints nothing. It leaves the delays and the padding in, and ignores
// the length that a Xing header states: the reader trims them itself (see
// decode_with_mpg123), the same way on every system, where mpg123 keeps a
// stated length or not by the width of the system's long. Null, with
// mpg123's error, where it cannot be set up.
MPG123_PTR mpeg_decoder(int &error) {
  static const int started = mpg123_init();
  error = started;
  if (started != MPG123_OK) return nullptr;
  // mpg123 picks the fastest synthesis the processor has, and AVX's sums
  // round otherwise than SSE's: a bank would depend on the machine. Every
  // x86-64 has SSE, which is all that the Windows build holds.
#if defined(__x86_64__) && !defined(_WIN32)
  MPG123_PTR decoder(mpg123_new("x86-64", &error));
  if (!decoder) decoder.reset(mpg123_new(nullptr, &error));
#else
  MPG123_PTR decoder(mpg123_new(nullptr, &error));
#endif
  if (!decoder) return nullptr;
  const long *rates;
  size_t rate_count;
  mpg123_rates(&rates, &rate_count);
  error = mpg123_param(decoder.get(), MPG123_FLAGS,
                       MPG123_QUIET | MPG123_IGNORE_STREAMLENGTH, 0);
  if (error == MPG123_OK) error = mpg123_format_none(decoder.get());
  for (size_t i = 0; i < rate_count && error == MPG123_OK; i++)
    error = mpg123_format(decoder.get(), rates[i], MPG123_MONO | MPG123_STEREO,
                          MPG123_ENC_FLOAT_32);
  if (error == MPG123_OK)
    error = mpg123_replace_reader_handle(decoder.get(), read_for_mpg123,
                                         seek_for_mpg123, nullptr);
  if (error != MPG123_OK) return nullptr;
  return decoder;
}

// What is no part of the sound, in samples: at the start, the encoder's
// delay and the decoder's own (its synthesis filter's: 529 samples for
// layer III, 481 for layers I and II); at the end, the encoder's padding,
// less the decoder's delay, which the padding covers. A LAME header states
// the encoder's delay and padding; without one only the decoder's delay is
// known, and dropped, so that the sound starts where the encoder's input
// did, or (for the second file of a gapless pair, which has no delay of its
// own) where its music does, and keeps the padding of its last frame.
struct MPEG_TRIM {
  size_t start = 0;
  size_t end = 0;
};

MPEG_TRIM mpeg_trim(mpg123_handle *decoder) {
  mpg123_frameinfo frame;
  long encoder_delay = -1, padding = -1;
  double unused;
  if (mpg123_info(decoder, &frame) != MPG123_OK) return {};
  const long decoder_delay = frame.layer == 3 ? 529 : 481;
  if (mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoder_delay, &unused) !=
          MPG123_OK ||
      mpg123_getstate(decoder, MPG123_ENC_PADDING, &padding, &unused) !=
          MPG123_OK ||
      encoder_delay < 0 || padding < 0)
    return {static_cast<size_t>(decoder_delay), 0};
  return {static_cast<size_t>(encoder_delay + decoder_delay),
          static_cast<size_t>(std::max(0L, padding - decoder_delay))};
}

// The samples of one MPEG audio frame.
int64_t mpeg_frame_samples(const mpg123_frameinfo &frame) {
  if (frame.layer == 1) return 384;
  if (frame.layer == 2 || frame.version == MPG123_1_0) return 1152;
  return 576;  // layer III of MPEG 2 and 2.5
}

// Whether MPEG audio holds less than its Xing or LAME header states: fewer
// bytes, or fewer frames. LAME counts the frames after the header's own;
// a count of one more, which the frame that holds the header would make, is
// taken as that frame counted too. A frame count that the stated bytes (or
// the file's) could not hold, every frame taking more than a byte, is no
// count (0xFFFFFFFF, say), and the file is judged without it. The header
// that states the length is at xing, and the stream ends at end.
bool mpeg_cut_short(const MPEG_STATED &stated, int64_t xing, int64_t end,
                    int64_t frames_held, BANK_SOUND &sound) {
  const int64_t bytes_held = end - xing;
  if (stated.bytes > bytes_held) {
    sound.stated = stated.bytes;
    sound.held = bytes_held;
    sound.stated_in_frames = false;
    return true;
  }
  const int64_t most_frames = stated.bytes >= 0 ? stated.bytes : bytes_held;
  if (stated.frames <= most_frames && stated.frames > frames_held + 1) {
    sound.stated = stated.frames;
    sound.held = frames_held;
    sound.stated_in_frames = true;
    return true;
  }
  return false;
}

// Reads MPEG audio from start to end of the file: an MP3 file, or the data
// chunk of an MPEG WAV file; its header, if any, at xing. MP3 has no
// checksum: a file is read as far as it goes, and where its Xing or LAME
// header states a length, a file that holds less is cut short. Its length
// is not judged beforehand: mpg123 can only guess it without the header,
// and at 8 kHz or more a sound grows at most threefold, so the bank's room
// is checked as it goes. Where the probe found no frame, only an ID3 tag
// and bytes it does not know, a file in which mpg123 finds no frame either
// is no sound.
DECODED decode_with_mpg123(FILE *stream, int64_t start, int64_t end,
                           int64_t xing, bool tag_alone,
                           BANK_SOUND &sound) {
  const MPEG_STATED stated = mpeg_stated_length(stream, xing);
  int error = MPG123_OK;
  const MPG123_PTR decoder = mpeg_decoder(error);
  if (!decoder) {
    if (error == MPG123_OUT_OF_MEM) throw std::bad_alloc();
    sound.decoder_error = mpg123_plain_strerror(error);
    return DECODED_NO_DECODER;
  }
  BOUNDED_STREAM bounded;
  if (!bound_stream_between(stream, start, end, bounded))
    return DECODED_READ_ERROR;
  if (mpg123_open_handle(decoder.get(), &bounded) != MPG123_OK)
    return DECODED_NOT_OPENED;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(decoder.get(), &rate, &channels, &encoding) !=
      MPG123_OK) {
    if (std::ferror(stream)) return DECODED_READ_ERROR;
    return tag_alone ? DECODED_NOT_SOUND : DECODED_DAMAGED;
  }
  if (!start_bank_sound(sound, static_cast<uint32_t>(rate)))
    return DECODED_STOPPED;
  const MPEG_TRIM trim = mpeg_trim(decoder.get());
  size_t skip = trim.start;

  // The last trim.end samples decoded so far wait in pending until more
  // come: those left at the end are the padding.
  const auto width = static_cast<size_t>(channels);
  std::vector<float> samples(BLOCK_FRAMES * width), pending;
  std::vector<double> levels(BLOCK_FRAMES + trim.end);
  int64_t decoded = 0;  // frames of samples, before any is left out
  for (;;) {
    size_t bytes = 0;
    const int read = mpg123_read(
        decoder.get(), reinterpret_cast<unsigned char *>(samples.data()),
        samples.size() * sizeof(float), &bytes);
    const size_t frames = bytes / (sizeof(float) * width);
    decoded += static_cast<int64_t>(frames);
    const size_t skipped = std::min(skip, frames);
    skip -= skipped;
    pending.insert(pending.end(), samples.begin() + skipped * width,
                   samples.begin() + frames * width);
    const size_t ready = std::max(pending.size() / width, trim.end) - trim.end;
    mix_full_scale_to_levels(pending.data(), ready, channels, levels.data());
    if (!add_levels(sound, levels.data(), ready)) return DECODED_STOPPED;
    pending.erase(pending.begin(), pending.begin() + ready * width);
    if (read == MPG123_DONE) break;
    if (read == MPG123_NEW_FORMAT) {
      // One sound has one rate and one channel count.
      long new_rate;
      int new_channels, new_encoding;
      mpg123_getformat(decoder.get(), &new_rate, &new_channels, &new_encoding);
      if (new_rate != rate || new_channels != channels) return DECODED_DAMAGED;
    } else if (read != MPG123_OK) {
      return std::ferror(stream) ? DECODED_READ_ERROR : DECODED_DAMAGED;
    }
  }
  mpg123_frameinfo frame;
  if (mpg123_info(decoder.get(), &frame) == MPG123_OK &&
      mpeg_cut_short(stated, xing, end, decoded / mpeg_frame_samples(frame),
                     sound))
    return DECODED_CUT_SHORT;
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
      if (sound.cancelled) return SOUND_CANCELLED;
      if (!sound.resampler_error) return SOUND_TOO_LARGE;
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_RESAMPLED, path.c_str(),
                  sound.resampler_error);
      return SOUND_REFUSED;
    case DECODED_NOT_OPENED:
      if (header && !readable_encoding(header->format_tag)) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "format tag 0x%04X", header->format_tag);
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
    case DECODED_UNSUPPORTED:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_ENCODING, path.c_str(),
                  sound.unsupported.c_str());
      return SOUND_REFUSED;
    case DECODED_NOT_SOUND:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_WAV, path.c_str());
      return SOUND_REFUSED;
    case DECODED_NO_DECODER:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_MPEG_DECODER_FAILED, path.c_str(),
                  sound.decoder_error);
      return SOUND_REFUSED;
    case DECODED_CUT_SHORT:
      show_notice(
          NOTICE_SOUND_NOT_READ,
          sound.stated_in_frames ? MSG_MPEG_FRAMES_CUT : MSG_MPEG_BYTES_CUT,
          path.c_str(), static_cast<int>(sound.stated),
          static_cast<int>(sound.held));
      return SOUND_REFUSED;
    case DECODED_OTHER_RATE:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_FLAC_RATE_DIFFERS, path.c_str(),
                  static_cast<int>(sound.stated), static_cast<int>(sound.held));
      return SOUND_REFUSED;
  }
  return SOUND_REFUSED;
}

// --- The decoder for each kind of file -----------------------------------

// A WAV file that starts at start: at the bank's rate, by the library's
// reader where it takes the form, which it reads exactly; else by
// libsndfile, block by block, or for MPEG data by mpg123.
DECODED decode_wav(FILE *stream, int64_t start, const WAV_HEADER &header,
                   BANK_SOUND &sound) {
  if (header.format_tag == TAG_MPEG || header.format_tag == TAG_MPEG_LAYER_3) {
    const int64_t data_start = header.data_end - header.data_size;
    return decode_with_mpg123(stream, data_start, header.data_end, data_start,
                              false, sound);
  }
  if (header.classic && header.rate == BANK_SAMPLE_RATE) {
    // The library's reader loads the sound whole, so the sound is judged
    // from its header first.
    const int64_t frames =
        header.data_size / (header.channels * header.bits / 8);
    if (!could_fit(sound, frames, header.rate)) return DECODED_STOPPED;
    // It gives no sample, or an empty one, for some it should refuse;
    // libsndfile reads those again from the start.
    PACKFILE *packfile = fseeko(stream, start, SEEK_SET) == 0
                             ? pack_on_stream_until(stream, header.data_end)
                             : nullptr;
    SAMPLE_PTR sample(packfile ? load_wav_pf(packfile) : nullptr);
    if (packfile) pack_fclose(packfile);
    if (sample && sample->len > 0) {
      if (!could_fit(sound, sample->len, header.rate) ||
          !add_sample(sound, *sample))
        return DECODED_STOPPED;
      return DECODED_WHOLE;
    }
    std::clearerr(stream);
  }
  return decode_with_sndfile(stream, start, header.data_end, SF_FORMAT_WAV,
                             &header, sound);
}

// A FLAC file that starts at start, by libFLAC.
DECODED decode_flac_file(FILE *stream, int64_t start, int64_t end,
                         BANK_SOUND &sound) {
  BOUNDED_STREAM view;
  if (!bound_stream_between(stream, start, end, view))
    return DECODED_READ_ERROR;
  const DECODED decoded = decode_flac(view, nullptr, sound);
  if (decoded != DECODED_WHOLE) return decoded;
  return finish_bank_sound(sound) ? DECODED_WHOLE : DECODED_STOPPED;
}

}  // namespace

SOUND_READ_RESULT read_sound_into_bank(const std::string &path, int64_t room,
                                       const BANK_BYTES_SINK &add,
                                       const SOUND_PROGRESS &progress) {
  FILE_PTR file;
  int error = 0;
  const INPUT_OPEN_RESULT opened =
      open_regular_input(path.c_str(), file, &error);
  if (opened != INPUT_OPENED) return refuse_unopened(opened, error, path);

  WAV_HEADER header;
  const CONTAINER *container;
  int64_t start = 0;  // after an ID3 tag before a sound other than MPEG
  const PROBE_RESULT kind = probe_sound(file.get(), header, container, &start);
  switch (kind) {
    case PROBE_NOT_SOUND:
      if (container)
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_OTHER_CONTAINER,
                    path.c_str(), container->name);
      else
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_NOT_WAV, path.c_str());
      return SOUND_REFUSED;
    case PROBE_UNSUPPORTED:
      show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_ENCODING, path.c_str(),
                  container->name);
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
      // Whatever reads it would stop short, without a word.
      if (header.data_stated_cut > 0) {
        show_notice(NOTICE_SOUND_NOT_READ, MSG_WAV_DATA_CUT, path.c_str(),
                    static_cast<int>(header.data_stated_cut),
                    static_cast<int>(header.data_size));
        return SOUND_REFUSED;
      }
      break;
    case PROBE_CONTAINER:
    case PROBE_FLAC:
    case PROBE_OGG:
    case PROBE_MPEG:
    case PROBE_TAGGED:
      break;
  }

  BANK_SOUND sound{add,     room,    0,     {}, {},     {},
                   nullptr, nullptr, false, {}, nullptr};
  const int64_t size = input_size(file.get());
  if (progress) {
    FILE *stream = file.get();
    sound.keep_going = [stream, size, &progress, &sound] {
      const int64_t position = ftello(stream);
      const double read =
          size > 0 && position > 0
              ? std::min(1.0, static_cast<double>(position) / size)
              : 0.0;
      return progress(sound.progress_before + sound.progress_share * read);
    };
  }
  SOUND_READ_RESULT result = SOUND_REFUSED;
  try {
    switch (kind) {
      case PROBE_WAV:
        result = result_of(decode_wav(file.get(), start, header, sound), sound,
                           &header, path);
        break;
      case PROBE_CONTAINER: {
        const DECODED decoded = decode_with_sndfile(
            file.get(), start, size, container->sndfile_format, nullptr, sound);
        if (sound.unsupported.empty()) sound.unsupported = container->name;
        result = result_of(decoded, sound, nullptr, path);
        break;
      }
      case PROBE_FLAC:
        result = result_of(decode_flac_file(file.get(), start, size, sound),
                           sound, nullptr, path);
        break;
      case PROBE_OGG:
        result = result_of(decode_ogg(file.get(), start, size, sound), sound,
                           nullptr, path);
        break;
      default:
        // mpg123 passes over the tag itself.
        result = result_of(decode_with_mpg123(file.get(), 0, size, start,
                                              kind == PROBE_TAGGED, sound),
                           sound, nullptr, path);
        break;
    }
  } catch (const std::bad_alloc &) {
    show_message(MSG_OUT_OF_MEMORY, path.c_str());
    return SOUND_NO_MEMORY;
  }
  // The blocks after the last one asked about are told of as the whole.
  if (result == SOUND_READ && progress) progress(1.0);
  return result;
}
