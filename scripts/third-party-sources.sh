#!/usr/bin/env bash
# The third-party sources that the build compiles: Debian's source packages,
# each pinned by version and checksum in third-party.lock. Prints the folder
# of each package's unpacked source, one a line, fetching it first if this
# machine does not have it yet.
#
#   scripts/third-party-sources.sh PACKAGE...
#
# Each package is fetched once per machine into a cache that every clone
# shares, so that only the first build on a machine needs the network:
#
#   ${XDG_CACHE_HOME:-~/.cache}/sndbank/sources/PACKAGE_VERSION/
#       the .dsc and its tarballs, as Debian serves them
#   ${XDG_CACHE_HOME:-~/.cache}/sndbank/sources/PACKAGE_VERSION/source/
#       the source unpacked, with Debian's patches
#
# At every call, before anything is compiled, the .dsc is checked against
# the SHA-256 that third-party.lock pins and each tarball against the .dsc:
# a file that differs stops the build with a message that names the package.
# The packages are fetched with apt-get and a source list, package state and
# cache of this script's own (the cache's apt/), so the system's apt
# configuration is not changed; apt-get checks each file against Debian's
# signed index as well.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lock=$root/third-party.lock
cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/sndbank
sources=$cache/sources

fail() {
  echo "third-party-sources: $*" >&2
  exit 1
}

[[ $# -gt 0 ]] || fail "usage: scripts/third-party-sources.sh PACKAGE..."

# pinned PACKAGE: sets version and dsc_sum from third-party.lock.
pinned() {
  version= dsc_sum=
  read -r version dsc_sum < <(awk -v package="$1" \
    '$1 == package { print $2, $3; exit }' "$lock") || true
  [[ -n $version && -n $dsc_sum ]] || fail "$1 is not pinned in third-party.lock"
}

# needed_files PACKAGE DSC: the files of DSC that the source is unpacked
# from, one a line. Signatures are not needed: the .dsc is pinned, and
# mpg123's is not served. Nor is Allegro's .debian.tar.xz: its upstream
# tarball is used alone (Debian's patches concern Linux only).
needed_files() {
  local pattern='^[^ ]+$'
  [[ $1 == allegro4.4 ]] && pattern='\.orig\.tar\.[a-z0-9]+$'
  awk -v pattern="$pattern" '/^Checksums-Sha256:/ { in_sums = 1; next }
    /^[^ ]/ { in_sums = 0 }
    in_sums && $3 ~ pattern && $3 !~ /\.asc$/ { print $1, $3 }' "$2"
}

# check PACKAGE DIR: DIR's .dsc is the one that third-party.lock pins, and
# each file it is unpacked from is the one that the .dsc lists.
check() {
  local package=$1 dir=$2 dsc sum name actual
  dsc=$dir/${package}_${version#*:}.dsc
  [[ -f $dsc ]] || fail "$package: no $(basename "$dsc") was fetched"
  actual=$(sha256sum "$dsc" | cut -d' ' -f1)
  [[ $actual == "$dsc_sum" ]] ||
    fail "$package $version: $(basename "$dsc") has SHA-256 $actual, but third-party.lock pins $dsc_sum"
  while read -r sum name; do
    [[ -f $dir/$name ]] || fail "$package $version: $name was not fetched"
    actual=$(sha256sum "$dir/$name" | cut -d' ' -f1)
    [[ $actual == "$sum" ]] ||
      fail "$package $version: $name has SHA-256 $actual, but its .dsc lists $sum"
  done < <(needed_files "$package" "$dsc")
}

# The source package index, refreshed once, and only when a package must be
# fetched.
apt_ready=
prepare_apt() {
  [[ -z $apt_ready ]] || return 0
  # shellcheck source=scripts/debian-sources.sh
  source "$root/scripts/debian-sources.sh"
  apt_dir=$cache/apt
  mirror_source_lists
  private_apt update >"$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    fail "the source package index could not be fetched (is the network there?)"
  }
  apt_ready=1
}

# fetch PACKAGE DIR: downloads, checks and unpacks PACKAGE into DIR, which
# appears only once it is whole.
fetch() {
  local package=$1 dir=$2 partial=$2.partial dsc log name
  prepare_apt
  echo "$package $version: fetching Debian's source package into $dir" >&2
  rm -rf "$partial"
  mkdir -p "$partial"
  log=$partial/fetch.log
  # apt-get fails when a file that the .dsc lists is not served (Allegro's
  # .debian.tar.xz, mpg123's signature); check tells whether what is needed
  # came.
  (cd "$partial" && private_apt source --download-only "$package=$version") \
    >"$log" 2>&1 || true
  dsc=$partial/${package}_${version#*:}.dsc
  [[ -f $dsc ]] || { cat "$log" >&2; fail "$package $version could not be fetched"; }
  check "$package" "$partial"
  # The tarballs were just checked against the pinned .dsc.
  if [[ $package == allegro4.4 ]]; then
    name=$(needed_files "$package" "$dsc" | cut -d' ' -f2)
    mkdir "$partial/source"
    tar -xf "$partial/$name" -C "$partial/source" --strip-components=1 >>"$log" 2>&1
  else
    dpkg-source --no-check -x "$dsc" "$partial/source" >>"$log" 2>&1
  fi || { cat "$log" >&2; fail "$package $version could not be unpacked"; }
  rm -f "$log"
  mv "$partial" "$dir"
}

mkdir -p "$sources"
for package in "$@"; do
  pinned "$package"
  dir=$sources/${package}_${version#*:}
  if [[ ! -d $dir/source ]]; then
    # One fetch at a time per machine: clones share the cache.
    exec 8>"$sources/.lock"
    flock 8
    [[ -d $dir/source ]] || fetch "$package" "$dir"
    exec 8>&-
  fi
  check "$package" "$dir"
  echo "$dir/source"
done
