// An owner for a stdio stream, so that every path closes it. Apart from the
// library handles in file_handles.h, so that the platform unit, and whatever
// includes it, needs neither Allegro nor libsndfile.
#pragma once

#include <cstdio>
#include <memory>

struct FILE_CLOSER {
  void operator()(FILE *file) const { std::fclose(file); }
};
using FILE_PTR = std::unique_ptr<FILE, FILE_CLOSER>;
