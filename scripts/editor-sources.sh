#!/usr/bin/env bash
# Fetches Dear ImGui's Debian source package, which the editor (sndbank-editor)
# is compiled with on Linux: Debian's libimgui-dev lacks the code of the SDL
# renderer backend. The Windows build takes the same package through
# scripts/windows-deps.sh.
#
#   scripts/editor-sources.sh [BUILD_DIR]    BUILD_DIR defaults to build
#
# The source lands in BUILD_DIR/imgui-source, once; its version is in
# BUILD_DIR/imgui-source/.version. The package is fetched with a source list,
# a package state and a cache of this script's own under BUILD_DIR/apt, as
# scripts/windows-deps.sh does: the system's apt configuration is not
# changed, and apt-get checks the package against Debian's signed index.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
target=$build/imgui-source
[[ -f $target/.version ]] && exit 0

# shellcheck source=scripts/debian-sources.sh
source "$root/scripts/debian-sources.sh"
apt_dir=$build/apt
mirror_source_lists

echo "Fetching Dear ImGui's source package into $target"
fetch=$build/imgui-fetch
rm -rf "$fetch" "$target"
mkdir -p "$fetch"
log=$build/imgui-fetch.log
if ! (private_apt update && cd "$fetch" && private_apt source imgui) >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
mv "$(compgen -G "$fetch/*/" | head -n1)" "$target"
sed -n 's/^Version: //p' "$fetch"/*.dsc >"$target/.version"
rm -rf "$fetch"
