#include "wav_reader.h"

#include <cstdio>

#include "stdio_packfile.h"

// The file is opened here, byte for byte, rather than through load_sample,
// which decodes the name as UTF-8: a name from an 8-bit code page, which
// export writes as it is, would open another file, none at all, or crash the
// library.
SAMPLE *load_wav_file(const char *path) {
  FILE *stream = std::fopen(path, "rb");
  if (!stream) return nullptr;
  PACKFILE *file = pack_from_stream(stream);
  if (!file) return nullptr;
  SAMPLE *sample = load_wav_pf(file);
  pack_fclose(file);
  return sample;
}
