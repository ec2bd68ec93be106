/*
 * Runs one job on an SDL thread and hands its outcome back to the window. start_job resets the
 * progress and result fields and creates the thread; run_job does the work by kind and ends with
 * end_task, which sets done and wakes the event loop. The window then calls job_finished, which
 * joins the thread and frees the job for another start.
 */
#include "jobs.h"

#include <algorithm>

#include "bank_format.h"

namespace {

Uint32 wake_event_type;

void run_decodes(JOB &job) {
  const int count = static_cast<int>(job.bank.state.entries.size());
  const int added =
      job.kind == JOB_INSERT ? static_cast<int>(job.paths.size()) : 0;
  int64_t data_size = job.bank.state.data_size;
  // The replaced sound's bytes become free: with 1000 bytes in the bank and 300 in the old sound,
  // 700 count as taken.
  if (job.kind == JOB_REPLACE)
    data_size -=
        static_cast<int64_t>(job.bank.state.entries[job.index].sound.length);
  // Stays true when the user cancels, so cancelled has to be looked at as well.
  job.ok = true;
  for (size_t i = 0; i < job.paths.size() && !job.cancelled; i++) {
    SDL_AtomicSet(&job.current, static_cast<int>(i));
    job.control.bytes_made = 0;
    job.control.file = static_cast<int>(i);
    job.control.files = static_cast<int>(job.paths.size());
    job.control.file_fraction = 0;
    MODEL_ENTRY entry;
    if (job.kind == JOB_INSERT) entry.name = entry_name_for_file(job.paths[i]);
    // The entry count includes every file still to be inserted, while data_size grows with each
    // sound decoded, so later files get less room. A bank already over its limit gives 0, not a
    // negative room.
    const int64_t room =
        std::max<int64_t>(0, bank_data_room(count + added, data_size));
    switch (decode_sound_file(job.paths[i], room, entry.sound, &job.control)) {
      case DECODE_SUCCEEDED:
        data_size += static_cast<int64_t>(entry.sound.length);
        job.entries.push_back(std::move(entry));
        break;
      // The loop goes on after a failed file, so entries can be shorter than paths and need not
      // match it by index.
      case DECODE_FAILED:
        job.ok = false;
        break;
      case DECODE_CANCELLED:
        job.cancelled = true;
        break;
    }
  }
}

int run_job(void *data) {
  JOB &job = *static_cast<JOB *>(data);
  switch (job.kind) {
    case JOB_REPLACE:
    case JOB_INSERT:
      run_decodes(job);
      break;
    case JOB_IMPORT_LIST:
      job.ok = read_name_list_sounds(job.paths[0], job.entries, &job.control,
                                     job.cancelled);
      break;
    case JOB_REPLACE_FOLDER:
      read_folder_sounds(job.bank, job.paths[0], job.folder_sounds,
                         &job.control);
      job.cancelled = job.folder_sounds.cancelled;
      job.ok = true;
      break;
    case JOB_SAVE:
      job.ok = save_bank(job.bank, job.target, &job.control);
      // Only a save that failed with cancel set counts as cancelled; one that was completed before
      // the request took hold is a success.
      job.cancelled = !job.ok && job.control.cancel.load();
      break;
    case JOB_EXPORT:
      job.ok =
          export_bank_entries(job.bank, job.indices, job.target, job.with_list);
      break;
    case JOB_NONE:
      break;
  }
  end_task(job.done, wake_event_type);
  return 0;
}

}  // namespace

bool start_job(JOB &job, Uint32 wake_event) {
  // The thread pointer stays set until job_finished joins it, so a job that has ended but was not
  // collected also refuses a new start.
  if (job.thread) return false;
  wake_event_type = wake_event;
  SDL_AtomicSet(&job.done, 0);
  SDL_AtomicSet(&job.current, 0);
  job.control.cancel = false;
  job.control.bytes_made = 0;
  job.control.file = 0;
  job.control.files = 1;
  job.control.file_fraction = 0;
  job.control.bytes_total = job.total_bytes;
  job.entries.clear();
  job.ok = false;
  job.cancelled = false;
  job.started_at = SDL_GetTicks();
  job.thread = SDL_CreateThread(run_job, "sndbank job", &job);
  return job.thread != nullptr;
}

void end_task(SDL_atomic_t &done, Uint32 wake_event) {
  // Set before the event is pushed, so that a loop woken by the event already finds the task done.
  SDL_AtomicSet(&done, 1);
  SDL_Event wake = {};
  wake.type = wake_event;
  SDL_PushEvent(&wake);
}

bool job_running(const JOB &job) { return job.thread != nullptr; }

bool job_finished(JOB &job) {
  if (!job.thread || SDL_AtomicGet(&job.done) == 0) return false;
  SDL_WaitThread(job.thread, nullptr);
  job.thread = nullptr;
  return true;
}

// Copied field by field: a new field of BANK_MODEL that a job needs has to be added here too.
BANK_MODEL job_copy(const BANK_MODEL &model) {
  BANK_MODEL copy;
  copy.path = model.path;
  copy.state = model.state;
  copy.saved_id = model.saved_id;
  copy.opened_id = model.opened_id;
  copy.opened = model.opened;
  copy.stamp = model.stamp;
  copy.damaged = model.damaged;
  copy.next_id = model.next_id;
  return copy;
}
