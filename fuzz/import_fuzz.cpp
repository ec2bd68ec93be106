// Import harness: the input is a WAV file, named by a one-line name list, and
// the real import_bank builds SOUND1.SND from them over an existing bank.
#include "bank_import.h"
#include "fuzz_support.h"

namespace {

// One entry "old" with the bytes 01 02 03: a bank for import to replace.
const unsigned char old_bank[] = {1, 0, 'o', 'l', 'd', 0, 0, 0, 0, 0, 18,
                                  0, 0, 0,   3,   0,   0, 0, 1, 2, 3};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_enter_scratch();
  fuzz_write_file("sound.wav", data, size);
  fuzz_write_file("list.txt", "sound\n", 6);
  fuzz_write_file("SOUND1.SND", old_bank, sizeof old_bank);
  import_bank("SOUND1.SND", "list.txt");
  fuzz_leave_scratch();
  return 0;
}
