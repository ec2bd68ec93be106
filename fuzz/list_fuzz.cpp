// List harness: the input is a name list, read as import reads it: byte
// order marks, UTF-16, line ends, NUL bytes, a DOS end-of-file mark, the
// length limit, then each line's %XX escapes. What import does with the
// names is the import harness's.
#include <cstdio>
#include <string>
#include <vector>

#include "bank_format.h"
#include "fuzz_support.h"
#include "name_list.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy, as fmemopen takes a buffer it may write to.
  std::string bytes(reinterpret_cast<const char *>(data), size);
  FILE *list = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!list) return 0;
  std::vector<std::string> lines;
  if (read_name_list(list, BANK_IMPORT_CAPACITY, lines) == LIST_READ)
    for (const std::string &line : lines) name_from_list_line(line);
  std::fclose(list);
  return 0;
}
