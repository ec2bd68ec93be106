#!/usr/bin/python3
"""Drops files on an X window as a file manager does, over the XDND
protocol: what the editor's tests use in place of a drag with the mouse,
which Xvfb cannot make. Debian has no drag-source tool.

    xdnd_drop.py WINDOW X Y FILE...

WINDOW is the target's X window id; X and Y the drop point on the screen,
where the pointer is moved first (as the mouse moves it, through XTEST). Exit status 0 once the target has taken
the drop and said so (XdndFinished), 1 if it refused it or gave no answer
within 10 seconds. editor_check.py calls drop() itself, in its own process.
"""
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol
from Xlib.ext import xtest


class Refused(Exception):
    """The target refused the drop, or did not answer."""


def drop(target_id, x, y, paths, display_name=None):
    """Drops paths on the window target_id at x, y of the screen of
    display_name (DISPLAY when None); raises Refused when the window does
    not take them."""
    uris = "".join("file://" + urllib.parse.quote(path) + "\r\n"
                   for path in paths).encode()
    screen = display.Display(display_name)
    try:
        _drop(screen, target_id, x, y, uris)
    finally:
        screen.close()


def _drop(screen, target_id, x, y, uris):
    atom = screen.intern_atom
    root = screen.screen().root
    target = screen.create_resource_object("window", target_id)
    aware = target.get_full_property(atom("XdndAware"), Xatom.ATOM)
    if not aware:
        raise Refused("window %#x takes no drops (no XdndAware)" % target_id)
    version = min(5, aware.value[0])
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
    # Moved as a mouse moves it, which the target's toolkit sees as one.
    xtest.fake_input(screen, X.MotionNotify, x=x, y=y)
    screen.sync()
    time.sleep(0.2)

    def send(name, data):
        target.send_event(protocol.event.ClientMessage(
            window=target, client_type=atom(name), data=(32, data)))
        screen.flush()

    uri_list = atom("text/uri-list")
    send("XdndEnter", [source.id, version << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, x << 16 | y, X.CurrentTime,
                          atom("XdndActionCopy")])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not screen.pending_events():
            time.sleep(0.01)
            continue
        event = screen.next_event()
        if event.type == X.ClientMessage:
            kind = event.client_type
            data = event.data[1]
            if kind == atom("XdndStatus"):
                if not data[1] & 1:
                    send("XdndLeave", [source.id, 0, 0, 0, 0])
                    raise Refused("the window refused the drop")
                send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
            elif kind == atom("XdndFinished"):
                return
        elif event.type == X.SelectionRequest:
            requestor = event.requestor
            prop = event.property or event.target
            requestor.change_property(prop, event.target, 8, uris)
            requestor.send_event(protocol.event.SelectionNotify(
                time=event.time, requestor=requestor, selection=event.selection,
                target=event.target, property=prop))
            screen.flush()
    raise Refused("no answer from the window")


def main():
    try:
        drop(int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3]),
             sys.argv[4:])
    except Refused as refusal:
        sys.exit(str(refusal))


if __name__ == "__main__":
    main()
