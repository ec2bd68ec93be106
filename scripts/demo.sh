#!/usr/bin/env bash
# Shows sndbank at work on a small bank of sounds synthesized on the spot:
# lays the bank out, exports it to WAV files and a name list, imports those
# back and checks that the rebuilt bank is the same, byte for byte; then
# replaces one sound with a recording at another rate and imports again.
# Everything happens in demo/ at the root of the repository, which is
# emptied first, so the demo can be run again and again.
#
#   scripts/demo.sh build/sndbank
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/demo
bank_tool=$root/scripts/demo_bank.py

tool=${1:-}
if [[ -z $tool || ! -x $tool ]]; then
  echo "usage: scripts/demo.sh PATH-TO-SNDBANK (build it first with make)" >&2
  exit 2
fi
tool=$(realpath "$tool")

# Without a display the tool prints its messages on stdout; with one, each
# would open a window that waits for a click.
unset DISPLAY

step="starting"
trap 'echo "demo: failed while ${step}" >&2' ERR

heading() {
  step=$1
  echo
  echo "== $1"
}

indent() { sed 's/^/  /'; }

# Runs sndbank in demo/ and shows its messages and exit status; any status
# but 0 stops the demo.
run_sndbank() {
  local output status=0
  echo "  \$ sndbank $*"
  output=$(cd "$demo" && "$tool" "$@") || status=$?
  if [[ -n $output ]]; then
    indent <<<"$output"
  else
    echo "  (no messages)"
  fi
  echo "  exit status $status"
  if [[ $status -ne 0 ]]; then
    echo "demo: sndbank $* failed" >&2
    return 1
  fi
}

# Writes a sound to stdout in the bank's own form: raw signed 8-bit, mono,
# 22050 Hz, undithered so that every run makes the same bytes.
#   to_bank_raw INPUT [EFFECT...]
to_bank_raw() {
  sox -R -D "$1" -t raw -r 22050 -e signed-integer -b 8 -c 1 - "${@:2}"
}

rm -rf "$demo"
mkdir -p "$demo/sources"
cd "$demo"
echo "sndbank demo in $demo, using $tool"

heading "synthesizing four sounds (sox, espeak-ng)"
to_bank_raw -n synth 0.30 sine 880 vol 0.8 >sources/beep.raw
echo "  beep   0.3 s sine wave at 880 Hz"
to_bank_raw -n synth 0.20 whitenoise vol 0.5 >sources/noise.raw
echo "  noise  0.2 s burst of white noise"
to_bank_raw -n synth 0.60 sine 200-2000 vol 0.8 >sources/sweep.raw
echo "  sweep  0.6 s sine sweep from 200 to 2000 Hz"
espeak-ng -w sources/hello.wav "hello"
to_bank_raw sources/hello.wav >sources/hello.raw
echo "  hello  the word \"hello\", spoken by espeak-ng"
echo "  each converted to signed 8-bit mono at 22050 Hz"

heading "laying them out as the bank sound1.snd"
"$bank_tool" make sound1.snd beep=sources/beep.raw noise=sources/noise.raw \
  sweep=sources/sweep.raw hello=sources/hello.raw
"$bank_tool" list sound1.snd | indent
echo "  sound1.snd: $(stat -c %s sound1.snd) bytes"

heading "exporting sound1.snd to WAV files and a name list"
run_sndbank -e 1

heading "showing what the export wrote"
echo "  name list sound1.snd.txt:"
indent <sound1.snd.txt | indent
echo "  WAV files, as soxi reads them:"
while IFS= read -r name; do
  wav=$name.wav
  printf '    %-10s %s, %s Hz, %s channel, %s-bit %s, %s samples\n' "$wav" \
    "$(soxi -t "$wav")" "$(soxi -r "$wav")" "$(soxi -c "$wav")" \
    "$(soxi -b "$wav")" "$(soxi -e "$wav")" "$(soxi -s "$wav")"
done <sound1.snd.txt

heading "rebuilding the bank from the name list and the WAV files"
run_sndbank -i 1 sound1.snd.txt
echo "  import writes the upper-case name: SOUND1.SND"

heading "comparing the rebuilt SOUND1.SND with the original sound1.snd"
"$bank_tool" list SOUND1.SND | indent
if ! diff <("$bank_tool" list sound1.snd) <("$bank_tool" list SOUND1.SND) \
  >/dev/null; then
  echo "  the entries differ:"
  diff <("$bank_tool" list sound1.snd) <("$bank_tool" list SOUND1.SND) |
    indent
  false
fi
echo "  same names, offsets and lengths as sound1.snd"
cmp sound1.snd SOUND1.SND
echo "  cmp sound1.snd SOUND1.SND: the two files are identical"

heading "replacing beep with a new recording at 44.1 kHz, stereo, 16-bit"
sox -V1 -n -r 44100 -c 2 -b 16 beep.wav synth 0.5 sine 440 sine 660 vol 0.8
echo "  beep.wav: $(soxi -r beep.wav) Hz, $(soxi -c beep.wav) channels," \
  "$(soxi -b beep.wav)-bit, $(soxi -d beep.wav)"
run_sndbank -i 1 sound1.snd.txt
"$bank_tool" list SOUND1.SND | indent
echo "  beep is now 11025 bytes: 0.5 s at the bank's 22050 Hz, mixed to mono"
echo "  and resampled, so it plays at its own pitch and length"

echo
echo "Demo done. The files are in demo/."
