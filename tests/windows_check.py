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
# A double-click starts the program with no arguments: one more line.
USAGE_WINDOWS = USAGE + ("\nBanks (soundN.snd) and their name lists "
                         "(soundN.snd.txt) can also be dropped onto this "
                         "program; README.txt beside it is the guide")
# Entries whose names are not plain file names on Windows only.
WINDOWS_NAMES = [(b"C:x", b"\x01"), (b"NUL", b"\x02"), (b"a*b?", b"\x03"),
                 (b"aux.1", b"\x04"), (b"end.", b"\x05"), (b"plain", b"\x06")]


def saved_as(bank_number, number, name):
    return ("Entry %d of sound%d.snd is saved as %s.wav: its name is not a "
            "plain file name" % (number, bank_number, name))


def repeats(bank_number, number, name):
    return ("Entry %d of sound%d.snd repeats the name %s; its WAV file "
            "replaces the earlier one" % (number, bank_number, name))


def lines(names):
    """A list as export writes it on Windows."""
    return b"".join(name + b"\r\n" for name in names)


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
UNSAFE_SAVED = ["n%s%d" % (["%3A", "%3F"][i % 2], i) for i in range(100)]
# A bank cut after its directory: each of its 100 entries lies outside it.
CUT_NAMES = [b"e%d" % i for i in range(100)]
CUT_BANK = bank([(name, b"\x01") for name in CUT_NAMES])[:2 + 16 * 100]
CUT_EXPORT = dict({"sound2.snd": CUT_BANK,
                   "sound2.snd.txt": b"".join(n + b"\r\n" for n in CUT_NAMES)},
                  **{"e%d.wav" % i: wav(b"") for i in range(100)})
LOST_LIST = b"".join(b"s%d\r\n" % i for i in range(100))
FOLDED_LOG = " (each is in sndbank.log)"
UNSAFE_EXPORT = dict({"sound6.snd": bank(UNSAFE_NAMES),
                      "sound6.snd.txt": lines(n for n, _ in UNSAFE_NAMES)},
                     **{name + ".wav": wav(bytes([i]))
                        for i, name in enumerate(UNSAFE_SAVED)})
# A bank dropped again after its WAV file was edited: the edit is kept, and
# the list dropped after the bank imports it into the game's bank.
EDITED_BOOM = wav(b"\x7f\x7f")
EDITED_DROP = {**DROP_BANK, **DROPPED, "game/boom.wav": EDITED_BOOM}
KEPT_BOOM = ("boom.wav differs from entry 1 of sound3.snd and is kept; move "
             "or delete it to export that entry again")
# Five WAV files that may not be replaced: four windows, then the log.
LOCKED_NAMES = [b"e%d" % i for i in range(5)]
LOCKED_FILES = {"e%d.wav" % i: wav(b"old") for i in range(5)}
LOCKED_BANK = bank([(name, b"\x01") for name in LOCKED_NAMES])
# Forty banks dropped at once: a summary longer than a window shows whole.
MANY_BANKS = {"game/sound%d.snd" % n: bank([(b"s%d" % n, b"\x01")])
              for n in range(1, 41)}
MANY_EXPORTED = dict(MANY_BANKS, **{
    "game/sound%d.snd.txt" % n: b"s%d\r\n" % n for n in range(1, 41)},
    **{"game/s%d.wav" % n: wav(b"\x01") for n in range(1, 41)})
MANY_LINES = ["sound%d.snd: 1 sound and sound%d.snd.txt written to *\\game"
              % (n, n) for n in range(1, 41)]
# Fourteen banks that share two names: -e gives a notice for each shared
# name of each later bank, yet the run shows five boxes and its last.
SHARING_BANKS = {"sound%d.snd" % n: bank([(b"boom", bytes([n])),
                                          (b"bang", bytes([n]))])
                 for n in range(1, 15)}
SHARING_EXPORTED = dict(SHARING_BANKS, **{
    "sound%d.snd.txt" % n: b"boom\r\nbang\r\n" for n in range(1, 15)},
    **{"%s%s.wav" % (name, "" if n == 1 else "~%d" % n): wav(bytes([n]))
       for n in range(1, 15) for name in ("boom", "bang")},
    **{"sndbank.log": None})
# The code pages that the name cases run under: Western European, then
# Japanese, where a double-byte character may swallow the next byte.
CODEPAGES = [("1252", "en_US.UTF-8"), ("932", "ja_JP.UTF-8")]


# --- the cases --------------------------------------------------------------

