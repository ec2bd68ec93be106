#!/usr/bin/env bash
# Runs a Windows program (sndbank.exe, or any other) under Wine for tests.
#
#   scripts/wine-run.sh [OPTION...] DIR EXE [ARG...]
#   scripts/wine-run.sh --stop
#
# EXE runs with DIR as its working directory; its standard input, output and
# error are the script's, and its exit status is the script's. EXE is a path
# (relative ones are taken from the caller's directory).
#
#   (default)      headless: no X display. Allegro's DirectX system cannot
#                  start, so a program that falls back to SYSTEM_NONE prints
#                  each allegro_message on standard output.
#   --x11          under Xvfb: each allegro_message is a message box, which a
#                  watcher closes (Return, sent only to the visible windows
#                  whose _NET_WM_PID is the run's process); Wine's trace of the
#                  boxes is kept apart from the program's standard error,
#                  which is written out when the program has ended.
#   --console      (with --x11) in a console window of its own, as a
#                  double-click starts a console program: its standard
#                  handles are that console's, not the script's.
#   --no-click     (with --x11) leaves every window open, for a caller that
#                  closes them itself.
#   --boxes FILE   one line per message box, in order: its caption, a tab,
#                  then its text, both as Wine's trace writes them (see
#                  below). Headless runs have no boxes: FILE is left empty.
#   --trace FILE   the trace lines the boxes are read from (empty headless).
#   --timeout SEC  ends a run still going after SEC seconds (120): status 124.
#   --sound SOCKET (with --x11) with a sound device: the PulseAudio server at
#                  the Unix socket SOCKET, through a prefix of its own whose
#                  audio driver is pulse.
#   --stop         ends the Wine servers and the Xvfb this script started.
#
# A SIGINT to the script reaches the program as a CTRL_C_EVENT (Wine turns
# SIGINT into one). A shell script without job control starts its background
# commands with SIGINT ignored; start the runner with
# env --default-signal=INT ... & there to be able to interrupt it.
#
# A trace line of a message box is
#   0024:trace:msgbox:MSGBOX_OnInit L"first message\n"
# (thread id in hex, then the text), and the box's caption is the last line
#   0024:trace:win:set_window_text L"hello"
# of the same thread before it. Both strings are Wine's debugstr_w: \n, \r,
# \t, \" and \\ escaped, any other character below 32 or above 126 written as
# a backslash and 4 hex digits, and the string cut after about 290 characters,
# with ... after the closing quote. --boxes writes what is between the quotes,
# and the ... of a cut string after it.
#
# The first run of each kind sets up its own Wine prefix under the state
# directory (WINE_RUN_STATE, default build-windows/wine): wineboot, the
# registry values below, and a wineserver that stays (wineserver -p) with the
# services that wineboot starts, so that they never hold a run's output open.
# Headless runs and runs under Xvfb cannot share a prefix: the desktop
# process that the first run starts keeps the graphics driver it found (none,
# or X11) for every later run. The Xvfb stays too, for later runs.
#   HKCU\Software\Wine\X11 Driver  Managed=N  boxes open about 2 s sooner
#   HKCU\Software\Wine\Drivers     Audio=""   no sound driver, so no ALSA noise
# Where EXE has no allegro.cfg beside it, one is written there with
# [sound] digi_card = 0, so that install_sound() succeeds without a device.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
state=$(realpath -m "${WINE_RUN_STATE:-$root/build-windows/wine}")
# No Mono or Gecko installer, no menu entries or caches in $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export XDG_CACHE_HOME=$state/cache

usage() {
  sed -n '2,/^set -euo/{/^#/!d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

# lock: one setup at a time. Whatever starts a server or Xvfb closes fd 9,
# so that they do not keep the lock.
lock() {
  mkdir -p "$state"
  exec 9>"$state/lock"
  flock 9
}

alive_xvfb() {
  local pid
  pid=$(cat "$state/xvfb.pid" 2>/dev/null) || return 1
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]]
}

stop() {
  lock
  local kind
  for kind in headless x11 x11-sound; do
    [[ -d $state/$kind ]] && WINEPREFIX=$state/$kind wineserver -k 9>&- 2>/dev/null || true
    rm -f "$state/$kind.display"
  done
  if alive_xvfb; then kill "$(cat "$state/xvfb.pid")"; fi
  rm -f "$state/xvfb.pid" "$state/xvfb.display"
}

# start_xvfb: an Xvfb on a free display, kept for later runs.
start_xvfb() {
  alive_xvfb && return
  rm -f "$state/xvfb.display"
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
    3>"$state/xvfb.display" </dev/null >"$state/xvfb.log" 2>&1 9>&- &
  echo $! >"$state/xvfb.pid"
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $state/xvfb.display ]] && return
    sleep 0.1
  done
  echo "wine-run: Xvfb did not start, see $state/xvfb.log" >&2
  exit 1
}

