// Ogg files, by each codec's own library: Vorbis with libvorbisfile, Opus
// with libopusfile, FLAC with libFLAC's Ogg decoder.
//
// An Ogg file is whole or refused. Its pages are walked first: every page's
// checksum must hold, every stream's pages must follow one another with no
// page missing, and every stream must end with a page marked as its end, as
// an encoder's last page is; a file cut short or with a damaged page is
// refused as damaged. Bytes after the last stream's end that hold no page
// (a tag some programs append) are left alone, as oggdec and opusdec leave
// them. Chained files (streams one after another, as `cat a.ogg b.ogg`
// makes) decode every link in order, each resampled from its own rate.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bank_sound.h"

// Decodes the Ogg file that stream holds from start up to size bytes into
// sound.
DECODED decode_ogg(FILE *stream, int64_t start, int64_t size,
                   BANK_SOUND &sound);
