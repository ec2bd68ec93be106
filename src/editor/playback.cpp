/*
 * Plays one sound at a time through an SDL audio device. The device's thread calls fill, which
 * takes bytes from sound at position; the window's thread changes those two and volume under the
 * device lock. Since the device takes bytes before they are heard, a clock (started_at,
 * started_from) runs beside position, and the two together tell how far the sound has been heard
 * and when it is over. open_playback comes first; without a device, starting does nothing.
 */
#include "playback.h"

#include <algorithm>
#include <cstring>

#include "bank_format.h"
#include "fonts.h"

namespace {

// Samples the device asks for at a time: about 23 ms, so that the position
// mark moves smoothly and a stop is heard at once.
constexpr Uint16 DEVICE_BUFFER = 512;

// SDL calls this on its audio thread with the device locked, so it takes no lock itself. It has to
// fill all of stream, with zeros once the sound runs out.
void fill(void *user, Uint8 *stream, int size) {
  auto &playback = *static_cast<PLAYBACK *>(user);
  const auto wanted = static_cast<size_t>(size);
  // A position at or past the end gives 0 instead of wrapping round, as the sizes are unsigned.
  const size_t left = playback.sound.length > playback.position
                          ? playback.sound.length - playback.position
                          : 0;
  const size_t count = std::min(left, wanted);
  const int volume = playback.volume;
  if (volume == 100) {
    if (count > 0)
      std::memcpy(stream, playback.sound.data() + playback.position, count);
  } else {
    const Uint8 *from = playback.sound.data() + playback.position;
    // The byte must be read as signed before scaling: at volume 50, 0x9C is -100 and becomes -50,
    // stored as 0xCE.
    for (size_t i = 0; i < count; i++)
      stream[i] = static_cast<Uint8>(static_cast<Sint8>(from[i]) * volume / 100);
  }
  std::memset(stream + count, 0, wanted - count);  // signed silence
  playback.position += count;
}

}  // namespace

void open_playback(PLAYBACK &playback) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    playback.unavailable = SDL_GetError();
    return;
  }
  SDL_AudioSpec wanted = {};
  wanted.freq = BANK_SAMPLE_RATE;
  wanted.format = AUDIO_S8;
  wanted.channels = 1;
  wanted.samples = DEVICE_BUFFER;
  wanted.callback = fill;
  wanted.userdata = &playback;
  // No change allowed: SDL converts to what the device takes.
  SDL_AudioSpec obtained;
  // SDL opens the device paused, so fill is not called until start_playing lets it run.
  playback.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (playback.device == 0) {
    playback.unavailable = SDL_GetError();
    note_text(playback.unavailable);  // the system's words, in its language
  }
}

std::string playback_status(const PLAYBACK &playback) {
  return playback.unavailable.empty() ? ""
                                      : "Play is disabled: no sound device (" +
                                            playback.unavailable + ")";
}

void close_playback(PLAYBACK &playback) {
  if (playback.device != 0) SDL_CloseAudioDevice(playback.device);
  playback.device = 0;
}

void start_playing(PLAYBACK &playback, const SOUND_BYTES &sound,
                   const std::string &label) {
  if (playback.device == 0) return;
  // fill may be reading the previous sound, so sound and position are replaced together under the
  // lock. The clock is set before the device is let go on.
  SDL_LockAudioDevice(playback.device);
  playback.sound = sound;
  playback.position = 0;
  SDL_UnlockAudioDevice(playback.device);
  playback.playing = true;
  playback.paused = false;
  playback.label = label;
  playback.started_at = SDL_GetTicks64();
  playback.started_from = 0;
  SDL_PauseAudioDevice(playback.device, 0);
}

// Moves position and the clock together, both held to the sound's length: sample 3000 of a sound
// of 2000 becomes 2000, its end.
void seek_playing(PLAYBACK &playback, size_t at) {
  if (!playback.playing) return;
  SDL_LockAudioDevice(playback.device);
  playback.position = std::min(at, playback.sound.length);
  SDL_UnlockAudioDevice(playback.device);
  playback.started_at = SDL_GetTicks64();
  playback.started_from = std::min(at, playback.sound.length);
}

// Has no effect unless something plays and the state really changes.
void pause_playing(PLAYBACK &playback, bool pause) {
  if (!playback.playing || playback.paused == pause) return;
  if (pause) {
    // The device has taken bytes ahead of what was heard: they are
    // handed again on going on.
    const size_t heard = played_samples(playback);
    SDL_PauseAudioDevice(playback.device, 1);
    playback.paused = true;
    seek_playing(playback, heard);
  } else {
    playback.paused = false;
    // Starts the clock afresh from the paused sample, so that the time spent paused does not count
    // as played.
    seek_playing(playback, playback.started_from);
    SDL_PauseAudioDevice(playback.device, 0);
  }
}

void set_volume(PLAYBACK &playback, int percent) {
  // Without a device there is no callback to guard against, and the volume is still kept.
  if (playback.device == 0) {
    playback.volume = std::clamp(percent, 0, 100);
    return;
  }
  SDL_LockAudioDevice(playback.device);
  playback.volume = std::clamp(percent, 0, 100);
  SDL_UnlockAudioDevice(playback.device);
}

void stop_playing(PLAYBACK &playback) {
  if (playback.device == 0) return;
  SDL_PauseAudioDevice(playback.device, 1);
  SDL_LockAudioDevice(playback.device);
  playback.sound = {};
  playback.position = 0;
  SDL_UnlockAudioDevice(playback.device);
  playback.playing = false;
  playback.paused = false;
  playback.label.clear();
}

namespace {

// One byte is one sample, so 500 ms adds half of BANK_SAMPLE_RATE. The result may pass the sound's
// end; callers compare or limit it.
size_t samples_by_clock(const PLAYBACK &playback) {
  if (playback.paused) return playback.started_from;
  const Uint64 elapsed = SDL_GetTicks64() - playback.started_at;
  return playback.started_from +
         static_cast<size_t>(elapsed * BANK_SAMPLE_RATE / 1000);
}

}  // namespace

bool still_playing(PLAYBACK &playback) {
  if (!playback.playing) return false;
  if (playback.paused) return true;
  SDL_LockAudioDevice(playback.device);
  // Both must reach the end: position alone gets there while the last buffers are still sounding,
  // and the clock alone may run ahead of what the device took.
  const bool done = playback.position >= playback.sound.length &&
                    samples_by_clock(playback) >= playback.sound.length;
  SDL_UnlockAudioDevice(playback.device);
  if (done) stop_playing(playback);
  return !done;
}

size_t played_samples(PLAYBACK &playback) {
  if (!playback.playing) return 0;
  SDL_LockAudioDevice(playback.device);
  const size_t position = playback.position;
  SDL_UnlockAudioDevice(playback.device);
  // With 1024 samples taken, a clock at 700 gives 700 and a clock at 1300 gives 1024.
  return std::min(position, samples_by_clock(playback));
}

// Compares which bytes the sound refers to, start and length included, so two parts of one buffer
// are different sounds.
bool plays(const PLAYBACK &playback, const SOUND_BYTES &sound) {
  return playback.playing && playback.sound.buffer == sound.buffer &&
         playback.sound.lazy == sound.lazy &&
         playback.sound.start == sound.start &&
         playback.sound.length == sound.length;
}
