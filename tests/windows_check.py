#!/usr/bin/env python3
"""End-to-end checks of the Windows build under Wine, as a user would meet
it: sndbank.exe taken from the release zip, run headless (messages on
standard output) and, for a few cases, under Xvfb, where each message is a
message box whose caption and text are read from Wine's trace.

    windows_check.py --zip build-windows/sndbank-VERSION-windows-x64.zip

Each case runs in a directory of its own, set up from bytes, and names the
first thing that differs. Exit status 0 when every case passes.
"""
import argparse
import glob
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "scripts", "wine-run.sh")

# --- files made from bytes --------------------------------------------------


def bank(sounds):
    """A bank laid out as import writes it, from (name, signed bytes)."""
    head = struct.pack("<h", len(sounds))
    offset = 2 + 16 * len(sounds)
    for name, data in sounds:
        head += name.ljust(8, b"\0")[:8] + struct.pack("<ii", offset, len(data))
        offset += len(data)
    return head + b"".join(data for _, data in sounds)


def wav(data):
    """The WAV file export writes for signed bank bytes."""
    unsigned = bytes(b ^ 0x80 for b in data)
    return (b"RIFF" + struct.pack("<I", 36 + len(unsigned)) + b"WAVE" +
            b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 22050, 1, 8) +
            b"data" + struct.pack("<I", len(unsigned)) + unsigned)


BOOM = bytes([0x00, 0x7F, 0x80])
BANG = bytes(range(0, 256, 3))
BANK = bank([(b"boom", BOOM), (b"bang", BANG)])
OLD_BANK = bank([(b"old", b"\x01\x02")])
EXPORTED = {"boom.wav": wav(BOOM), "bang.wav": wav(BANG),
            "sound1.snd.txt": b"boom\r\nbang\r\n"}
USAGE = ("Parameters:\n-e          exports all sounds to wav files\n"
         "-e #      exports sounds from sound#.snd to wav files\n"
         "-i # filename     imports wav files listed in specified file to snd "
         "file specified by #")
# Entries whose names are not plain file names on Windows only.
WINDOWS_NAMES = [(b"C:x", b"\x01"), (b"NUL", b"\x02"), (b"a*b?", b"\x03"),
                 (b"aux.1", b"\x04"), (b"end.", b"\x05"), (b"plain", b"\x06")]


def saved_as(bank_number, number, name):
    return ("Entry %d of sound%d.snd is saved as %s: its name is not a plain "
            "file name" % (number, bank_number, name))


def repeats(bank_number, number, name):
    return ("Entry %d of sound%d.snd repeats the name %s; its WAV file "
            "replaces the earlier one" % (number, bank_number, name))


# Names that no two machines read alike through their code pages: Windows-1252
# bytes, UTF-8, both in one name, and a byte that Windows-1252 maps above
# Latin-1. Each is the file of the same Unicode name everywhere.
UNICODE_NAMES = [(b"caf\xe9", b"\x01"), (b"\xd1\x81\xd0\xbf", b"\x02"),
                 (b"\xe9t\xc3\xa9", b"\x03"), (b"\x80uro", b"\x04"),
                 (b"\x83\x41", b"\x05")]
UNICODE_FILES = {"sound3.snd.txt": b"".join(n + b"\r\n" for n, _ in UNICODE_NAMES),
                 "caf\u00e9.wav": wav(b"\x01"), "\u0441\u043f.wav": wav(b"\x02"),
                 "\u00e9t\u00e9.wav": wav(b"\x03"), "\u20acuro.wav": wav(b"\x04"),
                 "\u0192A.wav": wav(b"\x05")}
# Pairs that differ only in the case of accented letters, and one name in
# Windows-1252 and in UTF-8.
MEETING_NAMES = [(b"d\xe9j\xe0", b"\x01"), (b"D\xc9J\xc0", b"\x02"),
                 (b"\xe9t\xe9", b"\x03"), (b"\xc9T\xc9", b"\x04"),
                 (b"caf\xe9", b"\x05"), (b"caf\xc3\xa9", b"\x06")]
MORE_DEVICES = [(b"nul .a", b"\x01"), (b"CONOUT$", b"\x02"),
                (b"conin$.x", b"\x03"), (b"COM\xb9", b"\x04"),
                (b"lpt\xc2\xb2.y", b"\x05")]
LIST_SOUNDS = {"boom.wav": wav(BOOM), "caf\u00e9.wav": wav(BANG)}
LIST_BANK = bank([(b"boom", BOOM), (b"caf\xc3\xa9", BANG)])
# A bank dropped from a game folder, and what export writes beside it.
DROP_BANK = {"game/sound3.snd": BANK}
DROPPED = {"game/sound3.snd.txt": b"boom\r\nbang\r\n",
           "game/boom.wav": wav(BOOM), "game/bang.wav": wav(BANG)}
# A hundred names that Windows would take for drives or wildcards.
UNSAFE_NAMES = [(b"n%s%d" % (b":?"[i % 2:i % 2 + 1], i), bytes([i]))
                for i in range(100)]
