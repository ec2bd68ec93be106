#!/usr/bin/env bash
# Packs the Windows build into the release zip
# BUILD_DIR/sndbank-VERSION-windows-x64.zip:
#
#   sndbank.exe, allegro.cfg-free: it needs only Windows' own DLLs
#   sndbank-editor.exe, the bank editor's window, likewise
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
[[ -f $exe && -f $build/sndbank-editor.exe && -n $version ]] || {
  echo "windows-zip: no $exe or no version in $build/tool: build it first" >&2
  exit 1
}
name=sndbank-$version-windows-x64
stage=$build/zip/$name
rm -rf "$build/zip"
mkdir -p "$stage/licenses" "$stage/source" "$stage/docs"

cp "$exe" "$stage/"
cp "$build/sndbank-editor.exe" "$stage/"
sed 's/$/\r/' "$root/windows/README.txt" >"$stage/README.txt"
cp "$root/README.md" "$root/LICENSE" "$root/THIRD-PARTY-NOTICES.md" "$stage/"
cp "$root"/docs/*.md "$root"/docs/*.png "$stage/docs/"

# The licence texts, from the very sources the libraries were built from.
src=$build/src
cp "$src/allegro4.4/source/docs/txt/license.txt" "$stage/licenses/allegro-license.txt"
cp "$src/libsndfile/source/COPYING" "$stage/licenses/libsndfile-COPYING"
cp "$src/libsndfile/source/src/GSM610/COPYRIGHT" "$stage/licenses/libsndfile-GSM610-COPYRIGHT"
cp "$src/libsoxr/source/LICENCE" "$stage/licenses/libsoxr-LICENCE"
cp "$src/libsoxr/source/COPYING.LGPL" "$stage/licenses/libsoxr-COPYING.LGPL"
cp "$src/libogg/source/COPYING" "$stage/licenses/libogg-COPYING"
cp "$src/libvorbis/source/COPYING" "$stage/licenses/libvorbis-COPYING"
cp "$src/flac/source/COPYING.Xiph" "$stage/licenses/flac-COPYING.Xiph"
cp "$src/opus/source/COPYING" "$stage/licenses/opus-COPYING"
cp "$src/opusfile/source/COPYING" "$stage/licenses/opusfile-COPYING"
cp "$root/third_party/musl-math/COPYRIGHT" "$stage/licenses/musl-COPYRIGHT"
cp "$src/mpg123/source/COPYING" "$stage/licenses/mpg123-COPYING"
# Debian's copyright files of these libraries name every holder, file by
# file: Opus has files of holders that its COPYING does not name.
for package in libogg libvorbis flac opus opusfile mpg123; do
  cp "$src/$package/source/debian/copyright" "$stage/licenses/$package-debian-copyright"
done
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-copyright"
# The editor's: SDL2, Dear ImGui, and the DejaVu font inside it.
cp "$src/libsdl2/source/LICENSE.txt" "$stage/licenses/SDL2-LICENSE.txt"
cp "$src/imgui/source/LICENSE.txt" "$stage/licenses/imgui-LICENSE.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$stage/licenses/dejavu-fonts-copyright"

# sndbank's own files as the working tree has them, which the exe was
# built from; then the libraries' Debian source packages, as fetched.
(cd "$root" && git ls-files -z | tar --null -T - -czf "$stage/source/sndbank-$version.tar.gz" \
  --transform "s,^,sndbank-$version/,")
for package in libsndfile mpg123 libsoxr; do
  find "$src/$package" -maxdepth 1 -type f \
    \( -name '*.dsc' -o -name '*.tar.*' \) -exec cp {} "$stage/source/" \;
done

rm -f "$build/$name.zip"
(cd "$build/zip" && zip -qr9 "$build/$name.zip" "$name")
echo "$build/$name.zip"
