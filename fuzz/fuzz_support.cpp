#include "fuzz_support.h"

#include <allegro.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string scratch_parent;  // where each input's scratch directory goes
std::string scratch_path;    // the current input's, while it runs
int start_directory = -1;    // an open descriptor, so fchdir finds it again

void fail(const char *what) {
  std::perror(what);
  std::abort();
}

}  // namespace

void fuzz_start() {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
    fail("install_allegro");
  const char *tmp = std::getenv("TMPDIR");
  scratch_parent = tmp && *tmp ? tmp : "/tmp";
  start_directory = open(".", O_RDONLY | O_DIRECTORY);
  if (start_directory < 0) fail("open .");
}

void fuzz_enter_scratch() {
  // A directory of its own for each input, gone again before the next one:
  // libFuzzer may end the process without running exit handlers.
  std::string pattern = scratch_parent + "/sndbank-fuzz-XXXXXX";
  if (!mkdtemp(&pattern[0])) fail("mkdtemp");
  scratch_path = pattern;
  if (chdir(scratch_path.c_str()) != 0) fail("chdir");
}

void fuzz_leave_scratch() {
  if (fchdir(start_directory) != 0) fail("fchdir");
  DIR *dir = opendir(scratch_path.c_str());
  if (!dir) fail("opendir");
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
  if (rmdir(scratch_path.c_str()) != 0) fail("rmdir");
}

void fuzz_write_file(const char *name, const void *bytes, size_t size) {
  FILE *file = std::fopen(name, "wb");
  if (!file) fail(name);
  const bool written = (size == 0 || std::fwrite(bytes, 1, size, file) == size);
  if (std::fclose(file) != 0 || !written) fail(name);
}
