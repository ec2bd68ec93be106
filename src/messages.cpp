#include "messages.h"

#include <allegro.h>

#include <cstdarg>
#include <cstdio>
#include <string>

void show_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list args_again;
  va_copy(args_again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);

  std::string text(size > 0 ? size : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, args_again);
  va_end(args_again);

#ifndef ALLEGRO_WINDOWS
  // Without a display the library prints the bare text, so without this
  // every message would run into the next one.
  text += '\n';
#endif
  // The text is passed as an argument, never as the format: file names may
  // hold '%'.
  allegro_message("%s", text.c_str());
}
