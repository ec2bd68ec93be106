// Allegro packfiles over stdio streams of our own. Packfiles from pack_fopen
// decode file names as UTF-8 (a name in an 8-bit code page opens another
// file, none, or crashes the library), move one byte per call through
// pack_fread and pack_fwrite, and their pack_fclose reports success even when
// flushing the last buffer fails.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <cstdio>

// Borrows stream: pack_fclose flushes it and returns non-zero when the flush
// or any earlier write failed, but leaves it open for its owner to close.
// NULL when the library cannot make the packfile.
PACKFILE *pack_on_stream(FILE *stream);

// Borrows stream for reading up to the byte at offset end, where the
// packfile reports the end of the file, as if the file ended there.
// pack_fclose leaves the stream open. NULL when the library cannot make the
// packfile.
PACKFILE *pack_on_stream_until(FILE *stream, int64_t end);
