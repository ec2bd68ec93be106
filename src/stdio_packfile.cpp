#include "stdio_packfile.h"

#include "platform.h"

namespace {

FILE *stream_of(void *userdata) { return static_cast<FILE *>(userdata); }

int stream_flush(void *userdata) {
  FILE *stream = stream_of(userdata);
  return (std::fflush(stream) != 0 || std::ferror(stream)) ? EOF : 0;
}

// The library reads 16-bit WAV data a byte per call; the tool has one
// thread, so stdio's locking is pure cost there.
int stream_getc(void *userdata) { return getc_unlocked(stream_of(userdata)); }

int stream_ungetc(int c, void *userdata) {
  return std::ungetc(c, stream_of(userdata));
}

// The library's WAV reader passes a data size of 0xFFFFFFFF on as a count
// of -1, after allocating nothing for it: a count below zero moves nothing.
long stream_fread(void *bytes, long count, void *userdata) {
  if (count <= 0) return 0;
  return static_cast<long>(
      std::fread(bytes, 1, static_cast<size_t>(count), stream_of(userdata)));
}

int stream_putc(int c, void *userdata) {
  return putc_unlocked(c, stream_of(userdata));
}

long stream_fwrite(const void *bytes, long count, void *userdata) {
  if (count <= 0) return 0;
  return static_cast<long>(
      std::fwrite(bytes, 1, static_cast<size_t>(count), stream_of(userdata)));
}

// Packfiles only skip forward from where they are.
int stream_fseek(void *userdata, int offset) {
  return std::fseek(stream_of(userdata), offset, SEEK_CUR);
}

int stream_feof(void *userdata) { return std::feof(stream_of(userdata)); }

int stream_ferror(void *userdata) { return std::ferror(stream_of(userdata)); }

// Closing only flushes: the stream is its owner's to close.
const PACKFILE_VTABLE stream_vtable = {
    stream_flush,  stream_getc,  stream_ungetc, stream_fread,  stream_putc,
    stream_fwrite, stream_fseek, stream_feof,   stream_ferror,
};

}  // namespace

PACKFILE *pack_on_stream(FILE *stream) {
  return pack_fopen_vtable(&stream_vtable, stream);
}
