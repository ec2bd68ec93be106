// List harness: the input is a name list, read line by line as import reads
// it: byte order marks, UTF-16, line ends, NUL bytes and the length limit.
// The reader is all it runs; what import does with the names is the import
// harness's.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy, as fmemopen takes a buffer it may write to.
  std::string bytes(reinterpret_cast<const char *>(data), size);
  FILE *list = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!list) return 0;
  LINE_READER reader;
  reader.file = list;
  std::string line;
  while (read_line(reader, line) == LINE_READ) {
  }
  std::fclose(list);
  return 0;
}
