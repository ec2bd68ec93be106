// Export harness: the input is a bank, sound1.snd, and the real export_bank
// turns it into a name list and WAV files in the scratch directory.
#include "bank_export.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_enter_scratch();
  fuzz_write_file("sound1.snd", data, size);
  export_bank("sound1.snd");
  fuzz_leave_scratch();
  return 0;
}
