#!/usr/bin/env bash
# Packs the Windows build into the release zip
# BUILD_DIR/sndbank-VERSION-windows-x64.zip:
#
#   sndbank.exe, allegro.cfg-free: it needs only Windows' own DLLs
#   sndbank-editor.exe, the bank editor's window, likewise
#   sndbank-mod.exe, which makes, applies and takes off mod packs, likewise
#   README.txt    the guide for Windows users (windows/README.txt), with
#                 CR LF line ends so that Notepad shows it as it should
#   README.md, docs/, LICENSE, THIRD-PARTY-NOTICES.md: the manual with the
#                 pages it links, and the licences
#   licenses/     the licence texts of the libraries it links
#   source/       sndbank's source, and the source packages of libsndfile,
#                 mpg123 and libsoxr it was linked with: what the LGPL asks
#                 of a static link, so that anyone can relink it. The
#                 BSD-licensed codecs ask only for their notices, in licenses/.
#
#   scripts/windows-zip.sh BUILD_DIR     (after scripts/windows-deps.sh and
#                                         the build in BUILD_DIR/tool)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: scripts/windows-zip.sh BUILD_DIR}")
exe=$build/sndbank.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/tool/CMakeCache.txt")
[[ -f $exe && -f $build/sndbank-editor.exe && -f $build/sndbank-mod.exe &&
   -n $version ]] || {
  echo "windows-zip: no $exe or no version in $build/tool: build it first" >&2
  exit 1
}
name=sndbank-$version-windows-x64
stage=$build/zip/$name
rm -rf "$build/zip"
mkdir -p "$stage/licenses" "$stage/source" "$stage/docs"

cp "$exe" "$stage/"
cp "$build/sndbank-editor.exe" "$build/sndbank-mod.exe" "$stage/"
sed 's/$/\r/' "$root/windows/README.txt" >"$stage/README.txt"
cp "$root/README.md" "$root/LICENSE" "$root/THIRD-PARTY-NOTICES.md" "$stage/"
cp "$root"/docs/*.md "$root"/docs/*.png "$stage/docs/"

# The licence texts, from the very sources the libraries were built from
# (BUILD_DIR/src/PACKAGE, which scripts/windows-deps.sh links to the
# source cache): each upstream licence under the name the notices give it,
# and Debian's copyright file of every package, which names every holder,
# file by file (Opus, for one, has files of holders that its COPYING does
# not name). Allegro's upstream tarball comes without Debian's files.
src=$build/src
licences=(
  "allegro4.4  docs/txt/license.txt  allegro-license.txt"
  "libsndfile  COPYING               libsndfile-COPYING"
  "libsndfile  src/GSM610/COPYRIGHT  libsndfile-GSM610-COPYRIGHT"
  "libsoxr     LICENCE               libsoxr-LICENCE"
  "libsoxr     COPYING.LGPL          libsoxr-COPYING.LGPL"
  "libogg      COPYING               libogg-COPYING"
  "libvorbis   COPYING               libvorbis-COPYING"
  "flac        COPYING.Xiph          flac-COPYING.Xiph"
  "opus        COPYING               opus-COPYING"
  "opusfile    COPYING               opusfile-COPYING"
  "mpg123      COPYING               mpg123-COPYING"
  "musl        COPYRIGHT             musl-COPYRIGHT"
  "libsdl2     LICENSE.txt           SDL2-LICENSE.txt"
  "imgui       LICENSE.txt           imgui-LICENSE.txt"
  "libzip      LICENSE               libzip-LICENSE"
  "zlib        LICENSE               zlib-LICENSE"
)
for licence in "${licences[@]}"; do
  read -r package file copy <<<"$licence"
  cp "$src/$package/source/$file" "$stage/licenses/$copy"
done
# Every pinned package is compiled into the exes: each needs its licence
# here, so a package added to third-party.lock without one stops the zip.
for package in $(awk '!/^#/ && NF { print $1 }' "$root/third-party.lock"); do
  [[ " ${licences[*]} " == *" $package "* ]] || {
    echo "windows-zip: no licence of $package for the zip: add it above" >&2
    exit 1
  }
  [[ ! -f $src/$package/source/debian/copyright ]] ||
    cp "$src/$package/source/debian/copyright" "$stage/licenses/$package-debian-copyright"
done
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-copyright"
# GCC's C++ and support libraries, which every exe links in.
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime-copyright"
# The DejaVu font inside the editor.
cp /usr/share/doc/fonts-dejavu-core/copyright "$stage/licenses/dejavu-fonts-copyright"

# sndbank's own files as the working tree has them, which the exe was
# built from; then the libraries' Debian source packages, as fetched.
(cd "$root" && git ls-files -z | tar --null -T - -czf "$stage/source/sndbank-$version.tar.gz" \
  --transform "s,^,sndbank-$version/,")
for package in libsndfile mpg123 libsoxr; do
  cp "$src/$package"/*.dsc "$src/$package"/*.tar.* "$stage/source/"
done

rm -f "$build/$name.zip"
(cd "$build/zip" && zip -qr9 "$build/$name.zip" "$name")
echo "$build/$name.zip"
