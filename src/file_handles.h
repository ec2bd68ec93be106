// Owners for the library handles the tool opens, so every path closes them.
#pragma once

#include <allegro.h>
#include <sndfile.h>

#include <memory>

#include "file_ptr.h"

struct SAMPLE_DESTROYER {
  void operator()(SAMPLE *sample) const { destroy_sample(sample); }
};
using SAMPLE_PTR = std::unique_ptr<SAMPLE, SAMPLE_DESTROYER>;

struct SNDFILE_CLOSER {
  void operator()(SNDFILE *sound) const { sf_close(sound); }
};
using SNDFILE_PTR = std::unique_ptr<SNDFILE, SNDFILE_CLOSER>;
