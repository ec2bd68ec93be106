// Views of one of the tool's stdio streams for the libraries that read or
// write through it, so that each sees the very file the tool opened and
// checked, with 64-bit offsets everywhere, and no further than where the
// sound's data end: past the first data chunk of a WAV file a reader would
// take a second one for the sound.
//
// Packfiles from pack_fopen decode file names as UTF-8 (a name in an 8-bit
// code page opens another file, none, or crashes the library), move one
// byte per call through pack_fread and pack_fwrite, and their pack_fclose
// reports success even when flushing the last buffer fails; the views here
// have none of that.
#pragma once

#include <allegro.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
// Only the callbacks below: the header's own static ones would go unused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>

// A stream that starts, for its reader, at the byte offset start and ends
// at end: its reader's offsets count from start.
struct BOUNDED_STREAM {
  FILE *stream;
  int64_t start;
  int64_t end;
  int64_t left;  // from the stream's position to end
};

// The view of stream from its start to end, at the stream's position; false
// when the stream cannot tell where it is.
bool bound_stream(FILE *stream, int64_t end, BOUNDED_STREAM &bounded);

// The view of stream from start to end, at its start; false when the
// stream cannot go there.
bool bound_stream_between(FILE *stream, int64_t start, int64_t end,
                          BOUNDED_STREAM &bounded);

// The view as a file: each reads, moves or tells as fread, fseeko and ftello
// do, but within the view, from its start. seek_view gives the new position,
// or -1.
size_t read_view(BOUNDED_STREAM &bounded, void *bytes, int64_t count);
int64_t seek_view(BOUNDED_STREAM &bounded, int64_t offset, int whence);
int64_t tell_view(const BOUNDED_STREAM &bounded);

// A packfile that writes to stream, for the WAV writer: pack_fclose flushes
// it and returns non-zero when the flush or any earlier write failed, but
// leaves it open for its owner to close. NULL when the library cannot make
// the packfile.
PACKFILE *pack_on_stream(FILE *stream);

// A packfile that reads stream up to end, where it reports the end of the
// file, for the library's WAV reader. pack_fclose leaves the stream open.
// NULL when the library cannot make the packfile.
PACKFILE *pack_on_stream_until(FILE *stream, int64_t end);

// libsndfile's virtual I/O over a BOUNDED_STREAM, passed as its user data:
// the file's length is the view's end.
extern SF_VIRTUAL_IO BOUNDED_STREAM_IO;

// libvorbisfile's and libopusfile's callbacks over a BOUNDED_STREAM, passed
// as their data source; neither closes it.
extern const ov_callbacks BOUNDED_STREAM_VORBIS_IO;
extern const OpusFileCallbacks BOUNDED_STREAM_OPUS_IO;

// mpg123's reader over a BOUNDED_STREAM, passed as its handle (see
// mpg123_replace_reader_handle).
mpg123_ssize_t read_for_mpg123(void *handle, void *bytes, size_t count);
off_t seek_for_mpg123(void *handle, off_t offset, int whence);
