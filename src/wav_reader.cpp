#include "wav_reader.h"

#include <cstdio>

// The packfile runs over a stdio stream of our own rather than through
// load_sample: the library decodes file names as UTF-8, so a name from an
// 8-bit code page, which export writes as it is, would open another file,
// none at all, or crash the library.
namespace {

FILE *stream_of(void *userdata) { return static_cast<FILE *>(userdata); }

int stream_fclose(void *userdata) { return std::fclose(stream_of(userdata)); }

int stream_getc(void *userdata) { return std::getc(stream_of(userdata)); }

int stream_ungetc(int c, void *userdata) {
  return std::ungetc(c, stream_of(userdata));
}

long stream_fread(void *bytes, long count, void *userdata) {
  return static_cast<long>(
      std::fread(bytes, 1, static_cast<size_t>(count), stream_of(userdata)));
}

// Packfiles only skip forward from where they are.
int stream_fseek(void *userdata, int offset) {
  return std::fseek(stream_of(userdata), offset, SEEK_CUR);
}

int stream_feof(void *userdata) { return std::feof(stream_of(userdata)); }

int stream_ferror(void *userdata) { return std::ferror(stream_of(userdata)); }

// The reader never writes.
int no_putc(int, void *) { return EOF; }
long no_fwrite(const void *, long, void *) { return 0; }

const PACKFILE_VTABLE stream_vtable = {
    stream_fclose, stream_getc,  stream_ungetc, stream_fread,  no_putc,
    no_fwrite,     stream_fseek, stream_feof,   stream_ferror,
};

}  // namespace

SAMPLE *load_wav_file(const char *path) {
  FILE *stream = std::fopen(path, "rb");
  if (!stream) return nullptr;
  PACKFILE *file = pack_fopen_vtable(&stream_vtable, stream);
  if (!file) {
    std::fclose(stream);
    return nullptr;
  }
  SAMPLE *sample = load_wav_pf(file);
  pack_fclose(file);  // closes the stream too
  return sample;
}
