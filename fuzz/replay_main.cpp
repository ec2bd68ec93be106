// Without libFuzzer, a harness becomes this program: it runs each file named
// on its command line (or each file in a named directory) through the
// harness once, to reproduce a crash or to replay a corpus.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

bool replay_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Could not read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  std::printf("Replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()),
                         bytes.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE|DIRECTORY...\n", argv[0]);
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  bool ok = true;
  for (int i = 1; i < argc; i++) {
    namespace fs = std::filesystem;
    if (fs::is_directory(argv[i])) {
      std::vector<std::string> paths;
      for (const auto &entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
      std::sort(paths.begin(), paths.end());
      for (const std::string &path : paths) ok = replay_file(path) && ok;
    } else {
      ok = replay_file(argv[i]) && ok;
    }
  }
  return ok ? 0 : 1;
}
