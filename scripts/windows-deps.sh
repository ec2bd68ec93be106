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
#   ${XDG_CACHE_HOME:-~/.cache}/sndbank/windows-libs/KEY/src   their sources
#
# KEY is a digest of what goes into them: each library's Debian source
# version and options below, the MinGW-w64 compiler, CMake, the toolchain
# file and this script's build steps. Whatever changes, the key changes and
# a new folder is built; the next run with the same key reuses it. BUILD_DIR/deps
# and BUILD_DIR/src are links to the key's folders, where the build and the
# release zip find them.
#
# A stamp per library, deps/stamps/NAME, holds the source version it was
# built from, its options and how long it took, and is written only once the
# library is installed: an interrupted build starts again at the library
# that has none. Remove the key's folder to build it all again.
#
# The sources are Debian's source packages, fetched with a source list, a
# package state and a cache of this script's own (in the cache folder's
# apt/): the system's apt configuration is not changed. Packages are
# installed with the system's apt-get, as scripts/install-deps.sh does.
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
build ogg libogg with_cmake -DINSTALL_DOCS=OFF \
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
# ports/cmake; libout123, its sound output, is not needed. It holds one
# synthesis, x86-64's SSE one, which sndbank asks for on Linux too: with
# several, mpg123 takes AVX where the processor has it, whose sums round
# otherwise, and a bank would depend on the machine. The -U flags follow
# the build's own -D flags on each command line.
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
# (libSDL2main). Dear ImGui is compiled with the editor, from its source
# package: only its source is kept.
build sdl2 libsdl2 with_cmake -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
build imgui imgui source_only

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

# source_only SOURCE TREE: nothing to build; the source package is what is
# kept.
source_only() {
  :
}

# --- Debian's source packages -----------------------------------------------

# shellcheck source=scripts/debian-sources.sh
source "$root/scripts/debian-sources.sh"
apt_dir=$cache/apt

# Refreshes the source package index, which says which version of each
# library Debian has now; an index kept from an earlier run serves when
# the network does not.
prepare_apt() {
  mirror_source_lists
  if ! private_apt update >"$build/logs/apt-update.log" 2>&1; then
    compgen -G "$apt_dir/lists/*Sources*" >/dev/null || {
      cat "$build/logs/apt-update.log" >&2
      exit 1
    }
    echo "The source package index could not be updated; using the one from $(
      date -r "$apt_dir/lists" '+%Y-%m-%d')"
  fi
}

# source_version PACKAGE: the version of PACKAGE's source package that
# apt-get source fetches, as its .dsc names it.
source_version() {
  private_apt source --print-uris "$1" |
    awk -v prefix="$1_" 'index($2, prefix) == 1 && $2 ~ /\.dsc$/ {
      print substr($2, length(prefix) + 1, length($2) - length(prefix) - 4); exit }'
}

