#!/usr/bin/env bash
# Installs the Debian package that `make package` built, as a user would,
# and checks the installed copy: the program runs and round-trips a bank,
# and its manual and notices are where Debian keeps them. Then removes it
# again, unless it was installed before.
#
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:?usage: scripts/check-package.sh BUILD_DIR}")
package=$(compgen -G "$build/sndbank_*.deb" | sort -V | tail -n1) || {
  echo "check-package: no sndbank_*.deb in $build: run make package" >&2
  exit 1
}
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

was_installed=
dpkg-query -W -f '${Status}' sndbank 2>/dev/null | grep -q 'ok installed' &&
  was_installed=1
scratch=$(mktemp -d)
cleanup() {
  rm -rf "$scratch"
  [[ -n $was_installed ]] || "${sudo[@]}" apt-get remove -y -qq sndbank >/dev/null
}
trap cleanup EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "Installing $(basename "$package") with apt-get"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "$package" >/dev/null

[[ $(command -v sndbank) == /usr/bin/sndbank ]] ||
  fail "sndbank is not /usr/bin/sndbank but $(command -v sndbank)"

status=0
usage=$(cd "$scratch" && env -u DISPLAY sndbank) || status=$?
[[ $status -eq 0 && $usage == Parameters:* ]] ||
  fail "sndbank without arguments: status $status, output: $usage"

# A bank of one entry, boom, with the bytes 00 7f 80: export, then import.
printf '\001\000boom\000\000\000\000\022\000\000\000\003\000\000\000\000\177\200' \
  >"$scratch/sound1.snd"
(cd "$scratch" && env -u DISPLAY sndbank -e 1 && env -u DISPLAY sndbank -i 1 sound1.snd.txt) ||
  fail "the round trip failed"
cmp "$scratch/sound1.snd" "$scratch/SOUND1.SND" || fail "the rebuilt bank differs"

manual=$(MANWIDTH=80 man -P cat sndbank 2>/dev/null) || fail "man sndbank failed"
[[ $manual == *"sndbank - export sound banks to WAV files"* ]] ||
  fail "man sndbank shows another page"
version=$(dpkg-query -W -f '${Version}' sndbank)
[[ $manual == *"sndbank $version"* ]] || fail "the manual does not name version $version"

# The README and every page of docs/ that it links, and the licences of
# the code compiled in from third-party sources (musl's math functions, the
# C++ library in sndbank, and Dear ImGui in the editor).
for doc in copyright THIRD-PARTY-NOTICES.md README.md \
  licenses/musl-COPYRIGHT licenses/imgui-LICENSE.txt \
  licenses/libstdc++-debian-copyright \
  $(grep -o '](docs/[^)#]*' /usr/share/doc/sndbank/README.md | cut -c3- | sort -u); do
  [[ -f /usr/share/doc/sndbank/$doc ]] || fail "no /usr/share/doc/sndbank/$doc"
done

# The editor, with what a desktop needs to show it, and its manual. Its
# window is tried by its own check under Xvfb.
for file in /usr/bin/sndbank-editor /usr/share/applications/sndbank-editor.desktop \
  /usr/share/icons/hicolor/48x48/apps/sndbank-editor.png \
  /usr/share/icons/hicolor/scalable/apps/sndbank-editor.svg; do
  [[ -f $file ]] || fail "no $file"
done
! ldd /usr/bin/sndbank-editor | grep -q 'not found' ||
  fail "sndbank-editor lacks a library: $(ldd /usr/bin/sndbank-editor | grep 'not found')"
MANWIDTH=80 man -P cat sndbank-editor 2>/dev/null | grep -q "sndbank-editor - see, hear and edit" ||
  fail "man sndbank-editor shows no page"

echo "The package installs and runs: sndbank $version, usage text, a round trip and man sndbank;"
echo "sndbank-editor with its desktop entry, icons and manual"