# Each case: files before the run; the arguments; the status; the messages,
# in order (lines headless, (caption, text) pairs under Xvfb); and the files
# the directory must hold afterwards, with their bytes (None: any bytes).
# Optionally: files made read-only before the run, files that must keep
# their time stamps, and the lines of a log file the run writes.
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
                   ".flac, .ogg, .oga, .opus, .mp3, .aiff or .aif file of "
                   "that name"],
         after={"list.txt": b"boom\r\nlost\r\n", "boom.wav": wav(BOOM),
                "SOUND1.SND": OLD_BANK}),
    dict(label="names that Windows takes for drives, wildcards or devices",
         before={"sound2.snd": bank(WINDOWS_NAMES)}, args=["-e", "2"],
         status=0,
         messages=[saved_as(2, 1, "C%3Ax"), saved_as(2, 2, "%4EUL"),
                   saved_as(2, 3, "a%2Ab%3F"), saved_as(2, 4, "%61ux.1"),
                   saved_as(2, 5, "end%2E")],
         after={"sound2.snd": bank(WINDOWS_NAMES),
                "sound2.snd.txt": lines(n for n, _ in WINDOWS_NAMES),
                "C%3Ax.wav": wav(b"\x01"), "%4EUL.wav": wav(b"\x02"),
                "a%2Ab%3F.wav": wav(b"\x03"), "%61ux.1.wav": wav(b"\x04"),
                "end%2E.wav": wav(b"\x05"), "plain.wav": wav(b"\x06")}),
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
    # lost with status 0; read as bytes, it is part of a name, and of the
    # file export writes for that name.
    dict(label="a Ctrl-Z in the list does not end it",
         before={"list.txt": b"boom\r\n\x1abang\r\nboom\r\n",
                 "boom.wav": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=1,
         messages=["Couldn't open %1Abang.wav for input: no such file, nor a "
                   ".flac, .ogg, .oga, .opus, .mp3, .aiff or .aif file of "
                   "that name"],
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
         messages=[saved_as(5, 1, "%6Eul .a"), saved_as(5, 2, "%43ONOUT$"),
                   saved_as(5, 3, "%63onin$.x"),
                   saved_as(5, 4, "%43OM\u00b9"),
                   saved_as(5, 5, "%6Cpt\u00b2.y")],
         after={"sound5.snd": bank(MORE_DEVICES),
                "sound5.snd.txt": lines(n for n, _ in MORE_DEVICES),
                "%6Eul .a.wav": wav(b"\x01"), "%43ONOUT$.wav": wav(b"\x02"),
                "%63onin$.x.wav": wav(b"\x03"),
                "%43OM\u00b9.wav": wav(b"\x04"),
                "%6Cpt\u00b2.y.wav": wav(b"\x05")}),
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
                    "changed names" + FOLDED_LOG)],
         after=dict(UNSAFE_EXPORT, **{"sndbank.log": None})),
    dict(label="a list that repeats one name 20 times: four boxes", x11=True,
         before={"list.txt": b"boom\r\n" * 20, "boom.wav": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=0,
         messages=[("sndbank", "Lines %d (boom) and %d (boom) of list.txt give "
                    "the same bank name boom: an export of the bank keeps only "
                    "the sound of line %d" % (line, line + 1, line + 1))
                   for line in (1, 2, 3)] +
                  [("sndbank", "16 more lines of list.txt give a bank name "
                    "that an earlier line gives" + FOLDED_LOG)],
         after={"list.txt": b"boom\r\n" * 20, "boom.wav": wav(BOOM),
                "SOUND1.SND": bank([(b"boom", BOOM)] * 20),
                "sndbank.log": None}),
    # Failures of every entry or line fold too: a bank cut short, a list
    # run in the wrong folder.
    dict(label="a bank cut after its directory: four boxes", x11=True,
         before={"sound2.snd": CUT_BANK}, args=["-e", "2"], status=1,
         messages=[("sndbank", "sound2.snd is damaged: entry %d (e%d) lies "
                    "outside the file" % (number, number - 1))
                   for number in (1, 2, 3)] +
                  [("sndbank", "97 more entries of sound2.snd lie outside "
                    "the file" + FOLDED_LOG)],
         after=dict(CUT_EXPORT, **{"sndbank.log": None})),
    dict(label="a list of 100 sounds, none of them there: four boxes",
         x11=True, before={"list.txt": LOST_LIST},
         args=["-i", "1", "list.txt"], status=1,
         messages=[("sndbank", "Couldn't open s%d.wav for input: no such "
                    "file, nor a .flac, .ogg, .oga, .opus, .mp3, .aiff or "
                    ".aif file of that name" % line) for line in (0, 1, 2)] +
                  [("sndbank", "97 more lines of list.txt name sound files "
                    "that cannot be read" + FOLDED_LOG)],
         after={"list.txt": LOST_LIST, "sndbank.log": None}),
    # "> nul" in a batch file asks for silence: no box waits for a click.
    dict(label="a batch file's > nul: no box", x11=True, nul=True,
         before={"sound6.snd": bank(UNSAFE_NAMES)}, args=["-e", "6"],
         status=0, messages=[], after=UNSAFE_EXPORT),
    # One folder spelt two ways is still one folder: a name that two
    # dropped banks share gives each bank a file of its own.
    dict(label="two banks of one folder spelt two ways: a file each",
         before=dict(DROP_BANK, **{"game/sound4.snd": bank([(b"boom", BANG)])}),
         args=["@\\game\\sound3.snd", "@\\GAME\\sound4.snd"], status=0,
         messages=["Entry 1 of sound4.snd is saved as boom~4.wav: sound3.snd "
                   "has an entry of that name",
                   "sound3.snd: 2 sounds and sound3.snd.txt written to "
                   "*\\game\nsound4.snd: 1 sound and sound4.snd.txt written "
                   "to *\\GAME"],
         after=dict(dict(DROP_BANK, **DROPPED), **{
             "game/sound4.snd": bank([(b"boom", BANG)]),
             "game/sound4.snd.txt": b"boom\r\n",
             "game/boom~4.wav": wav(BANG)})),
    # A line finds NAME.wav, .flac and the rest in turn, and Windows matches
    # the extension in any case.
    dict(label="a sound found as boom.FLAC",
         before={"list.txt": b"boom\r\n", "boom.FLAC": wav(BOOM)},
         args=["-i", "1", "list.txt"], status=0, messages=[],
         after={"list.txt": b"boom\r\n", "boom.FLAC": wav(BOOM),
                "SOUND1.SND": bank([(b"boom", BOOM)])}),
    # A drop never writes over a user's work: an edited WAV file is kept
    # and said so, and files that hold what export would write are left as
    # they are, time stamps and all.
    dict(label="a bank dropped again over an edited WAV file",
         before=EDITED_DROP, args=["@\\game\\sound3.snd"], status=1,
         untouched=["game/bang.wav", "game/sound3.snd.txt"],
         messages=[KEPT_BOOM, "sound3.snd: not done in full, as the messages "
                   "before say"],
         after=EDITED_DROP),
    dict(label="the bank and its list dropped after an edit: the edit imported",
         before=EDITED_DROP,
         args=["@\\game\\sound3.snd", "@\\game\\sound3.snd.txt"], status=1,
         messages=[KEPT_BOOM, "sound3.snd: not done in full, as the messages "
                   "before say\nsound3.snd.txt: 2 sounds written to SOUND3.SND "
                   "in *\\game"],
         after=dict(EDITED_DROP, **{"game/sound3.snd": bank(
             [(b"boom", b"\x7f\x7f"), (b"bang", BANG)])})),
    # The bank export named the list after, never the game's sound3.snd.
    dict(label="a list whose number has a leading zero",
         before=dict(DROPPED, **{"game/sound03.snd.txt": b"boom\r\n"}),
         args=["@\\game\\sound03.snd.txt"], status=0,
         messages=["sound03.snd.txt: 1 sound written to SOUND03.SND in "
                   "*\\game"],
         after=dict(DROPPED, **{"game/sound03.snd.txt": b"boom\r\n",
                                "game/SOUND03.SND": bank([(b"boom", BOOM)])})),
    dict(label="one bank dropped twice, by two spellings: done once",
         before=DROP_BANK, args=["@\\game\\sound3.snd", "@\\GAME\\SOUND3.SND"],
         status=0,
         messages=["sound3.snd: 2 sounds and sound3.snd.txt written to "
                   "*\\game"],
         after=dict(DROP_BANK, **DROPPED)),
    dict(label="a WAV file dropped first",
         before=dict(DROP_BANK, **{"game/boom.wav": wav(BOOM)}),
         args=["@\\game\\boom.wav", "@\\game\\sound3.snd"], status=1,
         messages=["*\\game\\boom.wav is neither a bank (soundN.snd) nor its "
                   "name list (soundN.snd.txt)",
                   "sound3.snd: 2 sounds and sound3.snd.txt written to "
                   "*\\game"],
         after=dict(DROP_BANK, **DROPPED)),
    # Failures of every WAV file fold too, and every message of the run is
    # in the log.
    dict(label="five WAV files that may not be replaced: four boxes and a log",
         x11=True, before=dict(LOCKED_FILES, **{"sound2.snd": LOCKED_BANK}),
         read_only=list(LOCKED_FILES), args=["-e", "2"], status=1,
         messages=[("sndbank", "Could not open e%d.wav for output: it is "
                    "read-only" % i) for i in range(3)] +
                  [("sndbank", "2 more files of sound2.snd could not be "
                    "opened for output" + FOLDED_LOG)],
         log_file=("sndbank.log",
                   ["Could not open e%d.wav for output: it is read-only" % i
                    for i in range(5)] +
                   ["2 more files of sound2.snd could not be opened for "
                    "output" + FOLDED_LOG]),
         after=dict(LOCKED_FILES, **{"sound2.snd": LOCKED_BANK,
                                     "sound2.snd.txt": lines(LOCKED_NAMES),
                                     "sndbank.log": None})),
    dict(label="-e of fourteen banks that share names: five boxes and the "
         "last", x11=True, before=SHARING_BANKS, args=["-e"], status=0,
         messages=[("sndbank", "*")] * 5 +
                  [("sndbank", "Every message of this run is in sndbank.log")],
         after=SHARING_EXPORTED),
    # A name part longer than any file system holds: the system's reason,
    # not "no such file".
    dict(label="a line of 300 characters: the system's reason", before={
        "list.txt": b"a" * 300 + b"\r\n"}, args=["-i", "1", "list.txt"],
         status=1, messages=["Couldn't open a*.wav for input: *long*"],
         after={"list.txt": None}),
    dict(label="forty banks dropped at once: one box, cut, and a log",
         x11=True, before=MANY_BANKS,
         args=["@\\game\\sound%d.snd" % n for n in range(1, 41)], status=0,
         messages=[("sndbank", MANY_LINES[0] + "\n" + MANY_LINES[1] + "*")],
         log_file=("game/sndbank.log", MANY_LINES),
         after=dict(MANY_EXPORTED, **{"game/sndbank.log": None})),
    dict(label="usage text: status 0", before={}, args=[], status=0,
         messages=[USAGE_WINDOWS], after={}),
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
         status=0, messages=[("sndbank", USAGE_WINDOWS[:250] + "*")],
         after={}),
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
                    "bytes: the bank keeps the whole characters of their "
                    "first 8")],
         after={"list.txt": None, "explosion_big.wav": None,
                "explosion_small.wav": None,
                "SOUND1.SND": bank([(b"explosio", BOOM),
                                    (b"explosio", BANG)])}),
    dict(label="message box: a missing bank, status 1", x11=True, before={},
         args=["-e", "3"], status=1,
         messages=[("sndbank", "Couldn't open sound3.snd for input")],
         after={}),
]


