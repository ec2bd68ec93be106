/*
 * Lets Allegro, libsndfile, libvorbisfile, libopusfile and mpg123 read a byte range of a stdio
 * stream as if it were a file of its own. Their callbacks receive a BOUNDED_STREAM through the
 * user pointer, and block reads and absolute seeks go through read_view and seek_view. The field
 * left must stay equal to the distance from the stream's position to end, so whatever moves a
 * bounded stream has to adjust it too. A packfile owns a heap copy of its view, while the other
 * libraries use the caller's, which must outlive the decoder. Nothing here closes the stream.
 */
#include "stream_views.h"

#include <algorithm>
#include <limits>

#include "platform.h"

namespace {

constexpr int64_t NO_END = std::numeric_limits<int64_t>::max();

BOUNDED_STREAM &bounded_of(void *userdata) {
  return *static_cast<BOUNDED_STREAM *>(userdata);
}

// --- The packfile ---

// Closing a writer only flushes, and a reader does nothing to the stream:
// it is its owner's to close.
int packfile_close_writer(void *userdata) {
  // The stream pointer is copied out first because the flush needs it after the view is gone. The
  // error flag is sticky, so ferror also reports a write that failed long before the close.
  BOUNDED_STREAM *bounded = &bounded_of(userdata);
  FILE *stream = bounded->stream;
  delete bounded;
  return (std::fflush(stream) != 0 || std::ferror(stream)) ? EOF : 0;
}

int packfile_close_reader(void *userdata) {
  delete &bounded_of(userdata);
  return 0;
}

// The library reads 16-bit WAV data a byte per call; the tool has one
// thread, so stdio's locking is pure cost there.
int packfile_getc(void *userdata) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  // Tested before reading, so the byte at end is never taken from the stream.
  if (bounded.left <= 0) return EOF;
  const int c = getc_unlocked(bounded.stream);
  if (c != EOF) bounded.left--;
  return c;
}

int packfile_ungetc(int c, void *userdata) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  const int result = std::ungetc(c, bounded.stream);
  // With one byte left, a getc brings left to 0 and the packfile to its end; pushing the byte back
  // makes left 1 again, so it can be read once more.
  if (result != EOF) bounded.left++;
  return result;
}

long packfile_read(void *bytes, long count, void *userdata) {
  return static_cast<long>(read_view(bounded_of(userdata), bytes, count));
}

int packfile_putc(int c, void *userdata) {
  return putc_unlocked(c, bounded_of(userdata).stream);
}

long packfile_write(const void *bytes, long count, void *userdata) {
  // A negative count would turn into a huge size_t in the cast below.
  if (count <= 0) return 0;
  return static_cast<long>(std::fwrite(bytes, 1, static_cast<size_t>(count),
                                       bounded_of(userdata).stream));
}

// Packfiles only skip forward from where they are. A skip past the end
// stops there, and fails.
int packfile_skip(void *userdata, int offset) {
  BOUNDED_STREAM &bounded = bounded_of(userdata);
  if (offset < 0) return -1;
  // With 10 bytes left, a skip of 25 moves 10, leaves 0 and returns -1.
  const int64_t skipped = std::min<int64_t>(offset, bounded.left);
  if (fseeko(bounded.stream, skipped, SEEK_CUR) != 0) return -1;
  bounded.left -= skipped;
  return skipped == offset ? 0 : -1;
}

int packfile_at_end(void *userdata) {
  const BOUNDED_STREAM &bounded = bounded_of(userdata);
  // stdio raises its end flag only after a read has failed, whereas left reaches 0 with the last
  // byte itself.
  return bounded.left <= 0 || std::feof(bounded.stream);
}

int packfile_error(void *userdata) {
  return std::ferror(bounded_of(userdata).stream);
}

const PACKFILE_VTABLE WRITER_VTABLE = {
    packfile_close_writer, packfile_getc,   packfile_ungetc,
    packfile_read,         packfile_putc,   packfile_write,
    packfile_skip,         packfile_at_end, packfile_error,
};

// Differs from the writer's table only in its close, which does not flush.
const PACKFILE_VTABLE READER_VTABLE = {
    packfile_close_reader, packfile_getc,   packfile_ungetc,
    packfile_read,         packfile_putc,   packfile_write,
    packfile_skip,         packfile_at_end, packfile_error,
};

// A packfile over a view of its own, which its close deletes.
PACKFILE *pack_on_view(const PACKFILE_VTABLE &vtable,
                       const BOUNDED_STREAM &view) {
  auto *bounded = new BOUNDED_STREAM(view);
  PACKFILE *packfile = pack_fopen_vtable(&vtable, bounded);
  // Without a packfile no close callback will run, so the copy is freed here.
  if (!packfile) delete bounded;
  return packfile;
}

// --- libsndfile's virtual I/O ---

sf_count_t view_length(void *user) {
  const BOUNDED_STREAM &bounded = bounded_of(user);
  return bounded.end - bounded.start;
}

sf_count_t view_seek(sf_count_t offset, int whence, void *user) {
  return seek_view(bounded_of(user), offset, whence);
}

sf_count_t view_read(void *bytes, sf_count_t count, void *user) {
  return static_cast<sf_count_t>(read_view(bounded_of(user), bytes, count));
}

