// Linked into every program of the sanitizer and fuzz builds.
//
// A finding aborts, so that it shows as a signal: the sanitizers' default
// exit status, 1, would pass for the tool's own "a failure was reported".
//
// Allegro sizes a sample from the WAV header before it reads the data, so a
// damaged header can ask malloc for an impossible size (a negative length
// becomes one). The C library then returns NULL and Allegro refuses the file;
// the sanitizer's allocator must do the same instead of stopping the program,
// or those builds would test something else than the real tool.
extern "C" const char *__asan_default_options() {
  return "abort_on_error=1:allocator_may_return_null=1";
}

extern "C" const char *__ubsan_default_options() {
  return "abort_on_error=1:print_stacktrace=1";
}
