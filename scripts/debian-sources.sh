# Sourced by the scripts that fetch Debian's source packages: apt-get with
# deb-src entries that mirror the system's deb entries, and a source list,
# package state and cache of its own in $apt_dir, so that the system's apt
# configuration is not changed and apt-get still checks each package against
# Debian's signed index. Set apt_dir before calling either function.

private_apt() {
  apt-get -qq -o APT::Sandbox::User=root \
    -o Dir::Etc::sourcelist="$apt_dir/sources.list" \
    -o Dir::Etc::sourceparts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" \
    -o Dir::State::status="$apt_dir/status" \
    -o Dir::Cache="$apt_dir/cache" "$@"
}

# Writes $apt_dir's source lists from the system's: deb822 files, as Debian
# 12 installs them, and one-line lists, as older installs and mirrors keep
# them.
mirror_source_lists() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
    "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  : >"$apt_dir/status"
  rm -f "$apt_dir"/sources.list.d/*
  local list
  for list in $(compgen -G '/etc/apt/sources.list.d/*.sources' || true); do
    sed 's/^Types:.*/Types: deb-src/' "$list" >"$apt_dir/sources.list.d/$(basename "$list")"
  done
  for list in /etc/apt/sources.list $(compgen -G '/etc/apt/sources.list.d/*.list' || true); do
    [[ -f $list ]] || continue
    sed -n 's/^deb /deb-src /p' "$list" >>"$apt_dir/sources.list"
  done
}
