#!/usr/bin/env bash
# Prepares the Windows build: installs the Debian packages that the cross
# build and its tests under Wine need, only those that are missing, then
# cross-builds the libraries that sndbank.exe links as static libraries for
# x86_64-w64-mingw32: Allegro 4.4, libsndfile with its codecs (libogg,
# libvorbis, FLAC, Opus), mpg123 (libmpg123 only) and libsoxr; and for the
# editor, SDL2 and the source of Dear ImGui.
#
#   scripts/windows-deps.sh [BUILD_DIR]     BUILD_DIR defaults to build-windows
#
# The libraries are installed into BUILD_DIR/deps. A stamp per library,
# BUILD_DIR/deps/stamps/NAME, holds the Debian source version that was built
# and the options it was built with; a library whose stamp names the options
# below is skipped, so remove its stamp (or BUILD_DIR/deps) to build it again.
# A stamp with other options, such as that of a libsndfile built before it
# had codecs, builds the library again.
#
# The sources are Debian's source packages, fetched with a source list, a
# package state and a cache of this script's own under BUILD_DIR/apt: the
# system's apt configuration is not changed. Packages are installed with the
# system's apt-get, as scripts/install-deps.sh does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
deps=$build/deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

mkdir -p "$deps/stamps" "$build/src" "$build/logs"
exec 9>"$build/.windows-deps.lock"
flock 9

"$root/scripts/install-deps.sh" windows

# apt-get with deb-src entries that mirror the system's deb entries, and a
# state and cache of its own.
private_apt() {
  local dir=$build/apt
  apt-get -qq -o APT::Sandbox::User=root \
    -o Dir::Etc::sourcelist="$dir/sources.list" \
    -o Dir::Etc::sourceparts="$dir/sources.list.d" \
    -o Dir::State::Lists="$dir/lists" \
    -o Dir::State::status="$dir/status" \
    -o Dir::Cache="$dir/cache" "$@"
}

apt_ready=
prepare_apt() {
  [[ -n $apt_ready ]] && return
  local dir=$build/apt
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  : >"$dir/sources.list"
  : >"$dir/status"
  local list
  # deb822 files, as Debian 12 installs them, and one-line lists, as older
  # installs and mirrors keep them.
  for list in $(compgen -G '/etc/apt/sources.list.d/*.sources' || true); do
    sed 's/^Types:.*/Types: deb-src/' "$list" >"$dir/sources.list.d/$(basename "$list")"
  done
  for list in /etc/apt/sources.list $(compgen -G '/etc/apt/sources.list.d/*.list' || true); do
    [[ -f $list ]] || continue
    sed -n 's/^deb /deb-src /p' "$list" >>"$dir/sources.list"
  done
  echo "Fetching the source package index into $dir"
  private_apt update
  apt_ready=1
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
# BUILD_DIR/src/PACKAGE/ and unpacks it into BUILD_DIR/src/PACKAGE/source,
# with its version in BUILD_DIR/src/PACKAGE/version; once.
fetch() {
  local package=$1 dir=$build/src/$1 log=$build/logs/fetch-$1.log
  [[ -f $dir/version ]] && return
  prepare_apt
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
  sed -n 's/^Version: //p' "$dir"/*.dsc >"$dir/version"
}

# The codecs find one another, and libsndfile finds them, in BUILD_DIR/deps.
# The toolchain file lets CMake look only in the MinGW-w64 tree, so the
# libraries are built with one that adds the prefix to it; pkg-config reads
# only the prefix's .pc files (the host's are for Linux).
deps_toolchain=$build/deps-toolchain.cmake
cat >"$deps_toolchain" <<END
include("$toolchain")
list(APPEND CMAKE_FIND_ROOT_PATH "$deps")
END
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=

# with_cmake SOURCE TREE OPTION...: configures SOURCE in TREE, builds it and
# installs it into BUILD_DIR/deps.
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

# build NAME PACKAGE[/DIR] with_cmake|with_configure OPTION...: builds and
# installs one library into BUILD_DIR/deps from its source package (from DIR
# inside it, if given), unless its stamp says that it was built with these
# options.
build() {
  local name=$1 package=${2%%/*} builder=$3
  local source=$build/src/$package/source
  [[ $2 == */* ]] && source+=/${2#*/}
  shift 3
  local stamp=$deps/stamps/$name options="$builder${*:+ $*}"
  if [[ -f $stamp && $(sed -n 2p "$stamp") == "$options" ]]; then
    echo "$name: $(head -n1 "$stamp"), already built"
    return
  fi
  fetch "$package"
  local version
  version=$(cat "$build/src/$package/version")
  local tree=$build/deps-build/$name log=$build/logs/$name.log
  echo "$name: building $package $version"
  rm -rf "$tree" "$stamp"
  if ! "$builder" "$source" "$tree" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "$name: build failed, see $log" >&2
    exit 1
  fi
  printf '%s\n%s\n' "$package $version" "$options" >"$stamp"
}

build allegro allegro4.4 with_cmake \
  -DSHARED=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off -DWANT_TESTS=off \
  -DWANT_DOCS=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off -DWANT_LOGG=off \
  -DWANT_JPGALLEG=off

# libsndfile's codecs, each after what it needs. FLAC's CMake and Opus's
# configure turn on _FORTIFY_SOURCE (FLAC the stack protector too) for
# MinGW-w64, whose objects would then need libssp: both are turned off.
# Opus 1.3.1's CMake build lacks a file it includes, so its configure is used.
build ogg libogg with_cmake -DINSTALL_DOCS=OFF
build vorbis libvorbis with_cmake
build flac flac with_cmake \
  -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
  -DWITH_FORTIFY_SOURCE=OFF -DWITH_STACK_PROTECTOR=OFF
build opus opus with_configure \
  --disable-doc --disable-extra-programs CPPFLAGS=-D_FORTIFY_SOURCE=0

# sndbank decodes MP3 with mpg123 itself: libsndfile's MPEG support would
# link lame too (see THIRD-PARTY-NOTICES.md). mpg123's CMake build is in
# ports/cmake; libout123, its sound output, is not needed.
build mpg123 mpg123/ports/cmake with_cmake -DBUILD_LIBOUT123=OFF

# libsndfile leaves out, quietly, the codecs that it does not find: each is
# required here. Without FLAC__NO_DLL, FLAC's headers declare it a DLL's.
build sndfile libsndfile with_cmake \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF \
  -DCMAKE_REQUIRE_FIND_PACKAGE_Ogg=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Vorbis=ON \
  -DCMAKE_REQUIRE_FIND_PACKAGE_FLAC=ON -DCMAKE_REQUIRE_FIND_PACKAGE_Opus=ON \
  -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF
build soxr libsoxr with_cmake \
  -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_EXAMPLES=OFF

# The editor's window and sound: SDL2, static, with its WinMain
# (libSDL2main). Dear ImGui is compiled with the editor, from its source
# package: only that is fetched here.
build sdl2 libsdl2 with_cmake -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
fetch imgui
echo "Windows libraries in $deps"
