#!/usr/bin/python3
"""End-to-end check of sndbank-editor, driven as a user drives it: under
Xvfb, by key presses from xdotool and a file dropped over XDND, with a
private PulseAudio null sink as its sound device. The same run checks the
Linux program and, with --wine, the Windows exe under Wine.

    editor_check.py --editor build/sndbank-editor \\
        --sndbank build/sndbank [--screenshot FILE] [--wine]

The run opens a bank by argument and checks the title; plays an entry and
checks that the position mark moves in real time; drops an MP3 file on a
row; deletes, moves, renames (twice), undoes and saves; and compares the
saved bank with the one that `sndbank -i` writes from the same sounds, and
its .bak with the original. A second, short run has no sound device: Play
is disabled and says why. Short runs of their own, each on a small bank:
auditioning (another row plays the new row, Space stops, a click on the
waveform seeks, P pauses, Enter plays from the start); the filter and
several rows deleted as one undo step; and, on Linux, menus from the
keyboard, a window that a tiny remembered size and a scale of 2 keep whole
on the display, and a desktop dialog that is attached to the window, opens
in the bank's folder and does not keep the close button from working;
Replace from Folder (a folder's files in place of the entries they are
named for, one undo step); and a mod pack dropped on the window, shown,
applied on Enter and the bank opened again (with --sndbank-mod, which
makes the pack). Exit status 0 when all passed, 77 when the tools
it needs are missing (the reason is printed), 1 otherwise.
"""
import argparse
import importlib.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from windows_check import bank, wav  # noqa: E402  (files made from bytes)

WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run.sh")
RATE = 22050
TITLE_END = " \u2014 sndbank editor"
MARK = (255, 40, 40)  # the position mark's colour
WAVE_BACKGROUND = (24, 24, 30)
WAVE = (90, 170, 255)
SKIPPED = 77


def tone(frequency, seconds, amplitude=90):
    """Signed bank bytes of a fading sine."""
    import math
    count = int(RATE * seconds)
    return bytes(int(amplitude * math.sin(2 * math.pi * frequency * i / RATE)
                     * (1 - i / count)) & 0xFF for i in range(count))


SOUNDS = [(b"boom", tone(60, 0.6)), (b"click", tone(2000, 0.05)),
          (b"laser", tone(1200, 0.4)), (b"door", tone(150, 3.0)),
          (b"hum", tone(100, 0.2))]


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


# --- the X display ------------------------------------------------------------

def x_display(environment):
    from Xlib import display
    return display.Display(environment["DISPLAY"])


def window_titles(environment):
    """Every window's _NET_WM_NAME, by window id."""
    from Xlib import error
    screen = x_display(environment)
    name = screen.intern_atom("_NET_WM_NAME")
    utf8 = screen.intern_atom("UTF8_STRING")
    titles = {}

    def walk(window):
        # A window may go while the tree is walked (Wine destroys its own
        # windows at any time): it has no title then.
        try:
            value = window.get_full_property(name, utf8)
            children = window.query_tree().children
        except (error.BadWindow, error.BadDrawable):
            return
        if value:
            titles[window.id] = value.value.decode("utf-8", "replace")
        for child in children:
            walk(child)
    walk(screen.screen().root)
    screen.close()
    return titles


def editor_window(environment):
    """The editor's window id and title, or (None, None)."""
    for window, title in window_titles(environment).items():
        if title.endswith(TITLE_END) or title == "sndbank editor":
            return window, title
    return None, None


def wait_for_title(environment, expected, seconds=20):
    deadline = time.monotonic() + seconds
    title = None
    while time.monotonic() < deadline:
        window, title = editor_window(environment)
        if title == expected:
            return window
        time.sleep(0.1)
    raise Failed("the title is %r, expected %r" % (title, expected))


