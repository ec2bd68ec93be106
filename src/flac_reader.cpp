/*
 * Decodes a FLAC stream into a BANK_SOUND through libFLAC's callbacks. The library pulls bytes
 * from the view through the read, seek, tell, length and end callbacks, and hands back metadata,
 * errors and decoded frames through the others. They share one FLAC_DECODING, passed as the client
 * pointer, where they record why decoding ended. decode_flac runs the steps in a fixed order:
 * metadata first, then start_bank_sound at the stated rate, then the frames, which flac_write
 * mixes to levels and appends. It then turns the recorded flags into a DECODED result.
 */
#include "flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "sample_conversion.h"

namespace {

// Lives on decode_flac's stack for the whole run. The callbacks can only tell libFLAC to go on or
// abort, so the reason for an abort is kept here for decode_flac to read afterwards.
struct FLAC_DECODING {
  BOUNDED_STREAM &view;
  BANK_SOUND &sound;
  bool header_read = false;    // STREAMINFO
  uint64_t stated_frames = 0;  // 0: not stated
  uint32_t stated_rate = 0;
  uint64_t frames = 0;      // decoded so far
  uint32_t other_rate = 0;  // of a frame at another rate than stated
  bool damaged = false;
  bool stopped = false;
  std::vector<double> samples, levels;
};

FLAC_DECODING &decoding_of(void *client) {
  return *static_cast<FLAC_DECODING *>(client);
}

// On entry count is the room in bytes, on return the number of bytes put there.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *,
                                        FLAC__byte bytes[], size_t *count,
                                        void *client) {
  BOUNDED_STREAM &view = decoding_of(client).view;
  *count = read_view(view, bytes, static_cast<int64_t>(*count));
  if (*count > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  // No bytes can mean the end of the view or a failed read. Only the stream's error flag tells
  // them apart, and decode_flac tests the same flag again after each stage.
  return std::ferror(view.stream)
             ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
             : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// libFLAC accepts a seek callback only together with the tell, length and end callbacks, so keep
// the four as a set.
FLAC__StreamDecoderSeekStatus flac_seek(const FLAC__StreamDecoder *,
                                        FLAC__uint64 offset, void *client) {
  return seek_view(decoding_of(client).view, static_cast<int64_t>(offset),
                   SEEK_SET) < 0
             ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
             : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder *,
                                        FLAC__uint64 *offset, void *client) {
  const int64_t position = tell_view(decoding_of(client).view);
  if (position < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(position);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// The length is that of the view, not of the file around it, since a view may be only part of a
// stream.
FLAC__StreamDecoderLengthStatus flac_length(const FLAC__StreamDecoder *,
                                            FLAC__uint64 *length,
                                            void *client) {
  const BOUNDED_STREAM &view = decoding_of(client).view;
  *length = static_cast<FLAC__uint64>(view.end - view.start);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flac_at_end(const FLAC__StreamDecoder *, void *client) {
  return decoding_of(client).view.left <= 0;
}

void flac_metadata(const FLAC__StreamDecoder *,
                   const FLAC__StreamMetadata *metadata, void *client) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  FLAC_DECODING &decoding = decoding_of(client);
  decoding.header_read = true;
  decoding.stated_frames = metadata->data.stream_info.total_samples;
  decoding.stated_rate = metadata->data.stream_info.sample_rate;
}

// libFLAC can resynchronise after an error and still reach the end normally, so the flag stays set
// and decode_flac refuses the sound even then.
void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus,
                void *client) {
  decoding_of(client).damaged = true;
}

// Each frame, at libFLAC's full scale: a value over 2^(bits - 1), as
// libsndfile reads a FLAC file, so that a FLAC file gives the bank that the
// same sound in a WAV file does.
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *,
                                          const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[],
                                          void *client) {
  FLAC_DECODING &decoding = decoding_of(client);
  const FLAC__FrameHeader &header = frame->header;
  // A frame may state its own rate; the resampler was started at the
  // header's.
  if (header.sample_rate != decoding.stated_rate) {
    decoding.other_rate = header.sample_rate;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const auto channels = static_cast<int>(header.channels);
  const size_t frames = header.blocksize;
  // At 16 bits the scale is 2^-15, so -32768 becomes -1.0 and 16384 becomes 0.5.
  const double scale =
      std::ldexp(1.0, -static_cast<int>(header.bits_per_sample - 1));
  // Both buffers are kept between frames, so a frame no larger than an earlier one needs no new
  // allocation.
  decoding.samples.resize(frames * channels);
  decoding.levels.resize(frames);
  // libFLAC gives one array per channel, while the mixer gets them interleaved: in stereo, sample
  // 1 of channel 0 goes to index 2.
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++)
      decoding.samples[i * channels + c] = buffer[c][i] * scale;
  mix_full_scale_to_levels(decoding.samples.data(), frames,
                           channel_mix(channels, wave_layout(channels)),
                           decoding.levels.data());
  decoding.frames += frames;
  if (!add_levels(decoding.sound, decoding.levels.data(), frames)) {
    // Sets this abort apart from damage: decode_flac would otherwise see only that decoding
    // failed.
    decoding.stopped = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

struct FLAC_DELETER {
  void operator()(FLAC__StreamDecoder *decoder) const {
    // Deleting also finishes a decoder still in use, so the early returns of decode_flac need no
    // clean-up of their own.
    FLAC__stream_decoder_delete(decoder);
  }
};

}  // namespace

// The header is read whole before any frame, and the resampler started at
// the rate it states; the MD5 signature is checked, as flac -d does.
DECODED decode_flac(BOUNDED_STREAM &view, const uint32_t *serial,
                    BANK_SOUND &sound) {
  const std::unique_ptr<FLAC__StreamDecoder, FLAC_DELETER> decoder(
      FLAC__stream_decoder_new());
  if (!decoder) throw std::bad_alloc();
  FLAC_DECODING decoding{view, sound, false, 0, 0, 0, 0, false, false, {}, {}};
  // This and the serial number must be set before the init call, as libFLAC refuses settings on a
  // decoder already started.
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  FLAC__StreamDecoderInitStatus init;
  if (serial) {
    FLAC__stream_decoder_set_ogg_serial_number(decoder.get(),
                                               static_cast<long>(*serial));
    init = FLAC__stream_decoder_init_ogg_stream(
        decoder.get(), flac_read, flac_seek, flac_tell, flac_length,
        flac_at_end, flac_write, flac_metadata, flac_error, &decoding);
  } else {
    init = FLAC__stream_decoder_init_stream(
        decoder.get(), flac_read, flac_seek, flac_tell, flac_length,
        flac_at_end, flac_write, flac_metadata, flac_error, &decoding);
  }
  switch (init) {
    case FLAC__STREAM_DECODER_INIT_STATUS_OK:
      break;
    case FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR:
      throw std::bad_alloc();
    default:
      if (!serial) return DECODED_NOT_OPENED;
      sound.unsupported = "FLAC in Ogg";  // a libFLAC built without Ogg
      return DECODED_UNSUPPORTED;
  }

  // Past the metadata, the decoder looks for the first frame: a stream cut
  // inside its metadata, or whose blocks run past its end, never gets there.
  FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
  // Tested before the header, so that a failing disk is not reported as a file that is not FLAC.
  if (std::ferror(view.stream)) return DECODED_READ_ERROR;
  if (!decoding.header_read || decoding.damaged || decoding.stated_rate == 0 ||
      FLAC__stream_decoder_get_state(decoder.get()) !=
          FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
    return DECODED_NOT_OPENED;
  // A stated length lets a sound that cannot fit be refused before any frame is decoded. A length
  // of 0 means unknown, and then add_levels in flac_write finds the limit as the frames arrive.
  if (!start_bank_sound(sound, decoding.stated_rate) ||
      (decoding.stated_frames > 0 &&
       !could_fit(sound, static_cast<int64_t>(decoding.stated_frames),
                  decoding.stated_rate)))
    return DECODED_STOPPED;

  const bool ended =
      FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  // The specific causes come first: a stop, a read error or another rate also makes the decoder
  // fail, and would be called damage if the test for a whole stream came before them.
  if (decoding.stopped) return DECODED_STOPPED;
  if (std::ferror(view.stream)) return DECODED_READ_ERROR;
  if (decoding.other_rate != 0) {
    sound.stated = decoding.stated_rate;
    sound.held = decoding.other_rate;
    return DECODED_OTHER_RATE;
  }
  // With 1000 frames stated, 999 decoded is damage even if no error was reported. With 0 stated
  // there is nothing to compare, and a clean end is enough.
  const bool whole = ended && !decoding.damaged &&
                     (decoding.stated_frames == 0 ||
                      decoding.frames == decoding.stated_frames);
  // Finishing compares the MD5 signature, where the header has one.
  if (!FLAC__stream_decoder_finish(decoder.get()) || !whole)
    return DECODED_DAMAGED;
  return DECODED_WHOLE;
}
