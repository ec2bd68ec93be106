#!/usr/bin/env bash
# Runs each fuzz harness of a fuzz build for a bounded time, starting from
# the seed corpus the build wrote. New inputs worth keeping collect in
# BUILD/fuzz/corpus/HARNESS; a crash leaves its input in BUILD/fuzz/crashes.
#
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail

build=$(realpath "$1")
seconds=$2
source_dir=$(realpath "$(dirname "$0")/..")
unset DISPLAY
export LSAN_OPTIONS=suppressions=$source_dir/fuzz/lsan.supp
# Each input's scratch directory goes to memory where there is some, inside
# one directory for the run, removed however the run ends: an input that
# crashes leaves its files behind.
scratch_base=${FUZZ_TMPDIR:-/dev/shm}
[[ -d $scratch_base && -w $scratch_base ]] || scratch_base=/tmp
scratch=$(mktemp -d "$scratch_base/sndbank-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Import reads every form by its contents, so its seeds hold a short sound
# in each form that Debian's encoders write, beside the WAV forms the build
# made.
import_seeds=$build/fuzz/seeds/import
if [[ ! -f $import_seeds/sound.flac ]]; then
  sox -V1 -n -r 22050 -c 1 -b 16 "$scratch/seed.wav" synth 0.05 sine 440
  flac -s -o "$import_seeds/sound.flac" "$scratch/seed.wav"
  oggenc -Q -o "$import_seeds/sound.ogg" "$scratch/seed.wav"
  opusenc --quiet "$scratch/seed.wav" "$import_seeds/sound.opus"
  lame --quiet "$scratch/seed.wav" "$import_seeds/sound.mp3"
  for form in aiff w64 caf au; do
    sox "$scratch/seed.wav" -t "$form" "$import_seeds/sound.$form"
  done
fi

harnesses=(export_fuzz import_fuzz list_fuzz)
# Where sndbank-mod is built, its pack reader too.
[[ -x $build/fuzz/mod_pack_fuzz ]] && harnesses+=(mod_pack_fuzz)
for harness in "${harnesses[@]}"; do
  seeds=$build/fuzz/seeds/${harness%_fuzz}
  corpus=$build/fuzz/corpus/$harness
  crashes=$build/fuzz/crashes/$harness
  rm -rf "$crashes"
  mkdir -p "$corpus" "$crashes"
  # Import runs Allegro's WAV reader: full stacks there, so the suppression
  # file can name the Allegro function a leak comes from. (They cost speed,
  # so export keeps the fast ones.)
  asan_options=
  [[ $harness == import_fuzz ]] && asan_options=fast_unwind_on_malloc=0
  printf '\n==> Fuzzing %s for %ss\n' "$harness" "$seconds"
  # stdout (the tool's messages) is closed so the fuzzer's own report stays
  # readable; an input that runs for 10 s counts as a hang.
  if ! (cd "$build/fuzz" &&
        ASAN_OPTIONS=$asan_options TMPDIR=$scratch "./$harness" \
          -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
          -print_final_stats=1 -artifact_prefix="$crashes/" \
          "$corpus" "$seeds" 2>"$build/fuzz/$harness.log"); then
    tail -n 60 "$build/fuzz/$harness.log"
    echo "$harness found a crash (log: $build/fuzz/$harness.log)."
    echo "Reproduce it with:"
    for input in "$crashes"/*; do
      echo "  $build/fuzz/${harness}_replay $input"
    done
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' \
    "$build/fuzz/$harness.log" || true
done
echo "Each harness ran ${seconds}s without a crash"