# A time stamp that no run of a case can give a file it writes.
OLD_TIME = 1000000000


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
    for name in case.get("read_only", []):
        os.chmod(os.path.join(directory, name), 0o444)
    for name in case.get("untouched", []):
        os.utime(os.path.join(directory, name), (OLD_TIME, OLD_TIME))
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
    for name in case.get("untouched", []):
        if os.stat(os.path.join(directory, name)).st_mtime != OLD_TIME:
            problems.append("%s was written again" % name)
    if "log_file" in case:
        name, expected = case["log_file"]
        path = os.path.join(directory, name)
        if os.path.exists(path):
            with open(path, "rb") as file:
                problems += ["log: " + problem for problem in
                             line_problems(file.read(), expected)]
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
# must import as on Linux, byte for byte (tests/sound_files_test.cpp checks
# what Linux imports), and a lossless one as its source does.
SOURCE_COMMAND = ("sox -V1 -n -r 44100 -c 2 -b 16 source.wav synth 0.5 "
                  "sine 200-4000 sine 440 gain -3")
SOUND_FORMS = [
    # form, command from source.wav, file, lossless
    ("FLAC", "flac -s -o sound.flac source.wav", "sound.flac", True),
    ("32-bit FLAC", "sox source.wav -b 32 wide.wav && "
     "flac -s -o sound.flac wide.wav && rm wide.wav", "sound.flac", True),
    ("Ogg FLAC", "flac -s --ogg -o sound.ogg source.wav", "sound.ogg", True),
    ("AIFF", "sox source.wav sound.aiff", "sound.aiff", True),
    ("Wave64 named .wav", "sox source.wav -t w64 sound.wav", "sound.wav", True),
    ("CAF named .wav", "sox source.wav -t caf sound.wav", "sound.wav", True),
    ("Sun/NeXT AU named .wav", "sox source.wav -t au sound.wav", "sound.wav",
     True),
    ("Ogg Vorbis", "oggenc -Q -o sound.ogg source.wav", "sound.ogg", False),
    ("Ogg Opus", "opusenc --quiet source.wav sound.opus", "sound.opus", False),
    ("two Ogg links of different rates",
     "oggenc -Q -s 1 -o a.ogg source.wav && sox -V1 source.wav -r 22050 -c 1 b.wav"
     " && opusenc --quiet --serial 2 b.wav b.ogg && cat a.ogg b.ogg > sound.ogg"
     " && rm a.ogg b.*", "sound.ogg", False),
    ("5.1 Ogg Vorbis", "sox -V1 source.wav -c 6 six.wav && "
     "oggenc -Q -o sound.ogg six.wav && rm six.wav", "sound.ogg", False),
    ("MP3", "lame --quiet source.wav sound.mp3", "sound.mp3", False),
    ("MP3 without a LAME header", "lame --quiet -t source.wav sound.mp3",
     "sound.mp3", False),
    ("MPEG layer II", "sox source.wav -t mp2 sound.mp3", "sound.mp3", False),
    # mpg123 keeps a Xing header's frame count or not by the width of long.
    ("MP3 whose Xing header claims 0xFFFFFFFF frames",
     "lame --quiet source.wav sound.mp3 && python3 -c \"b = bytearray(open("
     "'sound.mp3', 'rb').read()); i = b.find(b'Info'); b[i + 8:i + 12] = "
     "b'\\xff' * 4; open('sound.mp3', 'wb').write(b)\"", "sound.mp3", False),
]