# prepare KIND: the prefix of KIND (headless or x11) set up, and its server
# and services running for the display now in DISPLAY (none when headless),
# of the Xvfb now running.
prepare() {
  local kind=$1 prefix=$state/$1
  export WINEPREFIX=$prefix
  local display=none log=$state/$kind-wineboot.log
  [[ -n ${DISPLAY-} ]] && display="$DISPLAY $(cat "$state/xvfb.pid")"
  if [[ -f $state/$kind.display && $(cat "$state/$kind.display") != "$display" ]]; then
    # Its desktop process is on a display that is gone.
    wineserver -k 9>&- 2>/dev/null || true
    wineserver -w 9>&-
    rm -f "$state/$kind.display"
  fi
  if [[ ! -f $prefix/.wine-run-ready ]]; then
    echo "wine-run: setting up the $kind Wine prefix in $prefix" >&2
    wineserver -k 9>&- 2>/dev/null || true
    rm -rf "$prefix" "$state/$kind.display"
    mkdir -p "$prefix"
    wine wineboot --init </dev/null >"$log" 2>&1 9>&-
    cat >"$state/settings.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"=""
EOF
    [[ $kind != x11-sound ]] || sed -i 's/"Audio"=""/"Audio"="pulse"/' "$state/settings.reg"
    wine regedit /S "$(winepath -w "$state/settings.reg" 2>/dev/null)" </dev/null >>"$log" 2>&1 9>&-
    # The server that set the prefix up ends with it: the services it leaves
    # (services.exe twice) would make each later run wait 10 s for RpcSs.
    wineserver -w 9>&-
    touch "$prefix/.wine-run-ready"
  fi
  # The server outlives the run: it must not hold the caller's output open.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    # A new server: start its services now, apart from the run's output.
    wine wineboot </dev/null >>"$log" 2>&1 9>&-
    echo "$display" >"$state/$kind.display"
  fi
}

x11=
console=
click=1
boxes=
trace=
timeout=120
sound=
while [[ $# -gt 0 ]]; do
  case $1 in
    --x11) x11=1 ;;
    --console) console=1 ;;
    --no-click) click= ;;
    --boxes) boxes=$2; shift ;;
    --trace) trace=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    --sound) sound=$2; shift ;;
    --stop) stop; exit 0 ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[[ $# -ge 2 ]] || usage
dir=$1
exe=$(realpath "$2")
shift 2
[[ -d $dir && -f $exe ]] || { echo "wine-run: no directory $dir or no file $exe" >&2; exit 2; }

cfg=$(dirname "$exe")/allegro.cfg
[[ -e $cfg ]] || printf '[sound]\ndigi_card = 0\n' >"$cfg"

lock
if [[ -z $x11 ]]; then
  unset DISPLAY
  prepare headless
  [[ -z $boxes ]] || : >"$boxes"
  [[ -z $trace ]] || : >"$trace"
  exec 9>&-
  cd "$dir"
  WINEDEBUG=-all exec timeout --foreground -k 5 "$timeout" wine "$exe" "$@"
fi

start_xvfb
export DISPLAY=:$(cat "$state/xvfb.display")
if [[ -n $sound ]]; then
  export PULSE_SERVER=unix:$sound
  prepare x11-sound
else
  prepare x11
fi
exec 9>&-

# The run's standard error goes to a file, to be parted into the trace of the
# boxes and the rest afterwards.
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$err"' EXIT
exec 3<&0
launch=("$exe")
windows_exe=
if [[ -n $console ]]; then
  windows_exe=$(winepath -w "$exe" 2>/dev/null)
  launch=(wineconsole "$windows_exe")
fi
(cd "$dir" && WINEDEBUG=-all,trace+msgbox,trace+win exec env --default-signal=INT wine "${launch[@]}" "$@" <&3 2>"$err" 3<&-) &
pid=$!
exec 3<&-
# Ctrl-C: Wine turns a SIGINT into a CTRL_C_EVENT for the program.
trap 'kill -INT "$pid" 2>/dev/null || true' INT
trap 'kill -TERM "$pid" 2>/dev/null || true' TERM

# The run's process, and under --console the program's own, which Wine
# starts apart from it: found by its command line.
run_pids() {
  echo "$pid"
  [[ -n $windows_exe ]] || return 0
  local process command
  for process in /proc/[0-9]*; do
    { command=$(tr '\0' ' ' <"$process/cmdline"); } 2>/dev/null || continue
    [[ $command == "$windows_exe "* ]] && echo "${process#/proc/}"
  done
  return 0
}

# The watcher: Return to each visible window of the run's processes. The
# subshell above execs wine, which execs the loader: the process keeps the pid
# that the windows carry in _NET_WM_PID.
deadline=$((SECONDS + timeout))
status=
while kill -0 "$pid" 2>/dev/null; do
  if ((SECONDS >= deadline)); then
    echo "wine-run: $(basename "$exe") still running after ${timeout}s, ended" >&2
    kill $(run_pids) 2>/dev/null || true
    status=124
    break
  fi
  for run_pid in $([[ -z $click ]] || run_pids); do
    for window in $(xdotool search --onlyvisible --pid "$run_pid" 2>/dev/null); do
      xdotool key --window "$window" Return 2>/dev/null || true
    done
  done
  sleep 0.2
done
if [[ -n $status ]]; then
  wait "$pid" || true
else
  wait "$pid" && status=0 || status=$?
fi

trace_pattern='^[0-9a-f]+:trace:(msgbox:MSGBOX_OnInit|win:set_window_text) '
grep -avE '^[0-9a-f]+:trace:' "$err" >&2 || true
[[ -n $trace ]] && { grep -aE "$trace_pattern" "$err" >"$trace" || true; }
if [[ -n $boxes ]]; then
  grep -aE "$trace_pattern" "$err" | awk '
    # The string between L" and its closing quote, then ... if it was cut.
    function quoted(line) {
      sub(/^[^ ]+ L"/, "", line)
      if (sub(/"\.\.\.$/, "", line)) return line "..."
      sub(/"$/, "", line)
      return line
    }
    { split($1, field, ":") }
    field[4] == "set_window_text" { caption[field[1]] = quoted($0) }
    field[4] == "MSGBOX_OnInit" { print caption[field[1]] "\t" quoted($0) }
  ' >"$boxes"
fi
exit "$status"
