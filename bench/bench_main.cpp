// The microbenchmarks' entry: the library is started as sndbank starts it,
// since its packfile text functions need that.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char **argv) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
