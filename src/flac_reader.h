// FLAC by libFLAC, as `flac -d` decodes it: a FLAC file, or the FLAC stream
// of an Ogg link. Every bit depth FLAC has, 32-bit too, which libsndfile
// does not read.
//
// A FLAC stream is whole or refused: a frame that fails its checksum, a
// sound shorter than the length its STREAMINFO states, or an MD5 signature
// that does not hold is damage; so is a frame at another rate than the one
// STREAMINFO states, which would otherwise play at the wrong speed.
#pragma once

#include <cstdint>

#include "bank_sound.h"
#include "stream_views.h"

// Decodes the FLAC stream that view holds into sound: a FLAC file, or,
// where serial is given, the Ogg stream of that serial number.
DECODED decode_flac(BOUNDED_STREAM &view, const uint32_t *serial,
                    BANK_SOUND &sound);
