// write_wav for one entry: to a file in memory (/dev/shm) for the writer's
// own cost, and to a file in /tmp for what the file system adds. write_wav
// refuses devices such as /dev/null, so both write real files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "file_handles.h"
#include "wav_writer.h"

namespace {

constexpr int ENTRY_FRAMES = 512 * 1024;

void write(benchmark::State &state, const char *path) {
  const int bits = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  SAMPLE_PTR sample(create_sample(bits, channels == 2, 22050, ENTRY_FRAMES));
  if (!sample) {
    state.SkipWithError("no memory for the sample");
    return;
  }
  const size_t data_size =
      static_cast<size_t>(ENTRY_FRAMES) * channels * (bits / 8);
  std::memset(sample->data, 0x5A, data_size);
  for (auto _ : state) {
    if (write_wav(sample.get(), path) != WAV_WRITTEN) {
      state.SkipWithError("write_wav failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * (44 + data_size));
}

void write_in(benchmark::State &state, const char *directory) {
  std::string path = std::string(directory) + "/sndbank-bench-XXXXXX";
  const int descriptor = mkstemp(&path[0]);
  if (descriptor < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(descriptor);
  write(state, path.c_str());
  unlink(path.c_str());
}

void write_to_memory(benchmark::State &state) { write_in(state, "/dev/shm"); }
BENCHMARK(write_to_memory)
    ->ArgNames({"bits", "channels"})
    ->Args({8, 1})
    ->Args({16, 2});

void write_to_file(benchmark::State &state) { write_in(state, "/tmp"); }
BENCHMARK(write_to_file)
    ->ArgNames({"bits", "channels"})
    ->Args({8, 1})
    ->Args({16, 2});

}  // namespace