# Files cut short of what their headers state, or whose header lies: each is
# refused with the Linux build's words, the lengths in them.
REFUSED_FORMS = [
    # form, command from source.wav, file
    ("WAV cut inside its data chunk", "head -c 30000 source.wav > sound.wav",
     "sound.wav"),
    ("MP3 cut short of its LAME header's length",
     "lame --quiet source.wav whole.mp3 && head -c 4000 whole.mp3 > sound.mp3"
     " && rm whole.mp3", "sound.mp3"),
    ("FLAC whose header states 48000 Hz, its frames 44100 Hz",
     "flac -s -o sound.flac source.wav && python3 -c \"b = bytearray(open("
     "'sound.flac', 'rb').read()); b[18:21] = bytes([0x0b, 0xb8, b[20] & 15]);"
     " open('sound.flac', 'wb').write(b)\"", "sound.flac"),
    ("an ID3 tag and nothing after it",
     "printf 'ID3\\004\\000\\000\\000\\000\\000\\000' > sound.mp3",
     "sound.mp3"),
]

# Ten seconds of each lossy codec, and of FLAC: a decoder whose float sums
# are ordered otherwise on Windows (another compiler's flags, another
# decoder routine) may drift by a byte only deep into a long sound.
LONG_SOURCE_COMMAND = ("sox -V1 -n -r 44100 -c 2 -b 16 source.wav synth 10 "
                       "sine 60-9000 sine 330 pinknoise gain -6")
LONG_FORMS = [
    ("10 s of Ogg Vorbis", "oggenc -Q -o sound.ogg source.wav", "sound.ogg",
     False),
    ("10 s of Ogg Opus", "opusenc --quiet source.wav sound.opus",
     "sound.opus", False),
    ("10 s of Ogg FLAC", "flac -s --ogg -o sound.ogg source.wav", "sound.ogg",
     True),
    ("10 s of MP3", "lame --quiet source.wav sound.mp3", "sound.mp3", False),
]

# Every rate and sample form that a recorder or editor writes, which import
# resamples: the Windows build's bank must be the Linux build's, byte for
# byte, as they compute every value alike.
SWEEP_RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000]
SWEEP_FORMS = ["-b 16 -c 1", "-b 16 -c 2", "-b 24 -c 1", "-b 24 -c 2",
               "-e floating-point -b 32 -c 1", "-e floating-point -b 32 -c 2",
               "-e ima-adpcm -c 1", "-e ms-adpcm -c 1"]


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


def linux_bank(linux_tool, directory, list_name):
    """The bank that the Linux build makes of the same files, in a copy of
    directory; None, with its output, where it fails."""
    copy = directory + ".linux"
    shutil.copytree(directory, copy)
    environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    run = subprocess.run([linux_tool, "-i", "1", list_name], cwd=copy,
                         env=environment, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=120)
    path = os.path.join(copy, "SOUND1.SND")
    if run.returncode != 0 or not os.path.exists(path):
        return None, run.stdout.decode("utf-8", "replace")
    with open(path, "rb") as file:
        return file.read(), ""


