#!/bin/sh
# Adds to DIRECTORY the import seeds that only an encoder makes: a tenth of
# a second of sound as FLAC, Ogg FLAC, Ogg Vorbis, Opus, a chained Ogg file,
# MP3 and MPEG layer II. An encoder that is not installed is passed over, so
# a build without them still has the WAV seeds.
#
#   fuzz/encoded_seeds.sh DIRECTORY
set -u
cd "$1" || exit 1
sox -V1 -n -r 44100 -c 2 -b 16 tone.wav synth 0.1 sine 440 sine 660 || exit 0
sox -V1 -n -r 16000 -c 1 -b 16 low.wav synth 0.1 sine 300 || exit 0
encode() { "$@" >/dev/null 2>&1 || true; }
encode flac -s -o tone.flac tone.wav
encode flac -s --ogg -o tone.oga tone.wav
encode oggenc -Q -o tone.ogg tone.wav
encode oggenc -Q -o low.ogg low.wav
encode opusenc --quiet tone.wav tone.opus
encode lame --quiet tone.wav tone.mp3
encode sox -V1 tone.wav -t mp2 tone.mp2
[ -f tone.ogg ] && [ -f low.ogg ] && cat tone.ogg low.ogg >chained.ogg
rm -f tone.wav low.wav low.ogg
exit 0
