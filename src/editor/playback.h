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
  int volume = 100;     // percent
  bool playing = false;  // started and not stopped: paused counts too
  bool paused = false;
  // The clock: the sample heard at started_at (SDL_GetTicks64()).
  Uint64 started_at = 0;
  size_t started_from = 0;
  std::string label;  // what plays, as the status line names it
};

// Opens the default device; where there is none, says why in unavailable.
void open_playback(PLAYBACK &playback);
void close_playback(PLAYBACK &playback);
// What the status line says where there is no device: why Play is off.
std::string playback_status(const PLAYBACK &playback);

// Plays sound from its start; label names it on the status line.
void start_playing(PLAYBACK &playback, const SOUND_BYTES &sound,
                   const std::string &label);
void stop_playing(PLAYBACK &playback);
// Pauses the sound where it is heard, or goes on from there.
void pause_playing(PLAYBACK &playback, bool pause);
// Goes on from sample at, paused or not.
void seek_playing(PLAYBACK &playback, size_t at);
void set_volume(PLAYBACK &playback, int percent);

// Whether the sound still plays; stops the device once it has played all.
bool still_playing(PLAYBACK &playback);

// How far the sound has played, in samples: by the clock, as the device
// takes bytes ahead of what it plays, but never past what it took.
size_t played_samples(PLAYBACK &playback);

// Whether sound is the one playing.
bool plays(const PLAYBACK &playback, const SOUND_BYTES &sound);