# check_dsc DSC FILE...: each FILE, beside DSC, is there and matches its
# SHA-256 in DSC.
check_dsc() {
  local dsc=$1 dir file sum
  dir=$(dirname "$dsc")
  shift
  for file in "$@"; do
    sum=$(awk -v name="$file" '/^Checksums-Sha256:/ { in_sums = 1; next }
      /^[^ ]/ { in_sums = 0 }
      in_sums && $3 == name { print $1 }' "$dsc")
    [[ -n $sum && -f $dir/$file ]] || { echo "$file was not downloaded" >&2; return 1; }
    echo "$sum  $dir/$file" | sha256sum --check - ||
      { echo "$file does not match $(basename "$dsc")" >&2; return 1; }
  done
}

# dsc_files DSC PATTERN: the files that DSC lists whose names match the awk
# regular expression PATTERN, one a line.
dsc_files() {
  awk -v pattern="$2" '/^Checksums-Sha256:/ { in_sums = 1; next }
    /^[^ ]/ { in_sums = 0 }
    in_sums && $3 ~ pattern { print $3 }' "$1"
}

# fetch PACKAGE: downloads Debian's source package PACKAGE into
# src/PACKAGE/ and unpacks it into src/PACKAGE/source, with its version in
# src/PACKAGE/version; once.
fetch() {
  local package=$1 dir=$src/$1 log=$build/logs/fetch-$1.log
  [[ -f $dir/version ]] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "$package: fetching its source package"
  (
    case $package in
      allegro4.4)
        # Only the .dsc and the upstream tarball are served for it (its
        # .debian.tar.xz is not), so apt-get reports a failed download; the
        # tarball is checked against the .dsc instead. Debian's patches are
        # not needed for Windows.
        (cd "$dir" && private_apt source --download-only "$package") || true
        dsc=$(compgen -G "$dir/*.dsc") || { echo "No .dsc for $package" >&2; exit 1; }
        tarball=$(dsc_files "$dsc" '\.orig\.tar\.')
        check_dsc "$dsc" "$tarball" || exit 1
        mkdir "$dir/source"
        tar -xf "$dir/$tarball" -C "$dir/source" --strip-components=1 || exit 1
        ;;
      mpg123)
        # The signature of its upstream tarball, which the .dsc lists, is
        # not served, so apt-get source fails before unpacking, and so would
        # dpkg-source -x. The tarballs are checked against the .dsc instead,
        # then unpacked with Debian's patches.
        (cd "$dir" && private_apt source --download-only "$package") || true
        dsc=$(compgen -G "$dir/*.dsc") || { echo "No .dsc for $package" >&2; exit 1; }
        mapfile -t tarballs < <(dsc_files "$dsc" '\.tar\.[a-z0-9]+$')
        check_dsc "$dsc" "${tarballs[@]}" || exit 1
        dpkg-source --no-check -x "$dsc" "$dir/source" || exit 1
        ;;
      *)
        (cd "$dir" && private_apt source "$package") || exit 1
        mv "$(compgen -G "$dir/*/" | head -n1)" "$dir/source" || exit 1
        ;;
    esac
  ) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  echo "${versions[$package]}" >"$dir/version"
}

# --- The key, and the build -------------------------------------------------

prepare_apt
declare -A versions
key_text=
for recipe in "${recipes[@]}"; do
  eval "set -- $recipe"
  package=${2%%/*}
  if [[ -z ${versions[$package]-} ]]; then
    versions[$package]=$(source_version "$package")
    [[ -n ${versions[$package]} ]] ||
      { echo "Debian has no source package $package" >&2; exit 1; }
  fi
  key_text+="$1 $package ${versions[$package]} ${*:3}"$'\n'
done
key_text+="$(x86_64-w64-mingw32-gcc --version | head -n1)"$'\n'
key_text+="$(x86_64-w64-mingw32-g++ --version | head -n1)"$'\n'
key_text+="$(cmake --version | head -n1)"$'\n'
key_text+="$(cat "$toolchain")"$'\n'
key_text+="$(declare -f with_cmake with_configure source_only)"$'\n'
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
keyed=$cache/windows-libs/$key
deps=$keyed/deps
src=$keyed/src
mkdir -p "$deps/stamps" "$src"
printf '%s' "$key_text" >"$keyed/recipe"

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

built_seconds=0 reused_seconds=0 reused=0
announced=
for recipe in "${recipes[@]}"; do
  eval "set -- $recipe"
  name=$1 package=${2%%/*} builder=$3
  source_dir=$src/$package/source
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
    printf '\n==> Building the Windows libraries into %s (about 4 minutes on 2 cores, once per machine)\n' "$keyed"
    announced=1
  fi
  fetch "$package"
  tree=$build/deps-build/$name log=$build/logs/$name.log
  echo "$name: building $package ${versions[$package]}"
  rm -rf "$tree" "$stamp"
  start=$SECONDS
  if ! "$builder" "$source_dir" "$tree" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "$name: build failed, see $log" >&2
    exit 1
  fi
  rm -rf "$tree"
  seconds=$((SECONDS - start))
  built_seconds=$((built_seconds + seconds))
  printf '%s\n%s\n%s seconds\n' "$first" "$options" "$seconds" >"$stamp"
done

rmdir "$build/deps-build" 2>/dev/null || true

# The build and the zip find the libraries and their sources here.
for link in deps src; do
  [[ -L $build/$link || ! -e $build/$link ]] || rm -rf "${build:?}/$link"
  ln -sfn "$keyed/$link" "$build/$link"
done

if [[ -z $announced ]]; then
  echo "Windows libraries: all ${reused} reused from $keyed," \
    "which took $(minutes "$reused_seconds") to build: that much saved"
elif [[ $reused -gt 0 ]]; then
  echo "Windows libraries: built in $(minutes "$built_seconds"), $reused" \
    "reused (saving $(minutes "$reused_seconds")), in $keyed"
else
  echo "Windows libraries: built in $(minutes "$built_seconds") into $keyed;" \
    "the next run reuses them"
fi
