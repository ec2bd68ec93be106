#include "waveform.h"

#include <algorithm>

std::vector<WAVEFORM_COLUMN> waveform_columns(const unsigned char *bytes,
                                              size_t count, int width) {
  std::vector<WAVEFORM_COLUMN> columns(width > 0 ? width : 0, {0, 0});
  if (count == 0 || width <= 0) return columns;
  const auto *samples = reinterpret_cast<const int8_t *>(bytes);
  for (int i = 0; i < width; i++) {
    const size_t start = static_cast<size_t>(static_cast<uint64_t>(i) * count /
                                             static_cast<uint64_t>(width));
    size_t end = static_cast<size_t>(static_cast<uint64_t>(i + 1) * count /
                                     static_cast<uint64_t>(width));
    end = std::max(end, start + 1);
    // From the previous column's last sample, so that the columns of a
    // sound shorter than the width join into one line.
    const size_t from = start > 0 ? start - 1 : 0;
    // A plain reduction, which the compiler turns into vector code.
    int8_t low = samples[from], high = samples[from];
    for (size_t j = from + 1; j < end; j++) {
      low = std::min(low, samples[j]);
      high = std::max(high, samples[j]);
    }
    columns[i] = {low, high};
  }
  return columns;
}

const std::vector<WAVEFORM_COLUMN> &cached_waveform(WAVEFORM_CACHE &cache,
                                                    const unsigned char *bytes,
                                                    size_t count, int width) {
  if (cache.bytes != bytes || cache.count != count || cache.width != width) {
    cache.columns = waveform_columns(bytes, count, width);
    cache.bytes = bytes;
    cache.count = count;
    cache.width = width;
  }
  return cache.columns;
}
