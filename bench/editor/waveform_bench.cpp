// The editor's waveform of a 10-million-sample entry (7.5 minutes at
// 22050 Hz): the lowest and highest sample of each column, for window
// widths from a small window to a wide screen at 200%.
#include <benchmark/benchmark.h>

#include <vector>

#include "waveform.h"

namespace {

void waveform(benchmark::State &state) {
  std::vector<unsigned char> sound(10'000'000);
  for (size_t i = 0; i < sound.size(); i++)
    sound[i] = static_cast<unsigned char>((i * 7919) >> 5);
  const int width = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        waveform_columns(sound.data(), sound.size(), width));
}
BENCHMARK(waveform)->Arg(1000)->Arg(3800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