UNSAFE_SAVED = ["n_%d" % i for i in range(100)]
# A bank cut after its directory: each of its 100 entries lies outside it.
CUT_NAMES = [b"e%d" % i for i in range(100)]
CUT_BANK = bank([(name, b"\x01") for name in CUT_NAMES])[:2 + 16 * 100]
CUT_EXPORT = dict({"sound2.snd": CUT_BANK,
                   "sound2.snd.txt": b"".join(n + b"\r\n" for n in CUT_NAMES)},
                  **{"e%d.wav" % i: wav(b"") for i in range(100)})
LOST_LIST = b"".join(b"s%d\r\n" % i for i in range(100))
FOLDED_LOG = " (with the output redirected to a file, each is written there)"
UNSAFE_EXPORT = dict({"sound6.snd": bank(UNSAFE_NAMES),
                      "sound6.snd.txt": b"".join(
                          name.encode() + b"\r\n" for name in UNSAFE_SAVED)},
                     **{name + ".wav": wav(bytes([i]))
                        for i, name in enumerate(UNSAFE_SAVED)})
# The code pages that the name cases run under: Western European, then
# Japanese, where a double-byte character may swallow the next byte.
CODEPAGES = [("1252", "en_US.UTF-8"), ("932", "ja_JP.UTF-8")]


# --- the cases --------------------------------------------------------------

