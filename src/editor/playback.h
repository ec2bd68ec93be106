// Playing an entry as the game plays it: its signed 8-bit bytes, mono, at
// the bank's rate, through SDL's audio (the library of the command line
// never plays a sound).
#pragma once

#include <SDL.h>

#include <string>

#include "bank_model.h"

struct PLAYBACK {
  SDL_AudioDeviceID device = 0;
  std::string unavailable;  // why there is no sound device, or ""
  // Read by the device's thread, under its lock.
  SOUND_BYTES sound;
  size_t position = 0;  // bytes handed to the device
  bool playing = false;
  Uint64 started_at = 0;  // SDL_GetTicks64() when it started
};

// Opens the default device; where there is none, says why in unavailable.
void open_playback(PLAYBACK &playback);
void close_playback(PLAYBACK &playback);
// What the status line says where there is no device: why Play is off.
std::string playback_status(const PLAYBACK &playback);

void start_playing(PLAYBACK &playback, const SOUND_BYTES &sound);
void stop_playing(PLAYBACK &playback);

// Whether the sound still plays; stops the device once it has played all.
bool still_playing(PLAYBACK &playback);

// How far the sound has played, in samples: by the clock, as the device
// takes bytes ahead of what it plays, but never past what it took.
size_t played_samples(PLAYBACK &playback);

// Whether sound is the one playing.
bool plays(const PLAYBACK &playback, const SOUND_BYTES &sound);