sf_count_t view_write(const void *, sf_count_t, void *) { return 0; }

sf_count_t view_tell(void *user) { return tell_view(bounded_of(user)); }

// --- libvorbisfile's and libopusfile's callbacks ---

size_t vorbis_read(void *bytes, size_t size, size_t count, void *source) {
  if (size == 0) return 0;
  // Counts whole items as fread does: 10 bytes read at size 4 give 2.
  return read_view(bounded_of(source), bytes,
                   static_cast<int64_t>(size * count)) /
         size;
}

int vorbis_seek(void *source, ogg_int64_t offset, int whence) {
  // The library expects 0 for success, not the new position that seek_view returns.
  return seek_view(bounded_of(source), offset, whence) < 0 ? -1 : 0;
}

long vorbis_tell(void *source) {
  return static_cast<long>(tell_view(bounded_of(source)));
}

// A read error is told apart from the end of the file.
int opus_read(void *source, unsigned char *bytes, int count) {
  BOUNDED_STREAM &bounded = bounded_of(source);
  const size_t got = read_view(bounded, bytes, count);
  // An error after some bytes still delivers those bytes; -1 is returned only when nothing was
  // read.
  return got == 0 && std::ferror(bounded.stream) ? -1 : static_cast<int>(got);
}

int opus_seek(void *source, opus_int64 offset, int whence) {
  return seek_view(bounded_of(source), offset, whence) < 0 ? -1 : 0;
}

opus_int64 opus_tell(void *source) { return tell_view(bounded_of(source)); }

}  // namespace

// The library's WAV reader passes a data size of 0xFFFFFFFF on as a count
// of -1, after allocating nothing for it: a count below zero moves nothing.
size_t read_view(BOUNDED_STREAM &bounded, void *bytes, int64_t count) {
  const int64_t wanted = std::min(count, bounded.left);
  if (wanted <= 0) return 0;
  const size_t got =
      std::fread(bytes, 1, static_cast<size_t>(wanted), bounded.stream);
  // Reduced by what arrived, not by what was wanted, so a short read keeps left in step with the
  // position.
  bounded.left -= static_cast<int64_t>(got);
  return got;
}

// Turns an offset within the view into one in the file. For a view from 100 to 300, SEEK_END with
// -50 becomes 150, then 250 in the file; left is 50 and the result 150. A seek beyond the end can
// succeed and make left negative, after which read_view returns 0.
int64_t seek_view(BOUNDED_STREAM &bounded, int64_t offset, int whence) {
  if (whence == SEEK_END) offset += bounded.end - bounded.start;
  if (whence != SEEK_CUR) offset += bounded.start;
  if (fseeko(bounded.stream, offset,
             whence == SEEK_CUR ? SEEK_CUR : SEEK_SET) != 0)
    return -1;
  const int64_t position = ftello(bounded.stream);
  bounded.left = bounded.end - position;
  return position - bounded.start;
}

int64_t tell_view(const BOUNDED_STREAM &bounded) {
  return ftello(bounded.stream) - bounded.start;
}

SF_VIRTUAL_IO BOUNDED_STREAM_IO = {view_length, view_seek, view_read,
                                   view_write, view_tell};

// The null entry is the close callback, so ov_clear leaves the stream open.
const ov_callbacks BOUNDED_STREAM_VORBIS_IO = {vorbis_read, vorbis_seek,
                                               nullptr, vorbis_tell};

const OpusFileCallbacks BOUNDED_STREAM_OPUS_IO = {opus_read, opus_seek,
                                                  opus_tell, nullptr};

mpg123_ssize_t read_for_mpg123(void *handle, void *bytes, size_t count) {
  return static_cast<mpg123_ssize_t>(
      read_view(bounded_of(handle), bytes, static_cast<int64_t>(count)));
}

off_t seek_for_mpg123(void *handle, off_t offset, int whence) {
  return static_cast<off_t>(view_seek(offset, whence, handle));
}

bool bound_stream(FILE *stream, int64_t end, BOUNDED_STREAM &bounded) {
  const int64_t position = ftello(stream);
  if (position < 0) return false;
  // Start is 0 even when the stream is further on, so offsets remain those of the file: at
  // position 44 with end 1000, left is 956 and tell_view gives 44. NO_END is kept whole, as no
  // real limit is being counted down.
  bounded = {stream, 0, end, end == NO_END ? NO_END : end - position};
  return true;
}

// Unlike bound_stream, this moves the stream and counts offsets from start: from 4096 to 10096,
// left is 6000 and tell_view gives 0.
bool bound_stream_between(FILE *stream, int64_t start, int64_t end,
                          BOUNDED_STREAM &bounded) {
  if (fseeko(stream, start, SEEK_SET) != 0) return false;
  bounded = {stream, start, end, end - start};
  return true;
}

PACKFILE *pack_on_stream(FILE *stream) {
  // The position is not asked for, since writing never consults left.
  return pack_on_view(WRITER_VTABLE, {stream, 0, NO_END, NO_END});
}

PACKFILE *pack_on_stream_until(FILE *stream, int64_t end) {
  BOUNDED_STREAM view;
  if (!bound_stream(stream, end, view)) return nullptr;
  return pack_on_view(READER_VTABLE, view);
}