def screenshot(environment):
    """The screen as (width, height, rows of RGB bytes)."""
    from Xlib import X
    screen = x_display(environment)
    root = screen.screen().root
    geometry = root.get_geometry()
    width, height = geometry.width, geometry.height
    data = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    screen.close()
    rows = []
    for y in range(height):
        line = data[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    return width, height, rows


def save_png(shot, path, box=None):
    """The screenshot, or the part of it inside box (x, y, w, h), as PNG."""
    width, height, rows = shot
    x0, y0, w, h = box or (0, 0, width, height)
    x0, y0 = max(x0, 0), max(y0, 0)
    w, h = min(w, width - x0), min(h, height - y0)
    raw = b"".join(b"\0" + row[x0 * 3:(x0 + w) * 3] for row in rows[y0:y0 + h])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" +
                   chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pixel(shot, x, y):
    row = shot[2][y]
    return tuple(row[3 * x:3 * x + 3])


def waveform_box(shot, window):
    """The waveform's area (left, top, right, bottom) on the screen: the
    largest run of its background colour down the window's middle."""
    x, y, width, height = window
    column = x + width // 2
    inside = {WAVE_BACKGROUND, WAVE, MARK}
    best, run_start = (0, 0), None
    for row in range(y, y + height + 1):
        if row < y + height and pixel(shot, column, row) in inside:
            if run_start is None:
                run_start = row
        elif run_start is not None:
            if row - run_start > best[1] - best[0]:
                best = (run_start, row)
            run_start = None
    check(best[1] - best[0] > 20, "no waveform found")
    top, bottom = best
    middle = (top + bottom) // 2
    left = column
    while left > x and pixel(shot, left - 1, top + 1) in inside:
        left -= 1
    right = column
    while right < x + width - 1 and pixel(shot, right + 1, top + 1) in inside:
        right += 1
    return left, top, right, middle


def mark_time(shot, seconds):
    """Where the position mark stands, in seconds into a sound of that
    length, from the waveform it is drawn over; None without a mark."""
    width, height, rows = shot
    for y in range(height):
        row = rows[y]
        found = row.find(bytes(MARK))
        while found >= 0 and found % 3:
            found = row.find(bytes(MARK), found + 1)
        if found < 0:
            continue
        x = found // 3
        # The waveform's box on the row below the mark's top.
        inside = {MARK, WAVE_BACKGROUND, WAVE}
        left = x
        while left > 0 and pixel(shot, left - 1, y + 1) in inside:
            left -= 1
        right = x
        while right < width - 1 and pixel(shot, right + 1, y + 1) in inside:
            right += 1
        return (x - left) / max(right - left - 1, 1) * seconds
    return None


# --- keys and drops -----------------------------------------------------------

def xdotool(environment, *args):
    subprocess.run(["xdotool"] + list(args), env=environment, check=True,
                   stdout=subprocess.DEVNULL)


def key(environment, combination, pause=0.3):
    """A key pressed and let go a little later, as a hand does."""
    xdotool(environment, "keydown", combination)
    time.sleep(0.1)
    xdotool(environment, "keyup", combination)
    time.sleep(pause)


def click(environment, x, y, modifier=None):
    """A click at a point of the screen, held as a hand holds it."""
    xdotool(environment, "mousemove", str(x), str(y))
    time.sleep(0.2)
    if modifier:
        xdotool(environment, "keydown", modifier)
        time.sleep(0.1)
    xdotool(environment, "mousedown", "1")
    time.sleep(0.1)
    xdotool(environment, "mouseup", "1")
    if modifier:
        time.sleep(0.1)
        xdotool(environment, "keyup", modifier)
    time.sleep(0.3)


def close_window(environment, window):
    """The window's close button, as a window manager presses it."""
    from Xlib import X, protocol
    screen = x_display(environment)
    target = screen.create_resource_object("window", window)
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    target.send_event(protocol.event.ClientMessage(
        window=target, client_type=protocols,
        data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
    screen.flush()
    screen.close()


def focus(environment, window):
    """Keys go where the pointer is, without a window manager: on the status
    line, where it shows no tooltip."""
    x, y, width, height = geometry(environment, window)
    xdotool(environment, "mousemove", "--window", str(window),
            str(width // 2), str(height - 8))
    xdotool(environment, "windowfocus", "--sync", str(window))
    time.sleep(0.3)


def geometry(environment, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell",
                          str(window)], env=environment, check=True,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def drop(environment, window, x, y, path):
    # Imported here: missing_tools() has found python3-xlib by then.
    import xdnd_drop
    try:
        xdnd_drop.drop(window, x, y, [path], environment["DISPLAY"])
    except xdnd_drop.Refused as refusal:
        raise Failed("the drop of %s: %s" % (path, refusal))


# --- the programs -------------------------------------------------------------

def start_xvfb():
    """An Xvfb of the run's own, on the first display number that no other
    server has, lock file or not (another run's may have lost its own)."""
    for number in range(90, 190):
        if any(os.path.exists(path) for path in (
                "/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number)):
            continue
        # -noreset: when the editor, the last client, quits on Ctrl+Q's
        # press, a server that resets has the key's release find no display.
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-nolisten", "tcp",
                                 "-noreset", "-screen", "0", "1280x900x24"],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while xvfb.poll() is None and time.monotonic() < deadline:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return xvfb, ":%d" % number
            time.sleep(0.05)
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()
    raise Failed("no Xvfb could be started")


def start_pulse(scratch):
    """A PulseAudio server of the run's own with one null sink, which plays
    in real time; its socket path."""
    home = os.path.join(scratch, "pulse")
    run = os.path.join(home, "run")
    os.makedirs(run)
    socket = os.path.join(run, "pulse.sock")
    environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run)
    environment.pop("DISPLAY", None)
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
         "--system=no", "--use-pid-file=no",
         "-L", "module-null-sink sink_name=nullsink",
         "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
         "-L", "module-always-sink"], env=environment,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(socket) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(os.path.exists(socket), "PulseAudio did not start")
    return server, socket


class LINUX:
    """The Linux program, with a display and a sound server of the run's."""

    def __init__(self, args, scratch):
        self.program = os.path.abspath(args.editor)
        self.scratch = scratch
        self.xvfb, display = start_xvfb()
        self.environment = dict(os.environ, DISPLAY=display)
        self.environment.pop("PULSE_SERVER", None)

    def start(self, folder, arguments, pulse_socket, extra=None):
        environment = dict(
            self.environment, XDG_CONFIG_HOME=os.path.join(folder, "config"),
            SNDBANK_EDITOR_DIALOG="window",
            # Without a server of its own, PulseAudio would be looked for
            # (and started) in the user's session.
            PULSE_SERVER="unix:" + (pulse_socket or "/nonexistent"),
            # Sanitizer builds: the libraries' own leaks at exit are not
            # the editor's.
            LSAN_OPTIONS="detect_leaks=0")
        environment.update(extra or {})
        self.err = open(os.path.join(folder, "editor.err"), "w+")
        self.process = subprocess.Popen([self.program] + arguments, cwd=folder,
                                        env=environment,
                                        stdin=subprocess.DEVNULL,
                                        stdout=self.err, stderr=self.err)

    def import_bank(self, sndbank, folder):
        """sndbank -i 3 list.txt in folder."""
        subprocess.run([os.path.abspath(sndbank), "-i", "3", "list.txt"],
                       cwd=folder, check=True, env=dict(os.environ, DISPLAY=""))

    def errors(self):
        self.err.seek(0)
        return self.err.read()

    def wait(self, seconds):
        return self.process.wait(timeout=seconds)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stop(self):
        self.xvfb.terminate()
        self.xvfb.wait()


class WINE(LINUX):
    """The exe under Wine, through scripts/wine-run.sh, whose Xvfb and Wine
    prefix with a sound driver it uses."""

    def __init__(self, args, scratch):
        self.program = os.path.abspath(args.editor)
        self.scratch = scratch
        self.state = os.environ.get("WINE_RUN_STATE", os.path.join(
            HERE, "..", "..", "build-windows", "wine"))
        self.environment = None

    def start(self, folder, arguments, pulse_socket, extra=None):
        command = [WINE_RUN, "--x11", "--no-click", "--timeout", "300"]
        if pulse_socket:
            command += ["--sound", pulse_socket]
        environment = dict(os.environ,
                           XDG_CONFIG_HOME=os.path.join(folder, "config"))
        environment.update(extra or {})
        self.err = open(os.path.join(folder, "editor.err"), "w+")
        self.process = subprocess.Popen(
            command + [folder, self.program] + arguments, env=environment,
            stdin=subprocess.DEVNULL, stdout=self.err, stderr=self.err,
            start_new_session=True)
        deadline = time.monotonic() + 120
        display = os.path.join(self.state, "xvfb.display")
        while time.monotonic() < deadline and not os.path.exists(display):
            time.sleep(0.2)
        with open(display) as file:
            self.environment = dict(os.environ, DISPLAY=":" + file.read().strip())

    def import_bank(self, sndbank, folder):
        subprocess.run([WINE_RUN, "--timeout", "120", folder,
                        os.path.abspath(sndbank), "-i", "3", "list.txt"],
                       check=True, stdin=subprocess.DEVNULL)

    def kill(self):
        """The runner passes a TERM on to the program."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()

    def stop(self):
        pass


# --- the checks -----------------------------------------------------------------

def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise Failed(what)


def playback(program, window, seconds):
    """Space on the selected entry: the mark moves as time goes, not ahead
    of it; Space again stops it."""
    environment = program.environment
    key(environment, "space", pause=0.4)
    first_wall = time.monotonic()
    shot = screenshot(environment)
    first = mark_time(shot, seconds)
    time.sleep(1.0)
    second_wall = time.monotonic()
    second = mark_time(screenshot(environment), seconds)
    check(first is not None and second is not None,
          "no position mark while playing (%r, %r)" % (first, second))
    wall = second_wall - first_wall
    moved = second - first
    # The device may lag on a loaded machine, but the mark never runs ahead.
    check(0.3 * wall <= moved <= wall + 0.25,
          "the mark moved %.2f s in %.2f s" % (moved, wall))
    key(environment, "space", pause=0.5)
    check(mark_time(screenshot(environment), seconds) is None,
          "the mark stays after Space stopped the sound")


def open_bank_by_argument(program, folder, pulse_socket, sounds=SOUNDS,
                          extra=None):
    """The editor started on sound3.snd: its window, once its title names
    the bank, with the keyboard's focus."""
    with open(os.path.join(folder, "sound3.snd"), "wb") as file:
        file.write(bank(sounds))
    program.start(folder, ["sound3.snd"], pulse_socket, extra)
    deadline = time.monotonic() + 60
    while program.environment is None and time.monotonic() < deadline:
        time.sleep(0.2)
    window = wait_for_title(program.environment, "sound3.snd" + TITLE_END, 60)
    focus(program.environment, window)
    return window


def main_run(program, folder, sndbank, pulse_socket):
    """The editing session, and its saved bank against sndbank -i's."""
    subprocess.run("sox -V1 -n -r 44100 -c 2 -b 16 kaboom.wav synth 0.7 sine "
                   "300-900 && lame --quiet kaboom.wav kaboom.mp3 && "
                   "rm kaboom.wav", shell=True, cwd=folder, check=True)
    try:
        window = open_bank_by_argument(program, folder, pulse_socket)
        environment = program.environment

        # Hearing: door, the fourth entry, lasts 3 s.
        for _ in range(3):
            key(environment, "Down", pause=0.15)
        if pulse_socket:
            playback(program, window, 3.0)

        # The MP3 dropped on click's row replaces its sound. Rows follow the
        # header at one height: the selected row (door, 4th) is found by
        # its highlight.
        x, y, width, height = geometry(environment, window)
        shot = screenshot(environment)
        row_top, row_height = selected_row(shot, x + width * 17 // 20, y + 40,
                                           height * 2 // 3)
        click_row = row_top - 2 * row_height + row_height // 2
        drop(environment, window, x + width // 2, click_row,
             os.path.join(folder, "kaboom.mp3"))
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        focus(environment, window)

        # Delete boom, the first; click (now the MP3) moves down below
        # laser and is named kaboom; door is renamed, which Ctrl+Z undoes.
        key(environment, "Home")
        key(environment, "Delete")
        key(environment, "alt+Down")
        key(environment, "F2")
        xdotool(environment, "type", "--delay", "60", "kaboom")
        key(environment, "Return")
        key(environment, "Down")
        key(environment, "F2")
        xdotool(environment, "type", "--delay", "60", "slam")
        key(environment, "Return")
        key(environment, "ctrl+z")
        key(environment, "Up")
        time.sleep(0.5)
        key(environment, "ctrl+s")
        wait_for_title(environment, "sound3.snd" + TITLE_END)
        key(environment, "ctrl+q")
        status = program.wait(60)
        check(status == 0, "the editor ended with status %d" % status)
    finally:
        program.kill()

    # The bank that sndbank -i writes from the same sounds in that order.
    expected = os.path.join(folder, "expected")
    os.makedirs(expected)
    shutil.copy(os.path.join(folder, "kaboom.mp3"), expected)
    files = {"laser.wav": wav(SOUNDS[2][1]), "door.wav": wav(SOUNDS[3][1]),
             "hum.wav": wav(SOUNDS[4][1]),
             "list.txt": b"laser\nkaboom\ndoor\nhum\n"}
    for name, contents in files.items():
        with open(os.path.join(expected, name), "wb") as file:
            file.write(contents)
    program.import_bank(sndbank, expected)
    with open(os.path.join(expected, "SOUND3.SND"), "rb") as file:
        wanted = file.read()
    with open(os.path.join(folder, "sound3.snd"), "rb") as file:
        saved = file.read()
    check(saved == wanted, "the saved bank differs from sndbank -i's first at "
          "byte %d (sizes %d and %d)" % (
              next((i for i, (a, b) in enumerate(zip(saved, wanted)) if a != b),
                   min(len(saved), len(wanted))), len(saved), len(wanted)))
    with open(os.path.join(folder, "sound3.snd.bak"), "rb") as file:
        check(file.read() == bank(SOUNDS), "sound3.snd.bak is not the original")


def file_bytes(folder, name):
    with open(os.path.join(folder, name), "rb") as file:
        return file.read()


def safety_run(program, folder):
    """Nothing saved is lost: a dropped file that is no sound leaves the bank
    as it was; a save over a bank that another program changed asks first;
    Save As over an existing file asks first."""
    with open(os.path.join(folder, "notes.txt"), "wb") as file:
        file.write(b"not a sound, not a bank\n")
    outside = bank(SOUNDS[:2])
    try:
        window = open_bank_by_argument(program, folder, None)
        environment = program.environment
        clean = "sound3.snd" + TITLE_END
        edited = "*sound3.snd" + TITLE_END

        # A text file dropped on a row: -i's message, and the bank unchanged.
        x, y, width, height = geometry(environment, window)
        drop(environment, window, x + width // 2, y + height // 3,
             os.path.join(folder, "notes.txt"))
        # (Under Wine the editor's output arrives once it ends: the message
        # is looked for then.)
        time.sleep(3)
        check(editor_window(environment)[1] == clean,
              "the dropped text file changed the bank")
        focus(environment, window)
        key(environment, "Escape")

        # Another program writes the bank, as sndbank -i does (a new file
        # renamed over it); an edit, then Ctrl+S asks, and Esc keeps the
        # other program's bank.
        key(environment, "Delete")
        wait_for_title(environment, edited)
        with open(os.path.join(folder, "new.snd"), "wb") as file:
            file.write(outside)
        os.replace(os.path.join(folder, "new.snd"),
                   os.path.join(folder, "sound3.snd"))
        key(environment, "ctrl+s", pause=1.0)
        check(file_bytes(folder, "sound3.snd") == outside,
              "Ctrl+S saved over a bank another program had changed")
        key(environment, "Escape", pause=0.5)
        check(editor_window(environment)[1] == edited,
              "Cancel lost the unsaved edit")
        check(file_bytes(folder, "sound3.snd") == outside,
              "Cancel saved over the other program's bank")
        # Asked again, Enter saves over it.
        key(environment, "ctrl+s", pause=0.6)
        key(environment, "Return")
        wait_for_title(environment, clean)
        check(file_bytes(folder, "sound3.snd") == bank(SOUNDS[1:]),
              "Save Over It did not save the bank shown")

        # Save As over an existing file, in the browser drawn in the window:
        # Esc keeps it, Enter replaces it. (Windows' own dialog asks by
        # itself: FOS_OVERWRITEPROMPT.)
        if isinstance(program, WINE):
            key(environment, "ctrl+q")
            program.wait(60)
            check_refused(program)
            return
        with open(os.path.join(folder, "other.snd"), "wb") as file:
            file.write(outside)
        for answer, kept in (("Escape", True), ("Return", False)):
            key(environment, "ctrl+shift+s", pause=0.6)
            key(environment, "ctrl+a", pause=0.2)
            xdotool(environment, "type", "--delay", "60", "other.snd")
            key(environment, "Return", pause=0.6)
            check(file_bytes(folder, "other.snd") == outside,
                  "Save As wrote over other.snd without asking")
            key(environment, answer, pause=0.6)
            if kept:
                key(environment, "Escape", pause=0.4)  # the browser too
                check(file_bytes(folder, "other.snd") == outside,
                      "Don't Replace replaced other.snd")
        wait_for_title(environment, "other.snd" + TITLE_END)
        check(file_bytes(folder, "other.snd") == bank(SOUNDS[1:]),
              "Replace did not save the bank as other.snd")
        key(environment, "ctrl+q")
        program.wait(60)
        check_refused(program)
    finally:
        program.kill()


def audition_run(program, folder, pulse_socket, screenshot_path):
    """Another row while a sound plays plays that row; Space stops the row
    that plays; a click on the waveform plays from there; P pauses; Enter
    plays from the start. The window with a filter, as door plays, is the
    screenshot kept."""
    sounds = SOUNDS[:4] + [(b"doorbell", tone(400, 3.0)), SOUNDS[4]]
    try:
        window = open_bank_by_argument(program, folder, pulse_socket, sounds)
        environment = program.environment

        def mark():
            return mark_time(screenshot(environment), 3.0)
        for _ in range(3):
            key(environment, "Down", pause=0.15)
        key(environment, "space", pause=0.8)
        key(environment, "Down", pause=0.2)
        at = mark()
        check(at is not None and at < 0.7,
              "Down while the first played: the second is not played from "
              "its start (mark at %r)" % at)
        key(environment, "space", pause=0.4)
        check(mark() is None, "Space on the row that plays did not stop it")

        left, top, right, middle = waveform_box(
            screenshot(environment), geometry(environment, window))
        click(environment, left + (right - left) * 2 // 3, middle)
        at = mark()
        check(at is not None and 1.8 <= at <= 2.7,
              "a click at 2.0 s of the waveform plays from %r" % at)
        key(environment, "p", pause=0.3)
        paused = mark()
        time.sleep(0.6)
        still = mark()
        check(paused is not None and still is not None and
              abs(still - paused) < 0.05,
              "P did not pause: the mark went from %r to %r" % (paused, still))
        key(environment, "Return", pause=0.2)
        at = mark()
        check(at is not None and at < 0.7,
              "Enter did not play from the start (mark at %r)" % at)
        if screenshot_path:
            key(environment, "ctrl+f")
            xdotool(environment, "type", "--delay", "80", "door")
            key(environment, "Return", pause=0.8)
            save_png(screenshot(environment), screenshot_path,
                     geometry(environment, window))
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()


def lost_run(program, folder, pulse_socket):
    """A bank whose time stamp alone moved plays as it is. One rewritten in
    place before a sound was read: Play says so rather than playing silence
    and offers to open the bank again, which then edits and saves."""
    rewritten = list(reversed(SOUNDS))
    try:
        window = open_bank_by_argument(program, folder, pulse_socket)
        environment = program.environment
        path = os.path.join(folder, "sound3.snd")
        later = time.time() + 3600
        os.utime(path, (later, later))
        for _ in range(3):
            key(environment, "Down", pause=0.15)
        key(environment, "space", pause=0.8)
        check(mark_time(screenshot(environment), 3.0) is not None,
              "door did not play after a touch")
        key(environment, "space", pause=0.3)

        with open(path, "r+b") as file:
            file.write(bank(rewritten))
            file.truncate()
        key(environment, "Down", pause=0.2)
        key(environment, "space", pause=0.8)
        check(mark_time(screenshot(environment), 3.0) is None,
              "a sound the bank lost was played")
        key(environment, "Return", pause=0.5)  # the message
        key(environment, "Return", pause=1.0)  # Open Again
        focus(environment, window)
        key(environment, "Delete")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        key(environment, "ctrl+s")
        wait_for_title(environment, "sound3.snd" + TITLE_END)
        check(file_bytes(folder, "sound3.snd") == bank(rewritten[1:]),
              "the bank opened again is not the other program's")
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()
    check("sound3.snd was changed by another program while it was open: "
          "open it again" in program.errors(),
          "nothing said that the bank changed")


def check_refused(program):
    check("notes.txt for input: not a sound file" in program.errors(),
          "no message for the dropped text file")


def saved_bank(environment, folder, expected, what):
    """Ctrl+S, and the bank on disk against the sounds expected."""
    key(environment, "ctrl+s")
    wait_for_title(environment, "sound3.snd" + TITLE_END)
    with open(os.path.join(folder, "sound3.snd"), "rb") as file:
        saved = file.read()
    check(saved == bank(expected), "%s: the bank saved holds %s" % (
        what, "something else" if len(saved) < 8 else
        "not the entries expected"))


def find_run(program, folder):
    """Ctrl+F and a text in any case narrow the table to the names that hold
    it; Down goes to the first, and the keys go back to the table; Esc
    clears the filter. Shift with arrows and Ctrl with a click select
    several rows, which Delete deletes and Ctrl+Z brings back, each as one
    step."""
    try:
        window = open_bank_by_argument(program, folder, None)
        environment = program.environment
        key(environment, "ctrl+f")
        xdotool(environment, "type", "--delay", "80", "OO")
        # boom, then door: the rows between are not shown.
        key(environment, "Down")
        key(environment, "Down")
        key(environment, "Delete")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        saved_bank(environment, folder, [SOUNDS[i] for i in (0, 1, 2, 4)],
                   "the filter's second row deleted")

        # click, laser, and with Ctrl hum: one Delete and one Ctrl+Z.
        key(environment, "Escape")
        key(environment, "Home")
        key(environment, "Down")
        key(environment, "shift+Down")
        shot = screenshot(environment)
        x, y, width, height = geometry(environment, window)
        row_top, row_height = selected_row(shot, x + width * 17 // 20, y + 40,
                                           height * 2 // 3)
        # The selection is two rows high: hum is the row below it.
        click(environment, x + width // 2, row_top + row_height * 5 // 4,
              "ctrl")
        focus(environment, window)
        key(environment, "Delete")
        saved_bank(environment, folder, [SOUNDS[0]],
                   "three rows selected and deleted")
        key(environment, "ctrl+z")
        saved_bank(environment, folder, [SOUNDS[i] for i in (0, 1, 2, 4)],
                   "the deletion of three rows undone")
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()


def window_run(program, folder):
    """A tiny remembered size at a scale of 2 gives a window within the
    display that shows rows; Alt and a letter open a menu whose Enter runs
    its first entry, and Esc closes a menu."""
    config = os.path.join(folder, "config", "sndbank")
    os.makedirs(config)
    with open(os.path.join(config, "editor.conf"), "w") as file:
        file.write("width=100\nheight=80\n")
    try:
        window = open_bank_by_argument(program, folder, None,
                                       extra={"GDK_SCALE": "2"})
        environment = program.environment
        time.sleep(1)
        x, y, width, height = geometry(environment, window)
        check(x >= 0 and y >= 0 and x + width <= 1280 and y + height <= 900,
              "the window (%d, %d, %d, %d) is not on the 1280x900 display" % (
                  x, y, width, height))
        check(width >= 1000 and height >= 600,
              "the window is %dx%d at a scale of 2" % (width, height))
        focus(environment, window)
        shot = screenshot(environment)
        row_top, row_height = selected_row(shot, x + width * 17 // 20, y + 40,
                                           height * 2 // 3)
        check(row_top + row_height * 4 < y + height,
              "no room for rows below the first")

        key(environment, "Delete")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        key(environment, "alt+e")
        key(environment, "Return")  # Undo, the first entry
        wait_for_title(environment, "sound3.snd" + TITLE_END)
        key(environment, "alt+f")
        key(environment, "Escape")
        key(environment, "Delete")  # to the table, the menu closed
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        key(environment, "ctrl+z")
        wait_for_title(environment, "sound3.snd" + TITLE_END)
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()


def dialog_run(program, folder):
    """A desktop dialog (a zenity of the test's own, which says how it was
    called) is attached to the editor's window and opens in the bank's
    folder; the close button still ends the editor while it is open."""
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder)
    called = os.path.join(folder, "zenity.args")
    with open(os.path.join(bin_folder, "zenity"), "w") as file:
        file.write('#!/bin/sh\nprintf "%%s\\n" "$@" > %s\nexec sleep 60\n'
                   % called)
    os.chmod(os.path.join(bin_folder, "zenity"), 0o755)
    try:
        window = open_bank_by_argument(program, folder, None, extra={
            "SNDBANK_EDITOR_DIALOG": "zenity",
            "PATH": bin_folder + os.pathsep + os.environ["PATH"]})
        environment = program.environment
        key(environment, "ctrl+o")
        wait_until(lambda: os.path.exists(called) and
                   os.path.getsize(called) > 0, 10, "zenity was not started")
        time.sleep(0.3)
        with open(called) as file:
            arguments = file.read().splitlines()
        for wanted in ("--attach=%d" % window,
                       "--filename=%s/" % os.path.realpath(folder)):
            check(wanted in arguments, "zenity was called without %s: %r" % (
                wanted, arguments))
        close_window(environment, window)
        status = program.wait(60)  # a loaded machine, or the sanitizers
        check(status == 0, "the editor ended with status %d" % status)
    finally:
        program.kill()


def replace_folder_run(program, folder):
    """Ctrl+Shift+R and a folder: each file named for an entry (door as
    export names it, boom by its NAME~3 before boom.wav, as sound3.snd's
    list would) replaces it, and a file named for none is left out; the
    summary box closes on Enter, and one Ctrl+Z takes it all back."""
    files = os.path.join(folder, "new")
    os.makedirs(files)
    new_boom, new_door = tone(440, 0.1), tone(880, 0.2)
    for name, data in (("boom~3.wav", new_boom), ("boom.wav", tone(50, 0.1)),
                       ("door.wav", new_door), ("stray.wav", tone(99, 0.1))):
        with open(os.path.join(files, name), "wb") as file:
            file.write(wav(data))
    try:
        open_bank_by_argument(program, folder, None)
        environment = program.environment
        key(environment, "ctrl+shift+r")
        # Windows' own folder dialog under Wine takes the folder as Windows
        # names it: Wine's drive Z: is the root.
        typed = ("Z:" + files.replace("/", "\\")
                 if isinstance(program, WINE) else files)
        xdotool(environment, "type", "--delay", "20", typed)
        key(environment, "Return")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        key(environment, "Return")  # the summary
        expected = [(b"boom", new_boom)] + SOUNDS[1:3] + [
            (b"door", new_door), SOUNDS[4]]
        saved_bank(environment, folder, expected, "replaced from a folder")
        key(environment, "ctrl+z")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        saved_bank(environment, folder, SOUNDS, "Replace from Folder undone")
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()


MOD_EDITED = [(b"boom", tone(440, 0.1))] + SOUNDS[1:]


def make_mod_pack(folder, sndbank_mod):
    """louder.sndmod in folder, made by the Linux sndbank-mod from two
    small banks: SOUNDS, with a new boom."""
    for name, sounds in (("originals", SOUNDS), ("edited", MOD_EDITED)):
        os.makedirs(os.path.join(folder, name))
        with open(os.path.join(folder, name, "sound3.snd"), "wb") as file:
            file.write(bank(sounds))
    pack = os.path.join(folder, "louder.sndmod")
    subprocess.run([os.path.abspath(sndbank_mod), "make", "originals",
                    "edited", pack, "--title", "Louder boom"], cwd=folder,
                   check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, DISPLAY=""))
    return pack


def check_mod_applied(folder):
    with open(os.path.join(folder, "sound3.snd"), "rb") as file:
        check(file.read() == bank(MOD_EDITED),
              "the bank is not the one the pack was made from")
    with open(os.path.join(folder, "sound3.snd.bak"), "rb") as file:
        check(file.read() == bank(SOUNDS), "the .bak is not the original")


def mod_drop_run(program, folder, sndbank_mod, screenshot_path):
    """A .sndmod dropped on the window is not opened as a bank: the box
    shows the pack's words and Enter applies it to the bank's folder, with
    a .bak; the bank shown is the one the pack wrote."""
    edited = MOD_EDITED
    pack = make_mod_pack(folder, sndbank_mod)
    try:
        window = open_bank_by_argument(program, folder, None)
        environment = program.environment
        x, y, width, height = geometry(environment, window)
        drop(environment, window, x + width // 2, y + height // 2, pack)
        time.sleep(1)
        if screenshot_path:
            save_png(screenshot(environment), screenshot_path)
        focus(environment, window)
        key(environment, "Return", pause=1)
        wait_until(lambda: os.path.exists(
            os.path.join(folder, "sound3.snd.bak")), 20, "the pack applied")
        check_mod_applied(folder)
        wait_for_title(environment, "sound3.snd" + TITLE_END)
        key(environment, "Return")  # what apply said
        # The bank opened again: a deletion saves the pack's sounds.
        key(environment, "Home")
        key(environment, "Delete")
        wait_for_title(environment, "*sound3.snd" + TITLE_END)
        saved_bank(environment, folder, edited[1:],
                   "an edit after the pack was applied")
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()


def mod_argument_run(program, folder, sndbank_mod):
    """sndbank-editor louder.sndmod, as a pack dropped on the program's
    icon: beside a bank it touches, the pack is offered for that bank, and
    Enter applies it."""
    pack = make_mod_pack(folder, sndbank_mod)
    with open(os.path.join(folder, "sound3.snd"), "wb") as file:
        file.write(bank(SOUNDS))
    try:
        program.start(folder, [os.path.basename(pack)], None)
        deadline = time.monotonic() + 60
        while program.environment is None and time.monotonic() < deadline:
            time.sleep(0.2)
        window = wait_for_title(program.environment,
                                "sound3.snd" + TITLE_END, 60)
        time.sleep(1)
        focus(program.environment, window)
        key(program.environment, "Return", pause=1)
        wait_until(lambda: os.path.exists(
            os.path.join(folder, "sound3.snd.bak")), 20, "the pack applied")
        check_mod_applied(folder)
        key(program.environment, "Return")  # what apply said
        key(program.environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()

def selected_row(shot, x, window_y, window_height):
    """The top and height of the selected row at column x: ImGui's
    highlight of a selected row, the table's one band of that colour."""
    width, height, rows = shot
    colours = {}
    for y in range(window_y, min(window_y + window_height, height)):
        colours.setdefault(pixel(shot, x, y), []).append(y)
    # The highlight is a run of rows 1.2 to 3 text lines high, the lowest
    # blue-grey band of that height: the filter's field above the table is
    # one too.
    bands = []
    for colour, ys in colours.items():
        r, g, b = colour
        if colour not in (WAVE, MARK) and b > r + 40 and b > g + 20 and \
                10 < len(ys) < 80 and ys[-1] - ys[0] + 1 == len(ys):
            bands.append((ys[0], len(ys)))
    if not bands:
        raise Failed("no selected row found")
    return max(bands)


def no_device_run(program, folder):
    """Without a sound device, Play is disabled and the editor says why."""
    try:
        open_bank_by_argument(program, folder, None)
        environment = program.environment
        key(environment, "space", pause=0.6)
        check(mark_time(screenshot(environment), 1) is None,
              "a position mark with no sound device")
        key(environment, "ctrl+q")
        program.wait(60)
    finally:
        program.kill()
    errors = program.errors()
    check("Play is disabled: no sound device (" in errors,
          "nothing says that Play is disabled: %r" % errors[-500:])
    check("Sound not initialized!" not in errors,
          "the command line's sound warning was shown")


def missing_tools(wine):
    needed = ["Xvfb", "xdotool", "sox", "lame"] + (["wine"] if wine else [])
    missing = [tool for tool in needed if not shutil.which(tool)]
    if importlib.util.find_spec("Xlib") is None:
        missing.append("python3-xlib")
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--editor", required=True)
    parser.add_argument("--sndbank", required=True,
                        help="the sndbank (with --wine, sndbank.exe) whose "
                        "-i writes the bank to compare with")
    parser.add_argument("--screenshot", help="where to keep the window's PNG, "
                        "taken as a sound plays (none without PulseAudio)")
    parser.add_argument("--sndbank-mod", help="the sndbank-mod that makes "
                        "the pack dropped on the window (none: not checked)")
    parser.add_argument("--mod-screenshot", help="where to keep the PNG of "
                        "the box that a dropped pack opens")
    parser.add_argument("--wine", action="store_true",
                        help="the editor is the Windows exe, run under Wine")
    args = parser.parse_args()
    missing = missing_tools(args.wine)
    if missing:
        print("editor check skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIPPED)
    scratch = tempfile.mkdtemp(prefix="sndbank-editor-")
    kind = WINE if args.wine else LINUX
    program = kind(args, scratch)
    pulse = None
    failed = ran = 0
    try:
        pulse_socket = None
        if shutil.which("pulseaudio"):
            pulse, pulse_socket = start_pulse(scratch)
        else:
            print("  (playback not checked: pulseaudio not installed)")
        runs = [
                ("open, hear, drop, edit and save: the bank that sndbank -i "
                 "writes, and a .bak",
                 lambda folder: main_run(program, folder, args.sndbank,
                                         pulse_socket)),
                ("no sound device: Play is disabled, and says why",
                 lambda folder: no_device_run(program, folder)),
                ("nothing saved is lost: a dropped text file, a bank changed "
                 "outside, Save As over a file",
                 lambda folder: safety_run(program, folder)),
                ("find: the filter, and several rows deleted as one step",
                 lambda folder: find_run(program, folder)),
                ("replace from a folder: each entry's file, one undo step",
                 lambda folder: replace_folder_run(program, folder))] + ([
                ("a dropped mod pack: shown, applied, the bank opened again",
                 lambda folder: mod_drop_run(program, folder,
                                             args.sndbank_mod,
                                             args.mod_screenshot)),
                ("a mod pack given on the command line: offered for the "
                 "bank beside it, and applied",
                 lambda folder: mod_argument_run(program, folder,
                                                 args.sndbank_mod))]
                if args.sndbank_mod else []) + ([
                ("auditioning: another row, Space, a seek, pause, Enter",
                 lambda folder: audition_run(program, folder, pulse_socket,
                                             args.screenshot)),
                ("a bank changed outside: a touch plays on, a lost sound "
                 "is said and the bank offered again",
                 lambda folder: lost_run(program, folder, pulse_socket))]
                if pulse_socket else []) + ([] if args.wine else [
                ("a window that behaves: its size, menus from the keyboard",
                 lambda folder: window_run(program, folder)),
                ("a desktop dialog: attached, in the bank's folder, and the "
                 "close button works", lambda folder: dialog_run(program,
                                                                 folder))])
        for label, run in runs:
            folder = tempfile.mkdtemp(dir=scratch)
            ran += 1
            try:
                run(folder)
                print("  ok   " + label)
            except (Failed, subprocess.SubprocessError, OSError) as problem:
                failed += 1
                print("  FAIL " + label)
                print("         %s" % problem)
                if hasattr(program, "err"):
                    print("         editor's output: %s" % program.errors()[-2000:])
    finally:
        program.stop()
        if pulse:
            pulse.terminate()
            pulse.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d of %d editor checks passed" % (ran - failed, ran))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
