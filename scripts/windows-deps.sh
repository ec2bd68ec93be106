#!/usr/bin/env bash
# Prepares the Windows build: installs the Debian packages that the cross
# build and its tests under Wine need, only those that are missing, then
# cross-builds the libraries that sndbank.exe links (Allegro 4.4, libsndfile,
# libsoxr) as static libraries for x86_64-w64-mingw32.
#
#   scripts/windows-deps.sh [BUILD_DIR]     BUILD_DIR defaults to build-windows
#
# The libraries are installed into BUILD_DIR/deps. A stamp per library,
# BUILD_DIR/deps/stamps/NAME, holds the Debian source version that was built;
# a library with a stamp is skipped, so remove its stamp (or BUILD_DIR/deps)
# to build it again.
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
    if [[ $package == allegro4.4 ]]; then
      # Only the .dsc and the upstream tarball are served for it (its
      # .debian.tar.xz is not), so apt-get reports a failed download; the
      # tarball is checked against the .dsc instead. Debian's patches are not
      # needed for Windows.
      (cd "$dir" && private_apt source --download-only "$package") || true
      local dsc tarball sum
      dsc=$(compgen -G "$dir/*.dsc") || { echo "No .dsc for $package" >&2; exit 1; }
      read -r sum tarball < <(awk '/^Checksums-Sha256:/ { in_sums = 1; next }
        /^[^ ]/ { in_sums = 0 }
        in_sums && $3 ~ /\.orig\.tar\./ { print $1, $3 }' "$dsc")
      [[ -f $dir/$tarball ]] || { echo "$package: $tarball was not downloaded" >&2; exit 1; }
      echo "$sum  $dir/$tarball" | sha256sum --check - ||
        { echo "$package: $tarball does not match its .dsc" >&2; exit 1; }
      mkdir "$dir/source"
      tar -xf "$dir/$tarball" -C "$dir/source" --strip-components=1 || exit 1
    else
      (cd "$dir" && private_apt source "$package") || exit 1
      mv "$(compgen -G "$dir/*/" | head -n1)" "$dir/source" || exit 1
    fi
  ) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  sed -n 's/^Version: //p' "$dir"/*.dsc >"$dir/version"
}

# build NAME PACKAGE CMAKE_OPTION...: builds and installs one library into
# BUILD_DIR/deps unless its stamp is there.
build() {
  local name=$1 package=$2
  shift 2
  local stamp=$deps/stamps/$name
  if [[ -f $stamp ]]; then
    echo "$name: $(cat "$stamp"), already built"
    return
  fi
  fetch "$package"
  local version
  version=$(cat "$build/src/$package/version")
  local tree=$build/deps-build/$name log=$build/logs/$name.log
  echo "$name: building $package $version"
  rm -rf "$tree"
  if ! {
    cmake -S "$build/src/$package/source" -B "$tree" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$deps" \
      -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF \
      "$@" &&
      cmake --build "$tree" -j "$jobs" &&
      cmake --install "$tree"
  } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "$name: build failed, see $log" >&2
    exit 1
  fi
  echo "$package $version" >"$stamp"
}

build allegro allegro4.4 \
  -DSHARED=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off -DWANT_TESTS=off \
  -DWANT_DOCS=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off -DWANT_LOGG=off \
  -DWANT_JPGALLEG=off
build sndfile libsndfile \
  -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF
build soxr libsoxr \
  -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_EXAMPLES=OFF
echo "Windows libraries in $deps"
