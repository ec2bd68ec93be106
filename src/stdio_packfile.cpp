#include "stdio_packfile.h"

#include <algorithm>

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

// A stream read up to a limit, for the library's WAV reader: it reads
// chunks until the end of the file, and would take a second data chunk as
// the sound, read with the last format chunk before it.
struct BOUNDED_STREAM {
  FILE *stream;
  int64_t left;  // bytes before the limit
};

BOUNDED_STREAM &bounded_of(void *userdata) {
  return *static_cast<BOUNDED_STREAM *>(userdata);
}

int bounded_close(void *userdata) {
  delete &bounded_of(userdata);
  return 0;
}

int bounded_getc(void *userdata) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  if (bounded.left <= 0) return EOF;
  const int c = getc_unlocked(bounded.stream);
  if (c != EOF) bounded.left--;
  return c;
}

int bounded_ungetc(int c, void *userdata) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  const int result = std::ungetc(c, bounded.stream);
  if (result != EOF) bounded.left++;
  return result;
}

long bounded_fread(void *bytes, long count, void *userdata) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  const int64_t wanted = std::min<int64_t>(count, bounded.left);
  if (wanted <= 0) return 0;
  const size_t got =
      std::fread(bytes, 1, static_cast<size_t>(wanted), bounded.stream);
  bounded.left -= static_cast<int64_t>(got);
  return static_cast<long>(got);
}

int bounded_putc(int, void *) { return EOF; }

long bounded_fwrite(const void *, long, void *) { return 0; }

// A skip past the limit stops there, and fails.
int bounded_fseek(void *userdata, int offset) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  if (offset < 0) return -1;
  const int64_t skipped = std::min<int64_t>(offset, bounded.left);
  if (std::fseek(bounded.stream, static_cast<long>(skipped), SEEK_CUR) != 0)
    return -1;
  bounded.left -= skipped;
  return skipped == offset ? 0 : -1;
}

int bounded_feof(void *userdata) {
  const BOUNDED_STREAM &bounded = bounded_of(userdata);
  return bounded.left <= 0 || std::feof(bounded.stream);
}

int bounded_ferror(void *userdata) {
  return std::ferror(bounded_of(userdata).stream);
}

const PACKFILE_VTABLE bounded_vtable = {
    bounded_close,  bounded_getc,  bounded_ungetc, bounded_fread,  bounded_putc,
    bounded_fwrite, bounded_fseek, bounded_feof,   bounded_ferror,
};

}  // namespace

PACKFILE *pack_on_stream(FILE *stream) {
  return pack_fopen_vtable(&stream_vtable, stream);
}

PACKFILE *pack_on_stream_until(FILE *stream, int64_t end) {
  const int64_t position = ftello(stream);
  if (position < 0) return nullptr;
  auto *bounded = new BOUNDED_STREAM{stream, end - position};
  PACKFILE *packfile = pack_fopen_vtable(&bounded_vtable, bounded);
  if (!packfile) delete bounded;
  return packfile;
}