def first_difference(ours, theirs):
    at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
              min(len(ours), len(theirs)))
    return "first at byte %d (sizes %d and %d)" % (at, len(ours), len(theirs))


def sound_forms(exe, linux_tool, scratch, source_command=SOURCE_COMMAND,
                forms=SOUND_FORMS):
    """Every form imports as on Linux, and a lossless one as its source."""
    problems = []
    source = tempfile.mkdtemp(dir=scratch)
    subprocess.run(source_command, shell=True, cwd=source, check=True)
    write_files(source, {"list.txt": b"source\r\n"})
    reference, out = imported_sound(exe, source)
    if reference is None:
        return ["the source did not import: %r" % out]
    for form, command, name, lossless in forms:
        directory = tempfile.mkdtemp(dir=scratch)
        shutil.copy(os.path.join(source, "source.wav"), directory)
        subprocess.run(command + " && rm source.wav", shell=True,
                       cwd=directory, check=True, stderr=subprocess.DEVNULL)
        write_files(directory, {"list.txt": b"sound\r\n"})
        linux, linux_out = linux_bank(linux_tool, directory, "list.txt")
        sound, out = imported_sound(exe, directory)
        if sound is None:
            problems.append("%s: not imported: %r" % (form, out))
        elif linux is None:
            problems.append("%s: not imported on Linux: %r" % (form, linux_out))
        elif sound != linux[18:]:
            problems.append("%s: not the Linux build's bank data, %s" %
                            (form, first_difference(sound, linux[18:])))
        elif lossless and sound != reference:
            problems.append("%s: not the source's bank data" % form)
    return problems


def refused_forms(exe, linux_tool, scratch):
    """Every cut or lying file is refused, in the Linux build's words."""
    problems = []
    source = tempfile.mkdtemp(dir=scratch)
    subprocess.run(SOURCE_COMMAND, shell=True, cwd=source, check=True)
    for form, command, name in REFUSED_FORMS:
        directory = tempfile.mkdtemp(dir=scratch)
        shutil.copy(os.path.join(source, "source.wav"), directory)
        subprocess.run(command + " && rm source.wav", shell=True,
                       cwd=directory, check=True, stderr=subprocess.DEVNULL)
        write_files(directory, {"list.txt": b"sound\r\n"})
        linux, linux_out = linux_bank(linux_tool, directory, "list.txt")
        sound, out = imported_sound(exe, directory)
        out = out.replace("\r\n", "\n").strip()
        linux_out = linux_out.strip()
        if sound is not None or linux is not None:
            problems.append("%s: imported%s" %
                            (form, " on Linux" if linux is not None else ""))
        elif out != linux_out:
            problems.append("%s: %r, not the Linux build's %r" %
                            (form, out, linux_out))
    return problems


def run_exe(exe, directory, args, locale=None):
    """A headless run: its status and its output."""
    environment = dict(os.environ, LC_ALL=locale) if locale else None
    run = subprocess.run([RUNNER, "--timeout", "60", directory, exe] + args,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, timeout=120, env=environment)
    return run.returncode, run.stdout.decode("utf-8", "replace")


# Names that Windows would merge into one file, take for devices, drop a
# last dot or space of, or cannot hold at all, and bytes of every kind;
# and, first in a bank of their own each, names that start as a byte order
# mark does.
ROUND_TRIP_NAMES = (
    [b"a:b", b"a*b", b"a?b", b'a"b', b"a<b", b"a>b", b"a|b", b"a\\b", b"a/b",
     b"a_b", b"end.", b"end ", b"end_", b".", b"..", b"...", b"%41", b"100%",
     b"CON", b"prn", b"AUX", b"Nul", b"nul.txt", b"nul .a", b"COM1", b"lpt9",
     b"CONIN$", b"conout$.x", b"COM\xb9", b"lpt\xc2\xb2.y", b"d\x7f",
     b"h\x80", b"h\x81", b"h\x8d", b"h\xff", b"\xc3\xa9t"] +
    [b"c" + bytes([byte]) for byte in range(1, 32)])
FIRST_NAMES = [b"\xef\xbb\xbfab", b"\xff\xfecd", b"\xfe\xffef"]


def names_round_trip(exe, scratch):
    """Every bank exports and imports back byte for byte, whatever its
    names, under both code pages."""
    problems = []
    for page, locale in CODEPAGES:
        for number, first in enumerate(FIRST_NAMES, 7):
            sounds = [(first, b"\x01")] + [
                (name, bytes([i, i])) for i, name in enumerate(ROUND_TRIP_NAMES)]
            original = bank(sounds)
            directory = tempfile.mkdtemp(dir=scratch)
            bank_name = "sound%d.snd" % number
            write_files(directory, {bank_name: original})
            for args in (["-e", str(number)],
                         ["-i", str(number), bank_name + ".txt"]):
                status, out = run_exe(exe, directory, args, locale)
                if status != 0 and args[0] == "-i":
                    problems.append("code page %s, %s: %s gave %d: %r"
                                    % (page, bank_name, " ".join(args),
                                       status, out[-300:]))
            with open(os.path.join(directory, bank_name), "rb") as file:
                if file.read() != original:
                    problems.append("code page %s: %s came back changed"
                                    % (page, bank_name))
    return problems


