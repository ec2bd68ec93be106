#!/usr/bin/env bash
# Prepares the Windows build: installs the Debian packages that the cross
# build and its tests under Wine need, only those that are missing, then
# cross-builds the libraries that sndbank.exe links as static libraries for
# x86_64-w64-mingw32: Allegro 4.4, libsndfile with its codecs (libogg,
# libvorbis, FLAC, Opus), libopusfile, mpg123 (libmpg123 only) and libsoxr;
# and for the editor, SDL2 and the source of Dear ImGui.
#
#   scripts/windows-deps.sh [BUILD_DIR]     BUILD_DIR defaults to build-windows
#
# The libraries are built once per machine, into a cache folder outside the
# clone that every clone shares:
#
#   ${XDG_CACHE_HOME:-~/.cache}/sndbank/windows-libs/KEY/deps  the libraries
#
# KEY is a digest of what goes into them: each library's Debian source
# version (third-party.lock) and options below, the MinGW-w64 compiler,
# CMake, the toolchain file and this script's build steps. Whatever changes,
# the key changes and a new folder is built; the next run with the same key
# reuses it. BUILD_DIR/deps links to the key's folder, where the build finds
# the libraries, and BUILD_DIR/src/PACKAGE to each package's source, where
# the release zip finds their licences and sources.
#
# A stamp per library, deps/stamps/NAME, holds the source version it was
# built from, its options and how long it took, and is written only once the
# library is installed: an interrupted build starts again at the library
# that has none. Remove the key's folder to build it all again.
#
# The sources are Debian's source packages pinned in third-party.lock, which
# scripts/third-party-sources.sh fetches once per machine and checks at every
# run. Only what the programs use is built: no library's programs, tests,
# examples or documentation, and SDL2 without the subsystems that the editor
# does not call. Packages are installed with the system's apt-get, as
# scripts/install-deps.sh does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${JOBS:-$(nproc)}
cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/sndbank

mkdir -p "$cache/windows-libs" "$build/logs"
# One build at a time per machine: two clones building the same key would
# write into the same folder.
exec 9>"$cache/windows-libs/.lock"
if ! flock -n 9; then
  echo "Waiting for another build of the Windows libraries on this machine"
  flock 9
fi

"$root/scripts/install-deps.sh" windows

# The libraries, each after what it needs: build NAME PACKAGE[/DIR]
# with_cmake|with_configure OPTION... records one, built further down from
# the source package PACKAGE (from DIR inside it, if given).
recipes=()
build() {
  recipes+=("$(printf '%q ' "$@")")
}

build allegro allegro4.4 with_cmake \
  -DSHARED=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off -DWANT_TESTS=off \
  -DWANT_DOCS=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off -DWANT_LOGG=off \
  -DWANT_JPGALLEG=off

# libsndfile's codecs, each after what it needs. FLAC's CMake and Opus's
# configure turn on _FORTIFY_SOURCE (FLAC the stack protector too) for
# MinGW-w64, whose objects would then need libssp: both are turned off.
# Opus 1.3.1's CMake build lacks a file it includes, so its configure is used.
#
# Each decoder is compiled with the optimisation flags that Debian's package
# of it has on Linux (its configure's own, then Debian's -O2), not CMake's
# -O3: -ffast-math lets the compiler reorder float sums, so a decoder built
# otherwise can give a sound that differs from Linux's in a byte. Debian's
# hardening flags change no result, and would need libssp here. Opus and
# libopusfile are built by their configure, whose -O2 is Debian's too.
build ogg libogg with_cmake -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -ffast-math -fsigned-char"
build vorbis libvorbis with_cmake \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -ffast-math -fsigned-char -D_REENTRANT"
build flac flac with_cmake \
  -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
  -DWITH_FORTIFY_SOURCE=OFF -DWITH_STACK_PROTECTOR=OFF \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -funroll-loops -DNDEBUG"
build opus opus with_configure \
  --disable-doc --disable-extra-programs CPPFLAGS=-D_FORTIFY_SOURCE=0

# Ogg Opus files are read with libopusfile itself (Ogg Vorbis with
# libvorbisfile, which libvorbis builds). Its HTTP streaming would need
# OpenSSL, and is not needed.
build opusfile opusfile with_configure \
  --disable-http --disable-doc --disable-examples CPPFLAGS=-D_FORTIFY_SOURCE=0

