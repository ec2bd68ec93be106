// A sound's waveform as the window draws it: the lowest and highest sample
// of each pixel column, made in one pass over the sound and kept until the
// sound or the width changes, so that a long sound costs one pass per
// change, never one per frame. No GUI code: the benchmarks time it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct WAVEFORM_COLUMN {
  int8_t low;
  int8_t high;
};

// The columns of count signed bytes over width columns: column i covers the
// samples from i * count / width up to (i + 1) * count / width (where that
// is none, as when there are more columns than samples, the sample it falls
// on), and the sample before them, so that neighbouring columns meet.
std::vector<WAVEFORM_COLUMN> waveform_columns(const unsigned char *bytes,
                                              size_t count, int width);

// The columns of the sound last asked for, made again only when the sound
// (its bytes' address and length) or the width is another.
struct WAVEFORM_CACHE {
  const unsigned char *bytes = nullptr;
  size_t count = 0;
  int width = 0;
  std::vector<WAVEFORM_COLUMN> columns;
};

const std::vector<WAVEFORM_COLUMN> &cached_waveform(WAVEFORM_CACHE &cache,
                                                    const unsigned char *bytes,
                                                    size_t count, int width);