def shared_names(exe, scratch):
    """-e puts every bank's sounds in one folder: a name two banks share
    gives the second its own file, and each list imports its own bank."""
    directory = tempfile.mkdtemp(dir=scratch)
    first = bank([(b"boom", BOOM), (b"bang", BANG)])
    second = bank([(b"pop", b"\x03"), (b"boom", b"\x04")])
    write_files(directory, {"sound1.snd": first, "sound2.snd": second})
    problems = []
    status, out = run_exe(exe, directory, ["-e"])
    if "Entry 2 of sound2.snd is saved as boom~2.wav: sound1.snd has an " \
       "entry of that name" not in out:
        problems.append("-e said %r" % out[:300])
    for number, original in ((1, first), (2, second)):
        status, out = run_exe(exe, directory,
                              ["-i", str(number), "sound%d.snd.txt" % number])
        with open(os.path.join(directory, "sound%d.snd" % number), "rb") as file:
            if status != 0 or file.read() != original:
                problems.append("-i %d: status %d, %r, not its own bank"
                                % (number, status, out))
    return problems


def resampling_sweep(exe, linux_tool, scratch):
    """The 64 sounds of the sweep make the Linux build's bank."""
    directory = tempfile.mkdtemp(dir=scratch)
    names = []
    for form in SWEEP_FORMS:
        for rate in SWEEP_RATES:
            name = "s%02d" % len(names)
            subprocess.run("sox -V1 -n -r %d %s %s.wav synth 0.4 sine 100-6000"
                           " sine 2000-50 vol 0.7" % (rate, form, name),
                           shell=True, cwd=directory, check=True)
            names.append((name, "%s at %d Hz" % (form, rate)))
    write_files(directory, {"list.txt": b"".join(
        name.encode() + b"\r\n" for name, _ in names)})
    linux, out = linux_bank(linux_tool, directory, "list.txt")
    if linux is None:
        return ["the Linux build did not import the sweep: %r" % out]
    run = subprocess.run([RUNNER, "--timeout", "120", directory, exe, "-i",
                          "1", "list.txt"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                         timeout=240)
    path = os.path.join(directory, "SOUND1.SND")
    if run.returncode != 0 or not os.path.exists(path):
        return ["the sweep did not import: %r" % run.stdout.decode()]
    with open(path, "rb") as file:
        ours = file.read()
    if ours == linux:
        return []
    problems = []
    for index, (name, label) in enumerate(names):
        record = 2 + 16 * index
        offset, length = struct.unpack("<ii", linux[record + 8:record + 16])
        theirs = linux[offset:offset + length]
        offset, length = struct.unpack("<ii", ours[record + 8:record + 16])
        if ours[offset:offset + length] != theirs:
            problems.append("%s (%s): not the Linux build's, %s" % (
                name, label,
                first_difference(ours[offset:offset + length], theirs)))
    return problems or ["the banks differ outside their sounds"]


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
    # The manifest names the version that the exe carries: both are the
    # project's.
    if not re.search(rb'<assemblyIdentity [^>]*version="%s\.0"'
                     % re.escape(version.encode()), exe):
        problems.append("manifest: no version %s.0" % version)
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


def editor_under_wine(exe, linux_tool, scratch):
    """The editor's end-to-end check (tests/editor/editor_check.py), on the
    exe from the zip: opened by argument, played, a drop, edits, a save, a
    mod pack of the Linux sndbank-mod dropped and given as an argument."""
    editor = os.path.join(os.path.dirname(exe), "sndbank-editor.exe")
    linux_mod = os.path.join(os.path.dirname(linux_tool), "sndbank-mod")
    run = subprocess.run(
        ["/usr/bin/python3", os.path.join(HERE, "editor", "editor_check.py"),
         "--wine", "--editor", editor, "--sndbank", exe,
         "--sndbank-mod", linux_mod,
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
from Xlib import X, display, error, protocol
screen = display.Display()
# A window may go while the tree is walked: Wine destroys its own at any time.
def windows(window):
    yield window
    try:
        children = window.query_tree().children
    except (error.BadWindow, error.BadDrawable):
        return
    for child in children:
        yield from windows(child)
def name_of(window):
    try:
        return window.get_wm_name()
    except (error.BadWindow, error.BadDrawable):
        return None
for window in windows(screen.screen().root):
    if name_of(window) == sys.argv[1]:
        if sys.argv[2:] == ["find"]:
            sys.exit(0)
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(
            window=window, client_type=protocols,
            data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        screen.flush()
        sys.exit(0)
sys.exit(1)
"""


def own_console_let_go(exe, scratch):
    """Started in a console of its own, as a drop or a double-click starts
    it, the program lets that console go at once: while its box waits, no
    console window stays open beside it. Ended then without notice, it
    leaves no temporary file."""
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
    console = subprocess.run(["/usr/bin/python3", "-c", CLOSE_WINDOW,
                              windows_path(exe), "find"], env=environment)
    if console.returncode == 0:
        problems.append("a console window stays open beside the box")
    # wineconsole ends once the program lets its console go, and with it
    # the runner: the program is found by its command line, and ended.
    ended = False
    for process in os.listdir("/proc"):
        try:
            with open(os.path.join("/proc", process, "cmdline"), "rb") as file:
                command = file.read().replace(b"\0", b" ").decode("utf-8",
                                                                   "replace")
        except OSError:
            continue
        if process.isdigit() and command.startswith(windows_path(exe) + " "):
            os.kill(int(process), signal.SIGKILL)
            ended = True
    if not ended:
        problems.append("the program was not running while its box waited")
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


def wave(period, length, level=100):
    """A sawtooth of signed bank bytes: a sound as FLAC meets them, not a
    run of one byte."""
    return bytes((level * ((i % period) * 2 - period) // period) & 0xFF
                 for i in range(length))


# Banks as the game has them and as a modder left them: in sound1.snd an
# entry replaced, one inserted, one deleted, one renamed and one moved; in
# sound3.snd one replaced; sound2.snd the same in both, so not in a pack.
MOD_ORIGINALS = {
    "sound1.snd": bank([(b"boom", wave(40, 3000)), (b"bang", BANG),
                        (b"hiss", wave(7, 900)), (b"pow", wave(13, 500)),
                        (b"zap", wave(25, 700))]),
    "sound2.snd": bank([(b"calm", wave(50, 1200))]),
    "sound3.snd": bank([(b"wind", wave(90, 4000)), (b"rain", wave(11, 800))]),
}
MOD_EDITED = {
    "sound1.snd": bank([(b"zap", wave(25, 700)), (b"boom", wave(40, 3000, 127)),
                        (b"new", wave(17, 2500)), (b"bang", BANG),
                        (b"pow2", wave(13, 500))]),
    "sound2.snd": MOD_ORIGINALS["sound2.snd"],
    "sound3.snd": bank([(b"wind", wave(90, 4000)), (b"rain", wave(30, 1500))]),
}
# Read from UTF-16 arguments on Windows, shown as UTF-8 text on both.
MOD_TITLE = "Explosions \u00e0 la fran\u00e7aise \u2014 \u03a9 \u65e5\u672c"
MOD_AUTHOR = "Zo\u00eb"


def mod_packs_across(exe, linux_tool, scratch):
    """sndbank-mod.exe is in the zip, a console program that says what it
    is; a pack made by either build applies with the other byte for byte;
    both builds write the same mod.txt, non-ASCII title and all, and the
    Windows build shows it."""
    problems = []
    mod_exe = os.path.join(os.path.dirname(exe), "sndbank-mod.exe")
    linux_mod = os.path.join(os.path.dirname(linux_tool), "sndbank-mod")
    if not os.path.exists(mod_exe):
        return ["no sndbank-mod.exe in the zip"]
    with open(mod_exe, "rb") as file:
        program = file.read()
    for key, value in [("OriginalFilename", "sndbank-mod.exe"),
                       ("FileDescription", "sndbank-mod: "),
                       ("ProductName", "sndbank")]:
        if not re.search(key.encode("utf-16-le") + b"(\0\0)+" +
                         value.encode("utf-16-le"), program):
            problems.append("version resource: no %s %r" % (key, value))
    pe = struct.unpack_from("<I", program, 0x3C)[0]
    subsystem = struct.unpack_from("<H", program, pe + 24 + 68)[0]
    if subsystem != 3:  # IMAGE_SUBSYSTEM_WINDOWS_CUI
        problems.append("sndbank-mod.exe is no console program (subsystem %d)"
                        % subsystem)

    linux_environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}

    def run(system, directory, args):
        if system == "Windows":
            status, out = run_exe(mod_exe, directory, args)
            return status, out.replace("\r\n", "\n")
        done = subprocess.run([linux_mod] + args, cwd=directory,
                              env=linux_environment, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    texts = {}
    for maker, taker in (("Linux", "Windows"), ("Windows", "Linux")):
        directory = tempfile.mkdtemp(dir=scratch)
        for folder, banks in (("originals", MOD_ORIGINALS),
                              ("edited", MOD_EDITED), ("game", MOD_ORIGINALS)):
            write_files(os.path.join(directory, folder), banks)
        status, out = run(maker, directory, [
            "make", "originals", "edited", "pack.sndmod", "--title", MOD_TITLE,
            "--author", MOD_AUTHOR, "--description", "Louder, and new."])
        if status != 0:
            problems.append("%s make: status %d, %r" % (maker, status, out))
            continue
        with zipfile.ZipFile(os.path.join(directory, "pack.sndmod")) as pack:
            texts[maker] = pack.read("mod.txt")
        status, out = run(taker, directory, ["apply", "pack.sndmod", "game"])
        if status != 0:
            problems.append("%s apply of %s's pack: status %d, %r"
                            % (taker, maker, status, out))
        game = os.path.join(directory, "game")
        for name, edited in MOD_EDITED.items():
            with open(os.path.join(game, name), "rb") as file:
                if file.read() != edited:
                    problems.append("%s's pack applied by %s: %s is not the "
                                    "edited bank" % (maker, taker, name))
            backup = os.path.join(game, name + ".bak")
            changed = edited != MOD_ORIGINALS[name]
            if os.path.exists(backup) != changed:
                problems.append("%s's pack applied by %s: %s %s a .bak"
                                % (maker, taker, name,
                                   "has" if not changed else "lacks"))
        # show prints mod.txt's words, as UTF-8 lines where the output is
        # a pipe.
        status, out = run("Windows", directory, ["show", "pack.sndmod"])
        text = texts[maker].decode("utf-8", "replace")
        if status != 0 or out.strip() != text.strip() or \
                "title: " + MOD_TITLE not in out:
            problems.append("Windows show of %s's pack: status %d, %r, not "
                            "its mod.txt" % (maker, status, out[:300]))
    # The Windows build read its title from UTF-16 arguments, and found the
    # same changes.
    if len(texts) == 2 and texts["Linux"] != texts["Windows"]:
        problems.append("the two builds' mod.txt differ: %r and %r"
                        % (texts["Linux"][:300], texts["Windows"][:300]))
    return problems


# Lists a file with the short name Wine gives it, before its long name
# (Wine's cmd leaves the last part of %~sI long).
SHORT_NAMES_BATCH = "@dir /x NAME\r\n"


def short_name_dropped(exe, scratch):
    """A list dropped by its short (8.3) name is the file it names: its
    long name says which bank it imports into."""
    directory = tempfile.mkdtemp(dir=scratch)
    write_files(directory, EXPORTED)
    with open(os.path.join(directory, "short.bat"), "w", newline="") as file:
        file.write(SHORT_NAMES_BATCH.replace("NAME", "sound1.snd.txt"))
    _, out = run_exe(os.path.join(directory, "short.bat"), directory, [])
    found = re.search(r"(\S+) +sound1\.snd\.txt\s*$", out, re.M)
    short = found.group(1) if found else ""
    if not re.fullmatch(r"[A-Z0-9]{1,6}~\w+\.TXT", short):
        print("         (skipped: Wine gives sound1.snd.txt no short name: "
              "%r)" % out.strip())
        return []
    os.remove(os.path.join(directory, "short.bat"))
    status, out = run_exe(exe, directory, [windows_path(
        os.path.join(directory, short))])
    problems = []
    if status != 0:
        problems.append("a drop of %s: status %d, %r" % (short, status, out))
    path = os.path.join(directory, "SOUND1.SND")
    if not os.path.exists(path) or open(path, "rb").read() != BANK:
        problems.append("a drop of %s did not write sound1.snd's bank (%s)"
                        % (short, ", ".join(files_under(directory))))
    return problems


def log_beside_read_only_folder(exe, scratch):
    """A bank dropped from a folder that cannot be written (a read-only
    tmpfs: root writes through a read-only folder's mode): the log of the
    run goes to the working folder or the temporary folder, and the boxes
    name where."""
    directory = tempfile.mkdtemp(dir=scratch)
    game = os.path.join(directory, "game")
    os.makedirs(game)
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                            game], stderr=subprocess.PIPE)
    if mount.returncode != 0:
        print("         (skipped: no tmpfs to make read-only: %s)"
              % mount.stderr.decode("utf-8", "replace").strip())
        return []
    problems = []
    boxes = os.path.join(scratch, "boxes.tsv")
    try:
        # Its list as export would write it, and WAV files the user edited:
        # nothing to write but notices that fold, and so a log.
        write_files(game, dict(LOCKED_FILES, **{
            "sound2.snd": LOCKED_BANK, "sound2.snd.txt": lines(LOCKED_NAMES)}))
        subprocess.run(["mount", "-o", "remount,ro", game], check=True)
        run = subprocess.run(
            [RUNNER, "--timeout", "60", "--x11", "--boxes", boxes, "--console",
             directory, exe, windows_path(os.path.join(game, "sound2.snd"))],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL, timeout=120)
        got = read_boxes(boxes)
        if run.returncode != 1:
            problems.append("status %d, expected 1" % run.returncode)
        last = got[-1][1] if got else ""
        named = re.search(r"Every message of this run is in (.*)$", last)
        where = named.group(1) if named else ""
        # The log's place as a path here: Z: is the root, C: the prefix's.
        state = os.environ.get("WINE_RUN_STATE", os.path.join(
            HERE, "..", "build-windows", "wine"))
        path = where[2:].replace("\\", "/")
        if where[:2].upper() == "C:":
            path = os.path.join(state, "x11", "drive_c") + path
        if not named or where.startswith(windows_path(game)):
            problems.append("the last box does not name a log outside the "
                            "read-only folder: %r" % got[-1:])
        elif not os.path.exists(path):
            problems.append("no log at %s, which the last box names" % where)
        else:
            with open(path, "rb") as file:
                text = file.read()
            os.remove(path)
            if not all(b"%s differs from entry" % name.encode() in text
                       for name in LOCKED_FILES):
                problems.append("the log does not hold every notice: %r"
                                % text[:300])
        # The folded notices name it too, as where it is.
        wrong = [text for _, text in got
                 if "sndbank.log" in text and where not in text]
        if wrong:
            problems.append("boxes name another log: %r" % wrong)
    finally:
        subprocess.run(["umount", game], check=False)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True, help="the release zip")
    parser.add_argument("--linux-tool", required=True,
                        help="the Linux build's sndbank, whose banks the "
                        "Windows build's must equal")
    parser.add_argument("--only", metavar="TEXT",
                        help="run only the cases whose label holds TEXT")
    args = parser.parse_args()

    linux_tool = os.path.abspath(args.linux_tool)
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
            ("names of every kind come back from an export, byte for byte",
             lambda: names_round_trip(exe, scratch)),
            ("a name two banks share under -e: each list imports its own bank",
             lambda: shared_names(exe, scratch)),
            ("sound files of every form import as on Linux",
             lambda: sound_forms(exe, linux_tool, scratch)),
            ("10 s of each codec imports as on Linux",
             lambda: sound_forms(exe, linux_tool, scratch, LONG_SOURCE_COMMAND,
                                 LONG_FORMS)),
            ("cut and lying sound files are refused as on Linux",
             lambda: refused_forms(exe, linux_tool, scratch)),
            ("64 sounds of every rate and form make the Linux build's bank",
             lambda: resampling_sweep(exe, linux_tool, scratch)),
            ("Ctrl-C during an import leaves the old bank or the new one",
             lambda: interrupted_imports(exe, scratch)),
            ("a console of its own is let go: no console beside the box",
             lambda: own_console_let_go(exe, scratch)),
            ("the editor under Wine: open, hear, drop, edit, save, a mod "
             "pack dropped or given",
             lambda: editor_under_wine(exe, linux_tool, scratch)),
            ("mod packs made by either build apply with the other, byte for "
             "byte", lambda: mod_packs_across(exe, linux_tool, scratch)),
            ("a list dropped by its short name imports into its own bank",
             lambda: short_name_dropped(exe, scratch)),
            ("a read-only folder dropped from: the log elsewhere, and the "
             "boxes name where",
             lambda: log_beside_read_only_folder(exe, scratch)),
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