# sndbank decodes MP3 with mpg123 itself: libsndfile's MPEG support would
# link lame too (see THIRD-PARTY-NOTICES.md). mpg123's CMake build is in
# ports/cmake; libout123, its sound output, is not needed, and its programs
# are built only on Unix. It holds one synthesis, x86-64's SSE one, which
# sndbank asks for on Linux too: with several, mpg123 takes AVX where the
# processor has it, whose sums round otherwise, and a bank would depend on
# the machine. The -U flags follow the build's own -D flags on each command
# line.
build mpg123 mpg123/ports/cmake with_cmake -DBUILD_LIBOUT123=OFF \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -fomit-frame-pointer -funroll-all-loops -finline-functions -ffast-math -UOPT_MULTI -UOPT_AVX -UOPT_GENERIC -UOPT_GENERIC_DITHER"

# libsndfile leaves out, quietly, the codecs that it does not find: each is
# required here. Without FLAC__NO_DLL, FLAC's headers declare it a DLL's.
build sndfile libsndfile with_cmake \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF \
  -DCMAKE_REQUIRE_FIND_PACKAGE_Ogg=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Vorbis=ON \
  -DCMAKE_REQUIRE_FIND_PACKAGE_FLAC=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Opus=ON \
  -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF
build soxr libsoxr with_cmake \
  -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_EXAMPLES=OFF \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"

# The editor's window and sound: SDL2, static, with its WinMain
# (libSDL2main). The editor draws with SDL's software renderer and takes no
# input but the keyboard and the mouse: no joystick, haptic, sensor or power
# subsystem, no OpenGL, Vulkan or Direct3D. Dear ImGui is compiled with the
# editor, from its source package.
build sdl2 libsdl2 with_cmake -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
  -DSDL_POWER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
  -DSDL_RENDER_D3D=OFF -DSDL_CCACHE=OFF

# --- How each library is built ----------------------------------------------

# with_cmake SOURCE TREE OPTION...: configures SOURCE in TREE, builds it and
# installs it into the key's deps folder.
with_cmake() {
  local source=$1 tree=$2
  shift 2
  cmake -S "$source" -B "$tree" \
    -DCMAKE_TOOLCHAIN_FILE="$deps_toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    "$@" &&
    cmake --build "$tree" -j "$jobs" &&
    cmake --install "$tree"
}

# with_configure SOURCE TREE OPTION...: the same with SOURCE's configure
# script, which its release tarball ships.
with_configure() {
  local source=$1 tree=$2
  shift 2
  mkdir -p "$tree" &&
    (cd "$tree" &&
      "$source/configure" --host=x86_64-w64-mingw32 --prefix="$deps" \
        --enable-static --disable-shared "$@" &&
      make -j "$jobs" &&
      make install)
}

# --- Debian's source packages -----------------------------------------------

# pinned_version PACKAGE: PACKAGE's version in third-party.lock.
pinned_version() {
  awk -v package="$1" '$1 == package { print $2; exit }' "$root/third-party.lock"
}

# --- The key, and the build -------------------------------------------------

