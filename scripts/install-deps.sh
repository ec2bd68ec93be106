#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the
# benchmark need, and only those that are missing. Each line names a file
# (a pattern may match it) or command that tells whether a package is there,
# then the package.
#
#   scripts/install-deps.sh          what the build, tests, demo and bench need
#                                    (the editor's too: SDL2, its font, and
#                                    Xvfb, xdotool and PulseAudio for its test)
#   scripts/install-deps.sh fuzz     that, and clang with its fuzzer runtime
#   scripts/install-deps.sh windows  that, and the Windows cross build's tools:
#                                    MinGW-w64, what builds Debian's source
#                                    packages, Wine, Xvfb, xdotool and zip
set -euo pipefail

needs=(
  "g++                                  g++"
  "cmake                                cmake"
  "ninja                                ninja-build"
  "pkg-config                           pkg-config"
  "/usr/include/allegro.h               liballegro4-dev"
  "/usr/include/sndfile.h               libsndfile1-dev"
  "/usr/include/soxr.h                  libsoxr-dev"
  "/usr/include/*/mpg123.h              libmpg123-dev"
  "/usr/include/vorbis/vorbisfile.h     libvorbis-dev"
  "/usr/include/opus/opusfile.h         libopusfile-dev"
  "/usr/include/FLAC/stream_decoder.h   libflac-dev"
  "/usr/include/ogg/ogg.h               libogg-dev"
  "/usr/include/zip.h                   libzip-dev"
  "/usr/include/gtest/gtest.h           libgtest-dev"
  "/usr/include/benchmark/benchmark.h   libbenchmark-dev"
  "sox                                  sox"
  "soxi                                 sox"
  "espeak-ng                            espeak-ng"
  "flac                                 flac"
  "oggenc                               vorbis-tools"
  "opusenc                              opus-tools"
  "lame                                 lame"
  "/usr/lib/*/sox/libsox_fmt_mp3.so     libsox-fmt-mp3"
  "python3                              python3"
  "setpriv                              util-linux"
  "/usr/bin/time                        time"
  "split                                coreutils"
  "dpkg-shlibdeps                       dpkg-dev"
  "file                                 file"
  "man                                  man-db"
  "groff                                groff-base"
  "setfacl                              acl"
  "/usr/sbin/mkfs.vfat                  dosfstools"
  "fusefat                              fusefat"
  "/usr/include/SDL2/SDL.h              libsdl2-dev"
  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf  fonts-dejavu-core"
  "dpkg-source                          dpkg-dev"
  "Xvfb                                 xvfb"
  "xdotool                              xdotool"
  "/usr/lib/python3/dist-packages/Xlib  python3-xlib"
  "pulseaudio                           pulseaudio"
)
if [[ ${1-} == windows ]]; then
  needs+=(
    "x86_64-w64-mingw32-g++   g++-mingw-w64-x86-64"
    "make                     make"
    "dpkg-source              dpkg-dev"
    "xz                       xz-utils"
    "wine                     wine"
    "/usr/lib/wine/wine64     wine64"
    "Xvfb                     xvfb"
    "xdotool                  xdotool"
    "zip                      zip"
    "flock                    util-linux"
    "timeout                  coreutils"
    "localedef                locales"
    "/usr/lib/python3/dist-packages/Xlib  python3-xlib"
  )
fi
if [[ ${1-} == fuzz ]]; then
  needs+=(
    "clang++-14                                                     clang-14"
    "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a  libclang-rt-14-dev"
  )
fi

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# Wine takes a program's code page from the locale, and names files in its
# character set: the Windows checks run under a Western European and a
# Japanese locale, which a fresh machine does not have.
make_locales() {
  [[ ${1-} == windows ]] || return 0
  local locale
  for locale in en_US ja_JP; do
    locale -a | grep -qx "$locale.utf8" ||
      "${sudo[@]}" localedef -i "$locale" -c -f UTF-8 "$locale.UTF-8"
  done
}

missing=()
for need in "${needs[@]}"; do
  read -r probe package <<<"$need"
  if [[ $probe == /* ]]; then
    compgen -G "$probe" >/dev/null && continue
  else
    command -v "$probe" >/dev/null 2>&1 && continue
  fi
  [[ " ${missing[*]-} " == *" $package "* ]] || missing+=("$package")
done

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another install may be running (a second clone's build): wait for it.
  lock=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${lock[@]}" update -qq
  "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
make_locales "${1-}"