# Each case: files before the run; the arguments; the status; the messages,
# in order (lines headless, (caption, text) pairs under Xvfb); and the files
# the directory must hold afterwards, with their bytes (None: any bytes).
CASES = [
    dict(label="export: byte-identical WAV files and a CR LF list",
         before={"sound1.snd": BANK}, args=["-e", "1"], status=0, messages=[],
         after=dict(EXPORTED, **{"sound1.snd": BANK})),
    dict(label="import of the export: the same bank, byte for byte",
         before=EXPORTED, args=["-i", "1", "sound1.snd.txt"], status=0,
         messages=[], after=dict(EXPORTED, **{"SOUND1.SND": BANK})),
    # Windows ignores case: SOUND1.SND is the game's sound1.snd, which is
    # replaced whole, under the name it had.
    dict(label="import replaces sound1.snd, the same file as SOUND1.SND",
         before=dict(EXPORTED, **{"sound1.snd": OLD_BANK}),
         args=["-i", "1", "sound1.snd.txt"], status=0, messages=[],
         after=dict(EXPORTED, **{"sound1.snd": BANK})),
    dict(label="import over an existing bank replaces it whole",
         before=dict(EXPORTED, **{"SOUND1.SND": OLD_BANK}),
         args=["-i", "1", "sound1.snd.txt"], status=0, messages=[],
         after=dict(EXPORTED, **{"SOUND1.SND": BANK})),
    dict(label="a failed import leaves the old bank and no temporary file",
         before={"list.txt": b"boom\r\nlost\r\n", "boom.wav": wav(BOOM),
                 "SOUND1.SND": OLD_BANK},
         args=["-i", "1", "list.txt"], status=1,
         messages=["Couldn't open lost.wav for input: no such file, nor a "
                   ".flac, .ogg, .opus, .mp3, .aiff or .aif file of that name"],
         after={"list.txt": b"boom\r\nlost\r\n", "boom.wav": wav(BOOM),
                "SOUND1.SND": OLD_BANK}),
    dict(label="names that Windows takes for drives, wildcards or devices",
         before={"sound2.snd": bank(WINDOWS_NAMES)}, args=["-e", "2"],
         status=0,
         messages=[saved_as(2, 1, "C_x"), saved_as(2, 2, "NUL_"),
                   saved_as(2, 3, "a_b_"), saved_as(2, 4, "aux_.1"),
                   saved_as(2, 5, "end_")],
         after={"sound2.snd": bank(WINDOWS_NAMES),
                "sound2.snd.txt": b"C_x\r\nNUL_\r\na_b_\r\naux_.1\r\nend_\r\n"
                                  b"plain\r\n",
                "C_x.wav": wav(b"\x01"), "NUL_.wav": wav(b"\x02"),
                "a_b_.wav": wav(b"\x03"), "aux_.1.wav": wav(b"\x04"),
                "end_.wav": wav(b"\x05"), "plain.wav": wav(b"\x06")}),
    # Windows takes Boom and boom for one file: the later entry's WAV file
    # replaces the earlier one's, which is reported as for equal names.
    dict(label="names that differ only in case are one file",
         before={"sound4.snd": bank([(b"Boom", BOOM), (b"boom", BANG)])},
         args=["-e", "4"], status=1,
         messages=["Entry 2 of sound4.snd repeats the name boom; its WAV file "
                   "replaces the earlier one"],
         after={"sound4.snd": bank([(b"Boom", BOOM), (b"boom", BANG)]),
                "sound4.snd.txt": b"Boom\r\nboom\r\n",
                "Boom.wav": wav(BANG)}),
    # In text mode a Ctrl-Z ends the list, and the sounds after it would be
    # lost with status 0; read as bytes, it is part of a name.
    dict(label="a Ctrl-Z in the list does not end it",
         before={"list.txt": b"boom\r\n\x1abang\r\nboom\r\n",
                 "boom.wav": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=1,
         messages=["Couldn't open ?bang.wav for input: no such file, nor a "
                   ".flac, .ogg, .opus, .mp3, .aiff or .aif file of that name"],
         after={"list.txt": b"boom\r\n\x1abang\r\nboom\r\n",
                "boom.wav": wav(BOOM)}),
    # Names in Windows-1252 (old banks) and UTF-8 become the same Unicode
    # file names on every machine, whatever its code page, and come back
    # byte for byte.
    dict(label="export: Windows-1252 and UTF-8 names as Unicode file names",
         codepages=True, before={"sound3.snd": bank(UNICODE_NAMES)},
         args=["-e", "3"], status=0, messages=[],
         after=dict(UNICODE_FILES, **{"sound3.snd": bank(UNICODE_NAMES)})),
    dict(label="import of those files: the same bank, byte for byte",
         codepages=True, before=UNICODE_FILES,
         args=["-i", "3", "sound3.snd.txt"], status=0, messages=[],
         after=dict(UNICODE_FILES, **{"SOUND3.SND": bank(UNICODE_NAMES)})),
    # Windows takes these pairs for one file: each later one is reported.
    dict(label="names that meet in one file, in any alphabet or encoding",
         codepages=True, before={"sound4.snd": bank(MEETING_NAMES)},
         args=["-e", "4"], status=1,
         messages=[repeats(4, 2, "D\u00c9J\u00c0"),
                   repeats(4, 4, "\u00c9T\u00c9"),
                   repeats(4, 6, "caf\u00e9")],
         after={"sound4.snd": bank(MEETING_NAMES),
                "sound4.snd.txt": b"".join(n + b"\r\n" for n, _ in MEETING_NAMES),
                "d\u00e9j\u00e0.wav": wav(b"\x02"),
                "\u00e9t\u00e9.wav": wav(b"\x04"),
                "caf\u00e9.wav": wav(b"\x06")}),
    dict(label="devices that Windows also keeps: spaces, console, superscripts",
         codepages=True, before={"sound5.snd": bank(MORE_DEVICES)},
         args=["-e", "5"], status=0,
         messages=[saved_as(5, 1, "nul_ .a"), saved_as(5, 2, "CONOUT$_"),
                   saved_as(5, 3, "conin$_.x"),
                   saved_as(5, 4, "COM\u00b9_"),
                   saved_as(5, 5, "lpt\u00b2_.y")],
         after={"sound5.snd": bank(MORE_DEVICES),
                "sound5.snd.txt": b"nul_ .a\r\nCONOUT$_\r\nconin$_.x\r\n"
                                  b"COM\xb9_\r\nlpt\xc2\xb2_.y\r\n",
                "nul_ .a.wav": wav(b"\x01"), "CONOUT$_.wav": wav(b"\x02"),
                "conin$_.x.wav": wav(b"\x03"),
                "COM\u00b9_.wav": wav(b"\x04"),
                "lpt\u00b2_.y.wav": wav(b"\x05")}),
    # Lists as Windows users have them: any name, and as Notepad and old
    # editors save them.
    dict(label="a list whose own name is Cyrillic", codepages=True,
         before=dict(LIST_SOUNDS, **{"\u0441\u043f\u0438\u0441\u043e\u043a.txt":
                                     b"boom\r\ncaf\xc3\xa9\r\n"}),
         args=["-i", "1", "\u0441\u043f\u0438\u0441\u043e\u043a.txt"], status=0,
         messages=[],
         after=dict(LIST_SOUNDS, **{"\u0441\u043f\u0438\u0441\u043e\u043a.txt": None,
                                    "SOUND1.SND": LIST_BANK})),
] + [
    dict(label="a list " + kind, codepages=True,
         before=dict(LIST_SOUNDS, **{"list.txt": text}),
         args=["-i", "1", "list.txt"], status=0, messages=[],
         after=dict(LIST_SOUNDS, **{"list.txt": text, "SOUND1.SND": LIST_BANK}))
    for kind, text in [
        ("with a UTF-8 byte order mark", b"\xef\xbb\xbfboom\r\ncaf\xc3\xa9\r\n"),
        ("in UTF-16 LE", "\ufeffboom\r\ncaf\u00e9\r\n".encode("utf-16-le")),
        ("in UTF-16 BE", "\ufeffboom\r\ncaf\u00e9\r\n".encode("utf-16-be")),
        ("ended by Ctrl-Z", b"boom\r\ncaf\xc3\xa9\r\n\x1a"),
    ]
] + [
    # Files dropped on the exe arrive as full paths, and the working folder
    # is whatever Explorer gives: each is done in its own folder.
    dict(label="a bank dropped on the exe, from another working folder",
         before=DROP_BANK, args=["@\\game\\sound3.snd"], status=0,
         messages=["sound3.snd: 2 sounds and sound3.snd.txt written to "
                   "*\\game"],
         after=dict(DROP_BANK, **DROPPED)),
    dict(label="a list dropped on the exe",
         before=DROPPED, args=["@\\game\\sound3.snd.txt"], status=0,
         messages=["sound3.snd.txt: 2 sounds written to SOUND3.SND in "
                   "*\\game"],
         after=dict(DROPPED, **{"game/SOUND3.SND": BANK})),
    dict(label="two banks of two folders dropped at once",
         before=dict(DROP_BANK, **{"mods/SOUND4.SND": bank([(b"pop", BOOM)])}),
         args=["@\\game\\sound3.snd", "@\\mods\\SOUND4.SND"], status=0,
         messages=["sound3.snd: 2 sounds and sound3.snd.txt written to *\\game"
                   "\nSOUND4.SND: 1 sound and SOUND4.SND.txt written to "
                   "*\\mods"],
         after=dict(DROP_BANK, **DROPPED, **{
             "mods/SOUND4.SND": bank([(b"pop", BOOM)]),
             "mods/SOUND4.SND.txt": b"pop\r\n", "mods/pop.wav": wav(BOOM)})),
    dict(label="a drop ends with one box that says what was done", x11=True,
         before=DROP_BANK, args=["@\\game\\sound3.snd"], status=0,
         messages=[("sndbank", "sound3.snd: 2 sounds and sound3.snd.txt "
                    "written to *\\game")],
         after=dict(DROP_BANK, **DROPPED)),
    dict(label="a bank and its list dropped at once: one box", x11=True,
         before=dict(DROPPED, **{"game/sound3.snd": BANK}),
         args=["@\\game\\sound3.snd", "@\\game\\sound3.snd.txt"],
         status=0,
         messages=[("sndbank", "sound3.snd: 2 sounds and sound3.snd.txt "
                    "written to *\\game\nsound3.snd.txt: 2 sounds written "
                    "to SOUND3.SND in *\\game")],
         # SOUND3.SND is sound3.snd on Windows: replaced by the same bank.
         after=dict(DROP_BANK, **DROPPED)),
    # Output to a file, as `sndbank -e > log.txt` in a batch file: every
    # message is a line there, and no box waits for a click.
    dict(label="output to a file: every message there, no box", x11=True,
         log=True, before={"sound6.snd": bank(UNSAFE_NAMES)},
         args=["-e", "6"], status=0,
         messages=[saved_as(6, number + 1, name)
                   for number, name in enumerate(UNSAFE_SAVED)],
         after=UNSAFE_EXPORT),
    # Where each message is a box, notices of one kind are folded after
    # the third: a bank of 100 unsafe names takes 4 clicks, not 100.
    dict(label="a bank of 100 unsafe names: four boxes", x11=True,
         before={"sound6.snd": bank(UNSAFE_NAMES)}, args=["-e", "6"],
         status=0,
         messages=[("sndbank", saved_as(6, number + 1, UNSAFE_SAVED[number]))
                   for number in range(3)] +
                  [("sndbank", "97 more entries of sound6.snd are saved under "
                    "changed names: sound6.snd.txt lists every name")],
         after=UNSAFE_EXPORT),
    dict(label="a list that repeats one name 20 times: four boxes", x11=True,
         before={"list.txt": b"boom\r\n" * 20, "boom.wav": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=0,
         messages=[("sndbank", "Lines %d (boom) and %d (boom) of list.txt give "
                    "the same bank name boom: an export of the bank keeps only "
                    "the sound of line %d" % (line, line + 1, line + 1))
                   for line in (1, 2, 3)] +
                  [("sndbank", "16 more lines of list.txt give a bank name "
                    "that an earlier line gives")],
         after={"list.txt": b"boom\r\n" * 20, "boom.wav": wav(BOOM),
                "SOUND1.SND": bank([(b"boom", BOOM)] * 20)}),
    # Failures of every entry or line fold too: a bank cut short, a list
    # run in the wrong folder.
    dict(label="a bank cut after its directory: four boxes", x11=True,
         before={"sound2.snd": CUT_BANK}, args=["-e", "2"], status=1,
         messages=[("sndbank", "sound2.snd is damaged: entry %d (e%d) lies "
                    "outside the file" % (number, number - 1))
                   for number in (1, 2, 3)] +
                  [("sndbank", "97 more entries of sound2.snd lie outside "
                    "the file" + FOLDED_LOG)],
         after=CUT_EXPORT),
    dict(label="a list of 100 sounds, none of them there: four boxes",
         x11=True, before={"list.txt": LOST_LIST},
         args=["-i", "1", "list.txt"], status=1,
         messages=[("sndbank", "Couldn't open s%d.wav for input: no such "
                    "file, nor a .flac, .ogg, .opus, .mp3, .aiff or .aif file "
                    "of that name" % line) for line in (0, 1, 2)] +
                  [("sndbank", "97 more lines of list.txt name sound files "
                    "that cannot be read" + FOLDED_LOG)],
         after={"list.txt": LOST_LIST}),
    # "> nul" in a batch file asks for silence: no box waits for a click.
    dict(label="a batch file's > nul: no box", x11=True, nul=True,
         before={"sound6.snd": bank(UNSAFE_NAMES)}, args=["-e", "6"],
         status=0, messages=[], after=UNSAFE_EXPORT),
    # One folder spelt two ways is still one folder: a name that two
    # dropped banks share is reported, not written over unseen.
    dict(label="two banks of one folder spelt two ways: a repeat reported",
         before=dict(DROP_BANK, **{"game/sound4.snd": bank([(b"boom", BANG)])}),
         args=["@\\game\\sound3.snd", "@\\GAME\\sound4.snd"], status=1,
         messages=[repeats(4, 1, "boom"),
                   "sound3.snd: 2 sounds and sound3.snd.txt written to "
                   "*\\game\nsound4.snd: not done in full, as the messages "
                   "before say"],
         after=dict(dict(DROP_BANK, **DROPPED), **{
             "game/sound4.snd": bank([(b"boom", BANG)]),
             "game/sound4.snd.txt": b"boom\r\n", "game/boom.wav": wav(BANG)})),
    # A line finds NAME.wav, .flac and the rest in turn, and Windows matches
    # the extension in any case.
    dict(label="a sound found as boom.FLAC",
         before={"list.txt": b"boom\r\n", "boom.FLAC": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=0, messages=[],
         after={"list.txt": b"boom\r\n", "boom.FLAC": wav(BOOM),
                "SOUND1.SND": bank([(b"boom", BOOM)])}),
    dict(label="usage text: status 0", before={}, args=[], status=0,
         messages=[USAGE], after={}),
    dict(label="no command: status 2", before={}, args=["-x"], status=2,
         messages=[], after={}),
    dict(label="-i without a list: status 2", before={}, args=["-i", "1"],
         status=2, messages=[], after={}),
    dict(label="a missing bank: status 1", before={}, args=["-e", "7"],
         status=1, messages=["Couldn't open sound7.snd for input"], after={}),
    dict(label="a missing list: status 1", before={},
         args=["-i", "1", "none.txt"], status=1,
         messages=["Could not open none.txt for input"], after={}),
    # Under Xvfb: real message boxes, captioned with the program's name.
    dict(label="message box: the usage text", x11=True, before={}, args=[],
         status=0, messages=[("sndbank", USAGE)], after={}),
    dict(label="message boxes: two notices, then the bank is written",
         x11=True,
         before={"list.txt": b"explosion_big\r\nexplosion_small\r\n",
                 "explosion_big.wav": wav(BOOM),
                 "explosion_small.wav": wav(BANG)},
         args=["-i", "1", "list.txt"], status=0,
         messages=[("sndbank", "Lines 1 (explosion_big) and 2 (explosion_small)"
                    " of list.txt give the same bank name explosio: an export"
                    " of the bank keeps only the sound of line 2"),
                   ("sndbank", "2 names in list.txt are longer than 8 "
                    "characters: the bank keeps their first 8")],
         after={"list.txt": None, "explosion_big.wav": None,
                "explosion_small.wav": None,
                "SOUND1.SND": bank([(b"explosio", BOOM),
                                    (b"explosio", BANG)])}),
    dict(label="message box: a missing bank, status 1", x11=True, before={},
         args=["-e", "3"], status=1,
         messages=[("sndbank", "Couldn't open sound3.snd for input")],
         after={}),
]


def unescape(text):
    """Wine's debugstr_w escapes, back to text."""
    out, i = "", 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            code = text[i + 1]
            if code in 'nrt"\\':
                out += {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)
                i += 2
                continue
            out += chr(int(text[i + 1:i + 5], 16))
            i += 5
            continue
        out += text[i]
        i += 1
    return out


def matches(expected, got):
    """A message, where each * stands for any text (a folder's path, say)."""
    pattern = ".*".join(re.escape(part) for part in expected.split("*"))
    return re.fullmatch(pattern, got, re.S) is not None


def windows_path(path):
    """A path as the program sees it: Wine's Z: drive is the root."""
    return "Z:" + path.replace("/", "\\")


def write_files(directory, files):
    """Files by their paths under directory, folders made as needed."""
    for name, contents in files.items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(contents)


def line_problems(text, messages):
    """Messages written as lines, CR LF each; a message of several lines
    gives one line each."""
    if text and not text.endswith(b"\r\n"):
        return ["output %r does not end with CR LF" % text[-40:]]
    lines = text.decode("utf-8", "replace").split("\r\n")[:-1] if text else []
    expected = [line for message in messages for line in message.split("\n")]
    if len(lines) != len(expected) or not all(
            matches(e, g) for g, e in zip(lines, expected)):
        return ["output %r, expected %r" % (lines, expected)]
    return []


def read_boxes(path):
    """The boxes of a run, as (caption, text) pairs."""
    with open(path, encoding="utf-8", errors="replace") as file:
        return [tuple(unescape(field) for field in line.rstrip("\n").split("\t", 1))
                for line in file if line.strip()]


def run_case(case, exe, scratch, locale=None):
    directory = tempfile.mkdtemp(dir=scratch)
    write_files(directory, case["before"])
    boxes = os.path.join(scratch, "boxes.tsv")
    log = os.path.join(scratch, "log.txt")
    command = [RUNNER, "--timeout", "60"]
    if case.get("x11"):
        command += ["--x11", "--boxes", boxes]
        # In a console of its own, as a double-click or a drop starts it,
        # unless its output goes to a file.
        if not case.get("log") and not case.get("nul"):
            command += ["--console"]
    # "@" stands for the case's folder, as a drop names files.
    args = [arg.replace("@", windows_path(directory)) for arg in case["args"]]
    if case.get("nul"):
        # A batch file beside the case's folder runs the program, its output
        # sent to NUL; the batch file's status is the program's.
        batch = os.path.join(scratch, "quiet.bat")
        with open(batch, "w", newline="\r\n") as file:
            file.write('@"%s" %s > nul\n' % (windows_path(os.path.abspath(exe)),
                                             " ".join(args)))
        exe, args = batch, []
    # Wine takes the ANSI code page from the locale.
    environment = dict(os.environ, LC_ALL=locale) if locale else None
    # The runner ends the program after 60 s; this guards against anything
    # else that would hold the output open.
    with open(log, "wb") as output:
        run = subprocess.run(command + [directory, exe] + args,
                             stdout=output if case.get("log") else subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             timeout=120, env=environment)
    problems = []
    if run.returncode != case["status"]:
        problems.append("status %d, expected %d" % (run.returncode,
                                                    case["status"]))
    if case.get("log"):
        # Standard output is a file: every message goes there, no box opens.
        got = read_boxes(boxes)
        if got:
            problems.append("message boxes %r, expected none" % got)
        with open(log, "rb") as file:
            problems += line_problems(file.read(), case["messages"])
    elif case.get("x11"):
        got = read_boxes(boxes)
        expected = case["messages"]
        if len(got) != len(expected) or not all(
                g[0] == e[0] and matches(e[1], g[1]) for g, e in zip(got, expected)):
            problems.append("message boxes %r, expected %r" % (got, expected))
        if run.stdout:
            problems.append("output beside the boxes: %r" % run.stdout)
    else:
        problems += line_problems(run.stdout, case["messages"])
    problems += compare_files(directory, case["after"])
    return problems, run.stderr.decode("utf-8", "replace")


def files_under(directory):
    """Every file under directory, by its path from there."""
    found = []
    for folder, _, names in os.walk(directory):
        found += [os.path.relpath(os.path.join(folder, name), directory)
                  for name in names]
    return sorted(found)


def compare_files(directory, expected):
    problems = []
    for name in files_under(directory):
        if name not in expected:
            problems.append("unexpected file %r" % name)
    for name, contents in expected.items():
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            problems.append("%s is missing" % name)
            continue
        if contents is None:
            continue
        with open(path, "rb") as file:
            actual = file.read()
        if actual != contents:
            at = next((i for i, (a, b) in enumerate(zip(contents, actual))
                       if a != b), min(len(contents), len(actual)))
            problems.append("%s differs first at byte %d (sizes %d and %d)"
                            % (name, at, len(contents), len(actual)))
    return problems


# Sound files of every form, made by Debian's encoders from one source: each
# must import as the source does, as on Linux (tests/sound_files_test.cpp).
SOURCE_COMMAND = ("sox -V1 -n -r 44100 -c 2 -b 16 source.wav synth 0.5 "
                  "sine 200-4000 sine 440 gain -3")
SOUND_FORMS = [
    # form, command from source.wav, file, lossless, length tolerance
    ("FLAC", "flac -s -o sound.flac source.wav", "sound.flac", True, 0),
    ("AIFF", "sox source.wav sound.aiff", "sound.aiff", True, 0),
    ("Wave64 named .wav", "sox source.wav -t w64 sound.wav", "sound.wav",
     True, 0),
    ("CAF named .wav", "sox source.wav -t caf sound.wav", "sound.wav", True, 0),
    ("Sun/NeXT AU named .wav", "sox source.wav -t au sound.wav", "sound.wav",
     True, 0),
    ("Ogg Vorbis", "oggenc -Q -o sound.ogg source.wav", "sound.ogg", False, 0),
    ("Ogg Opus", "opusenc --quiet source.wav sound.opus", "sound.opus", False,
     0),
    ("MP3", "lame --quiet source.wav sound.mp3", "sound.mp3", False, 22),
    ("MP3 without a LAME header", "lame --quiet -t source.wav sound.mp3",
     "sound.mp3", False, 576),
]


def imported_sound(exe, directory):
    """Imports the one sound of list.txt; its bank data, or the output."""
    run = subprocess.run([RUNNER, "--timeout", "60", directory, exe, "-i", "1",
                          "list.txt"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                         timeout=120)
    path = os.path.join(directory, "SOUND1.SND")
    if run.returncode != 0 or not os.path.exists(path):
        return None, run.stdout.decode("utf-8", "replace")
    with open(path, "rb") as file:
        return file.read()[18:], ""


def snr_db(reference, sound):
    """Signal-to-noise ratio over the length both have, in dB."""
    signed = lambda byte: byte - 256 if byte > 127 else byte
    pairs = list(zip(map(signed, reference), map(signed, sound)))
    signal = sum(wanted * wanted for wanted, _ in pairs)
    noise = sum((wanted - got) ** 2 for wanted, got in pairs)
    return math.inf if noise == 0 else 10 * math.log10(signal / noise)


def sound_forms(exe, scratch):
    """Every form imports: lossless ones byte for byte as their WAV source,
    lossy ones at its length and at least 20 dB SNR."""
    problems = []
    source = tempfile.mkdtemp(dir=scratch)
    subprocess.run(SOURCE_COMMAND, shell=True, cwd=source, check=True)
    write_files(source, {"list.txt": b"source\r\n"})
    reference, out = imported_sound(exe, source)
    if reference is None:
        return ["the source did not import: %r" % out]
    for form, command, name, lossless, tolerance in SOUND_FORMS:
        directory = tempfile.mkdtemp(dir=scratch)
        shutil.copy(os.path.join(source, "source.wav"), directory)
        subprocess.run(command + " && rm source.wav", shell=True,
                       cwd=directory, check=True)
        write_files(directory, {"list.txt": b"sound\r\n"})
        sound, out = imported_sound(exe, directory)
        if sound is None:
            problems.append("%s: not imported: %r" % (form, out))
        elif lossless and sound != reference:
            problems.append("%s: not the source's bank data" % form)
        elif not lossless and abs(len(sound) - len(reference)) > tolerance:
            problems.append("%s: %d bank bytes, the source %d" %
                            (form, len(sound), len(reference)))
        elif not lossless and snr_db(reference, sound) < 20:
            problems.append("%s: %.1f dB against the source" %
                            (form, snr_db(reference, sound)))
    return problems


def release_zip(archive, version):
    """The zip holds the guide for Windows users as the repository keeps it,
    with CR LF line ends, and an exe that says what it is."""
    problems = []
    top = "sndbank-%s-windows-x64/" % version
    with open(os.path.join(HERE, "..", "windows", "README.txt"), "rb") as file:
        guide = file.read().replace(b"\n", b"\r\n")
    try:
        if archive.read(top + "README.txt") != guide:
            problems.append("README.txt is not windows/README.txt with CR LF")
    except KeyError:
        problems.append("no README.txt in the zip")
    exe = archive.read(top + "sndbank.exe")
    # Each value of the version resource follows its key, both in UTF-16
    # and apart by padding.
    for key, value in [("ProductName", "sndbank"), ("FileVersion", version),
                       ("ProductVersion", version),
                       ("FileDescription", "sndbank: "),
                       ("LegalCopyright", "Copyright "),
                       ("OriginalFilename", "sndbank.exe")]:
        if not re.search(key.encode("utf-16-le") + b"(\0\0)+" +
                         value.encode("utf-16-le"), exe):
            problems.append("version resource: no %s %r" % (key, value))
    for setting in [b"<longPathAware", b"PerMonitorV2",
                    b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]:
        if setting not in exe:
            problems.append("manifest: no %s" % setting.decode())
    # The editor: a program of the window (no console), with its own name,
    # the same manifest, and an icon.
    try:
        editor = archive.read(top + "sndbank-editor.exe")
    except KeyError:
        return problems + ["no sndbank-editor.exe in the zip"]
    for key, value in [("OriginalFilename", "sndbank-editor.exe"),
                       ("FileDescription", "sndbank editor: "),
                       ("FileVersion", version)]:
        if not re.search(key.encode("utf-16-le") + b"(\0\0)+" +
                         value.encode("utf-16-le"), editor):
            problems.append("editor's version resource: no %s %r" % (key, value))
    if b"PerMonitorV2" not in editor:
        problems.append("editor's manifest: no PerMonitorV2")
    pe = struct.unpack_from("<I", editor, 0x3C)[0]
    subsystem = struct.unpack_from("<H", editor, pe + 24 + 68)[0]
    if subsystem != 2:  # IMAGE_SUBSYSTEM_WINDOWS_GUI
        problems.append("sndbank-editor.exe is no GUI program (subsystem %d)"
                        % subsystem)
    return problems


def editor_under_wine(exe, scratch):
    """The editor's end-to-end check (tests/editor/editor_check.py), on the
    exe from the zip: opened by argument, played, a drop, edits, a save."""
    editor = os.path.join(os.path.dirname(exe), "sndbank-editor.exe")
    run = subprocess.run(
        ["/usr/bin/python3", os.path.join(HERE, "editor", "editor_check.py"),
         "--wine", "--editor", editor, "--sndbank", exe,
         "--screenshot", os.path.join(scratch, "editor-wine.png")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    output = run.stdout.decode("utf-8", "replace")
    if run.returncode == 0:
        return []
    return [line.strip() for line in output.splitlines()
            if line.strip() and not line.startswith("  ok")]


# Sends the close button's message (WM_DELETE_WINDOW) to the window of that
# name, as a user's click on it would. Debian's python3-xlib, which the
# system's Python has.
CLOSE_WINDOW = """
import sys
from Xlib import X, display, protocol
screen = display.Display()
def windows(window):
    yield window
    for child in window.query_tree().children:
        yield from windows(child)
for window in windows(screen.screen().root):
    if window.get_wm_name() == sys.argv[1]:
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(
            window=window, client_type=protocols,
            data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        screen.flush()
        sys.exit(0)
sys.exit(1)
"""


def console_closed(exe, scratch):
    """The console window closed while a box waits: no temporary file is
    left, whether the program is told (Windows) or ended without notice
    (Wine)."""
    directory = tempfile.mkdtemp(dir=scratch)
    write_files(directory, {"sound2.snd": bank(UNSAFE_NAMES)})
    run = subprocess.Popen([RUNNER, "--x11", "--console", "--no-click",
                            "--timeout", "60", directory, exe, "-e", "2"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL)
    problems = []
    deadline = time.monotonic() + 45
    # The first notice is a box, shown while the new list has no name yet.
    while time.monotonic() < deadline and not any(
            name.startswith("sound2.snd.txt.") for name in os.listdir(directory)):
        time.sleep(0.2)
    time.sleep(2)
    state = os.environ.get("WINE_RUN_STATE",
                           os.path.join(HERE, "..", "build-windows", "wine"))
    with open(os.path.join(state, "xvfb.display")) as file:
        environment = dict(os.environ, DISPLAY=":" + file.read().strip())
    closed = subprocess.run(["/usr/bin/python3", "-c", CLOSE_WINDOW,
                             windows_path(exe)], env=environment)
    if closed.returncode != 0:
        problems.append("no console window to close")
    run.wait(timeout=90)
    time.sleep(1)
    left = sorted(set(os.listdir(directory)) - {"sound2.snd"})
    if left:
        problems.append("left behind %r" % left)
    return problems


def interrupted_imports(exe, scratch):
    """Ctrl-C during an import, at several points: the old bank or the new
    one stays, whole, and no temporary file is left."""
    directory = tempfile.mkdtemp(dir=scratch)
    ramp = bytes(range(256)) * 2048  # 512 KiB
    sounds = [(b"s%03d" % i, ramp[i:] + ramp[:i]) for i in range(128)]
    new_bank = bank(sounds)
    files = {"list.txt": b"".join(name + b"\r\n" for name, _ in sounds)}
    files.update({name.decode() + ".wav": wav(data) for name, data in sounds})
    for name, contents in files.items():
        with open(os.path.join(directory, name), "wb") as file:
            file.write(contents)
    command = [RUNNER, "--timeout", "60", directory, exe, "-i", "1",
               "list.txt"]
    # A whole run first, to know how long one takes.
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True, timeout=120)
    whole = time.monotonic() - start
    problems = []
    interrupted = 0
    for fraction in (0.3, 0.45, 0.6, 0.75, 0.9):
        delay = fraction * whole
        with open(os.path.join(directory, "SOUND1.SND"), "wb") as file:
            file.write(OLD_BANK)
        run = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
        time.sleep(delay)
        run.send_signal(signal.SIGINT)
        run.wait(timeout=120)
        left = sorted(set(os.listdir(directory)) - set(files) - {"SOUND1.SND"})
        if left:
            problems.append("after %.1f s: left behind %r" % (delay, left))
        with open(os.path.join(directory, "SOUND1.SND"), "rb") as file:
            result = file.read()
        if result not in (OLD_BANK, new_bank):
            problems.append("after %.1f s: the bank is neither the old one nor"
                            " the new one (%d bytes)" % (delay, len(result)))
        interrupted += result == OLD_BANK
    if not interrupted:
        problems.append("every import ended before its Ctrl-C: nothing tested")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True, help="the release zip")
    parser.add_argument("--only", metavar="TEXT",
                        help="run only the cases whose label holds TEXT")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="sndbank-windows-")
    failed = 0
    runs = []
    try:
        archive = zipfile.ZipFile(args.zip)
        archive.extractall(scratch)
        exe = glob.glob(os.path.join(scratch, "*", "sndbank.exe"))[0]
        print("windows checks: %s, from %s" % (os.path.basename(exe),
                                               os.path.basename(args.zip)))
        runs = [(case, None, case["label"]) for case in CASES
                if not case.get("codepages")]
        runs += [(case, locale, "%s (code page %s)" % (case["label"], page))
                 for page, locale in CODEPAGES
                 for case in CASES if case.get("codepages")]
        runs = [run for run in runs if args.only is None or args.only in run[2]]
        for case, locale, label in runs:
            problems, errors = run_case(case, exe, scratch, locale)
            print("  %-4s %s" % ("FAIL" if problems else "ok", label))
            for problem in problems:
                print("         " + problem)
            if problems and errors.strip():
                print("         standard error: " + errors.strip()[:2000])
            failed += bool(problems)
        version = re.search(r"sndbank-(.*)-windows-x64\.zip$",
                            args.zip).group(1)
        checks = [
            ("the zip's guide for Windows and the exe's version and manifest",
             lambda: release_zip(archive, version)),
            ("sound files of every form import as their source does",
             lambda: sound_forms(exe, scratch)),
            ("Ctrl-C during an import leaves the old bank or the new one",
             lambda: interrupted_imports(exe, scratch)),
            ("closing the console while a box waits leaves no temporary file",
             lambda: console_closed(exe, scratch)),
            ("the editor under Wine: open, hear, drop, edit, save",
             lambda: editor_under_wine(exe, scratch)),
        ]
        for label, check in checks:
            if args.only is not None and args.only not in label:
                continue
            problems = check()
            print("  %-4s %s" % ("FAIL" if problems else "ok", label))
            for problem in problems:
                print("         " + problem)
            failed += bool(problems)
            runs.append(label)
    finally:
        subprocess.run([RUNNER, "--stop"], check=False)
        shutil.rmtree(scratch, ignore_errors=True)
    total = len(runs)
    print("%d of %d windows checks passed" % (total - failed, total))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