declare -A versions
key_text=
for recipe in "${recipes[@]}"; do
  eval "set -- $recipe"
  package=${2%%/*}
  if [[ -z ${versions[$package]-} ]]; then
    versions[$package]=$(pinned_version "$package")
    [[ -n ${versions[$package]} ]] ||
      { echo "$package is not pinned in third-party.lock" >&2; exit 1; }
  fi
  key_text+="$1 $package ${versions[$package]} ${*:3}"$'\n'
done
key_text+="$(x86_64-w64-mingw32-gcc --version | head -n1)"$'\n'
key_text+="$(x86_64-w64-mingw32-g++ --version | head -n1)"$'\n'
key_text+="$(cmake --version | head -n1)"$'\n'
key_text+="$(cat "$toolchain")"$'\n'
key_text+="$(declare -f with_cmake with_configure)"$'\n'
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
keyed=$cache/windows-libs/$key
deps=$keyed/deps
mkdir -p "$deps/stamps"
printf '%s' "$key_text" >"$keyed/recipe"

# Every pinned source, fetched where this machine lacks it and checked
# against third-party.lock, linked as BUILD_DIR/src/PACKAGE.
mapfile -t packages < <(awk '!/^#/ && NF { print $1 }' "$root/third-party.lock")
mapfile -t folders < <("$root/scripts/third-party-sources.sh" "${packages[@]}")
[[ ${#folders[@]} -eq ${#packages[@]} ]] || exit 1
# Older runs linked BUILD_DIR/src to a folder of the key's own.
if [[ -L $build/src ]]; then rm -f "$build/src"; fi
mkdir -p "$build/src"
for index in "${!packages[@]}"; do
  ln -sfn "$(dirname "${folders[$index]}")" "$build/src/${packages[$index]}"
done

# The codecs find one another, and libsndfile finds them, in the deps
# folder. The toolchain file lets CMake look only in the MinGW-w64 tree, so
# the libraries are built with one that adds the folder to it; pkg-config
# reads only the folder's .pc files (the host's are for Linux).
deps_toolchain=$build/deps-toolchain.cmake
cat >"$deps_toolchain" <<END
include("$toolchain")
list(APPEND CMAKE_FIND_ROOT_PATH "$deps")
END
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=

# minutes SECONDS: "4 min 51 s".
minutes() {
  echo "$(($1 / 60)) min $(($1 % 60)) s"
}

# cpu_seconds: the processor time, user and system, of this script's
# finished children so far, in whole seconds: on a busy machine, the part
# of the time that is the build's own.
cpu_seconds() {
  local -a stat
  read -ra stat <"/proc/$$/stat"
  echo $(((stat[15] + stat[16]) / $(getconf CLK_TCK)))
}

built_seconds=0 reused_seconds=0 reused=0
cpu_start=$(cpu_seconds)
announced=
for recipe in "${recipes[@]}"; do
  eval "set -- $recipe"
  name=$1 package=${2%%/*} builder=$3
  source_dir=$build/src/$package/source
  [[ $2 == */* ]] && source_dir+=/${2#*/}
  shift 3
  stamp=$deps/stamps/$name
  first="$package ${versions[$package]}" options="$builder${*:+ $*}"
  if [[ -f $stamp && $(sed -n 1p "$stamp") == "$first" &&
        $(sed -n 2p "$stamp") == "$options" ]]; then
    reused=$((reused + 1))
    seconds=$(sed -n '3s/ seconds$//p' "$stamp")
    reused_seconds=$((reused_seconds + ${seconds:-0}))
    continue
  fi
  if [[ -z $announced ]]; then
    printf '\n==> Building the Windows libraries into %s (once per machine)\n' "$keyed"
    announced=1
  fi
  tree=$build/deps-build/$name log=$build/logs/$name.log
  echo "$name: building $package ${versions[$package]}"
  rm -rf "$tree" "$stamp"
  start=$SECONDS cpu=$(cpu_seconds)
  if ! "$builder" "$source_dir" "$tree" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "$name: build failed, see $log" >&2
    exit 1
  fi
  rm -rf "$tree"
  seconds=$((SECONDS - start))
  built_seconds=$((built_seconds + seconds))
  printf '%s\n%s\n%s seconds\n%s seconds of CPU\n' "$first" "$options" "$seconds" \
    "$(($(cpu_seconds) - cpu))" >"$stamp"
done

rmdir "$build/deps-build" 2>/dev/null || true

# The build finds the libraries here.
[[ -L $build/deps || ! -e $build/deps ]] || rm -rf "${build:?}/deps"
ln -sfn "$deps" "$build/deps"

if [[ -z $announced ]]; then
  echo "Windows libraries: all ${reused} reused from $keyed," \
    "which took $(minutes "$reused_seconds") to build: that much saved"
else
  cpu="$(minutes $(($(cpu_seconds) - cpu_start))) of CPU"
  if [[ $reused -gt 0 ]]; then
    echo "Windows libraries: built in $(minutes "$built_seconds") ($cpu), $reused" \
      "reused (saving $(minutes "$reused_seconds")), in $keyed"
  else
    echo "Windows libraries: built in $(minutes "$built_seconds") ($cpu) into $keyed;" \
      "the next run reuses them"
  fi
fi
