// What both fuzz harnesses share: starting Allegro once, and a scratch
// directory that each input runs in and that is removed after it, because
// export and import write their files into the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts Allegro without a display. Scratch directories go to $TMPDIR.
void fuzz_start();

// Creates a scratch directory and makes it the current one.
void fuzz_enter_scratch();
// Returns to the directory the process started in and removes the scratch
// directory with everything in it.
void fuzz_leave_scratch();

// Writes bytes to a file in the current directory; aborts if it cannot, since
// an input that never reaches the code under test would hide nothing.
void fuzz_write_file(const char *name, const void *bytes, size_t size);

// The entry points libFuzzer calls; the replay program calls them too.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
