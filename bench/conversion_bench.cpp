// The byte conversions of export (flip) and import (mix), over one entry's
// worth of data: these run once per sample byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sample_conversion.h"

namespace {

constexpr size_t ENTRY_FRAMES = 512 * 1024;

template <typename T>
std::vector<T> some_values(size_t count) {
  std::vector<T> values(count);
  uint32_t state = 12345;
  for (T &value : values) {
    state = state * 1103515245u + 12345u;
    value = static_cast<T>(state >> 8);
  }
  return values;
}

void flip(benchmark::State &state) {
  std::vector<unsigned char> bytes =
      some_values<unsigned char>(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    flip_sample_bytes(bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(flip)->Arg(4096)->Arg(ENTRY_FRAMES);

template <typename T>
void mix(benchmark::State &state) {
  const int channels = static_cast<int>(state.range(0));
  const std::vector<T> values = some_values<T>(ENTRY_FRAMES * channels);
  std::vector<unsigned char> out(ENTRY_FRAMES);
  for (auto _ : state) {
    mix_to_bank_bytes(values.data(), ENTRY_FRAMES, channels, out.data());
    benchmark::ClobberMemory();
  }
  // Throughput in the bytes read, as a loader would count them.
  state.SetBytesProcessed(state.iterations() * values.size() * sizeof(T));
}
BENCHMARK_TEMPLATE(mix, uint8_t)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(mix, uint16_t)->ArgName("channels")->Arg(1)->Arg(2);

}  // namespace
