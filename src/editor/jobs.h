// The editor's long tasks (decoding sound files, saving, exporting) on a
// thread of their own, one at a time, so that the window goes on drawing
// and a Cancel reaches them. A job works on a copy of the bank's state; the
// window applies what it made once it is done, as one edit.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "bank_model.h"

enum JOB_KIND {
  JOB_NONE,
  JOB_REPLACE,      // paths[0] in place of entry index's sound
  JOB_INSERT,       // paths, each a new entry, before position index
  JOB_IMPORT_LIST,  // the name list paths[0] in place of the bank
  JOB_SAVE,         // the bank to target
  JOB_EXPORT,       // entries indices to the folder target
  JOB_REPLACE_FOLDER,  // each entry's sound file in the folder paths[0]
};

struct JOB {
  JOB_KIND kind = JOB_NONE;
  SDL_Thread *thread = nullptr;
  SDL_atomic_t done{};
  Uint32 started_at = 0;  // SDL_GetTicks()
  DECODE_CONTROL control;
  SDL_atomic_t current{};  // which of paths is being read

  // What to do.
  BANK_MODEL bank;  // the state to work on, without its history
  std::vector<std::string> paths;
  int index = 0;
  std::string target;
  std::vector<int> indices;
  bool with_list = false;
  int64_t total_bytes = 0;  // what a save writes, for its progress

  // What came of it.
  std::vector<MODEL_ENTRY> entries;  // the sounds read, in order
  FOLDER_SOUNDS folder_sounds;       // JOB_REPLACE_FOLDER's
  bool ok = false;
  bool cancelled = false;
};

// Starts job on its thread; the SDL event wake_event is pushed when it
// ends. False when a job is running already.
bool start_job(JOB &job, Uint32 wake_event);

bool job_running(const JOB &job);

// Whether the running job has ended; then its thread is joined.
bool job_finished(JOB &job);

// For a thread beside the window, once its work is done: sets done and
// wakes the window's loop with the SDL event wake_event.
void end_task(SDL_atomic_t &done, Uint32 wake_event);

// Copies what a job needs of the model: the state, not its history.
BANK_MODEL job_copy(const BANK_MODEL &model);
