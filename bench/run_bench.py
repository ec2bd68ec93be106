#!/usr/bin/env python3
"""Measures sndbank's export, import and start-up against the cost of the
I/O they cannot avoid, and prints each target with PASS or MISS.

    run_bench.py --tool build/sndbank [--micro build/bench/sndbank_microbench]

Every input is generated in a scratch directory that is removed at the end.
Runs of the programs compared are interleaved, so load from other work on
the machine falls on all of them alike; each figure is a median. Each run
of a first export, and of the program beside it, writes into a new empty
folder, as a user's first export does. Each run's CPU time (user and
system, from the kernel's account of the finished process) is taken beside
its wall-clock time: on a machine that other work keeps busy, wall-clock
time waits for that work, CPU time does not, so the targets of export and
start-up are held on CPU time and wall-clock time is shown beside it.
"""
import argparse
import json
import os
import platform
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
KIB = 1024

BIG_ENTRIES = 128
BIG_ENTRY_SIZE = 512 * KIB
SMALL_ENTRIES = 8000
SMALL_ENTRY_SIZE = 100
MIXED_BANKS = 14
RESAMPLE_SECONDS = 60

# Names a game's sound designer might give; an index keeps them distinct.
WORDS = ["door", "step", "shot", "blip", "wind", "rain", "hit", "jump",
         "coin", "boom", "splash", "growl", "bell", "click", "whoosh", "laser"]


# --- inputs -----------------------------------------------------------------

def bank_bytes(entries):
    """A well-formed bank from (name, signed data) pairs, data back to back."""
    head = bytearray(struct.pack("<h", len(entries)))
    offset = 2 + 16 * len(entries)
    for name, data in entries:
        head += name.encode().ljust(8, b"\0")[:8]
        head += struct.pack("<ii", offset, len(data))
        offset += len(data)
    return bytes(head) + b"".join(data for _, data in entries)


def sound_like(rng, size):
    """Bytes that look like 8-bit sound: a sawtooth with a little noise."""
    period = rng.randint(20, 200)
    tone = bytes(int(100 * (i / period - 0.5)) & 0xFF for i in range(period))
    tone = (tone * (size // period + 1))[:size]
    noise = int.from_bytes(rng.randbytes(size), "little")
    low_bits = int.from_bytes(b"\x07" * size, "little")
    mixed = int.from_bytes(tone, "little") ^ (noise & low_bits)
    return mixed.to_bytes(size, "little")


def make_big_bank(path, rng):
    entries = [("s%03d" % i, rng.randbytes(BIG_ENTRY_SIZE))
               for i in range(BIG_ENTRIES)]
    with open(path, "wb") as bank:
        bank.write(bank_bytes(entries))


def make_small_bank(path, rng):
    entries = [("e%04d" % i, rng.randbytes(SMALL_ENTRY_SIZE))
               for i in range(SMALL_ENTRIES)]
    with open(path, "wb") as bank:
        bank.write(bank_bytes(entries))


def make_mixed_banks(directory, rng):
    """Fourteen banks of 6 to 40 entries whose sizes spread evenly on a log
    scale from 300 bytes to 400 KiB, as effects, voices and music do."""
    sizes = []
    for number in range(1, MIXED_BANKS + 1):
        entries = []
        for index in range(rng.randint(6, 40)):
            size = int(300 * (400 * KIB / 300) ** rng.random())
            # Distinct across banks too, as -e writes them all to one place.
            name = "%s%c%02d" % (rng.choice(WORDS)[:5], 96 + number, index)
            entries.append((name, sound_like(rng, size)))
            sizes.append(size)
        with open(os.path.join(directory, "sound%d.snd" % number), "wb") as bank:
            bank.write(bank_bytes(entries))
    return sizes


# --- running and timing -----------------------------------------------------

# With DISPLAY set, every message of the tool would open a window and wait.
ENV = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
TIME_REPORT = None  # where GNU time writes, inside the scratch directory


def run(argv, cwd, stdout_path=None):
    """Runs argv in cwd and returns its wall-clock time and its CPU time
    (user and system) in seconds. Dirty pages of earlier runs are flushed
    first, so no run pays for another's writeback."""
    os.sync()
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, env=ENV, stdout=stdout)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout_path:
            stdout.close()
    if process.returncode != 0:
        sys.exit("bench: %s exited with %d" % (" ".join(argv), process.returncode))
    return seconds, usage.ru_utime + usage.ru_stime


def peak_kib(argv, cwd, stdout_path=None):
    """Peak resident memory of argv in KiB. A child of this script would
    inherit the script's own high-water mark through fork and exec, so
    GNU time, a small program, starts it and reports its peak."""
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", TIME_REPORT] + argv,
                       cwd=cwd, env=ENV, stdout=stdout, check=True)
    finally:
        if stdout_path:
            stdout.close()
    with open(TIME_REPORT) as file:
        return int(file.read().split()[-1])


def clear(directory, keep=()):
    for name in os.listdir(directory):
        if name not in keep:
            os.unlink(os.path.join(directory, name))


def new_folder(parent, links=()):
    """A function that makes a new empty folder in parent, with a symbolic
    link to each of the files links names, and returns its path."""
    def make():
        folder = tempfile.mkdtemp(dir=parent)
        for path in links:
            os.symlink(path, os.path.join(folder, os.path.basename(path)))
        return folder
    return make


class Series:
    """One program run the same way several times: median times, and its
    peak memory from one more run. With fresh, each run has a folder of its
    own that fresh makes; the one before is removed first, outside the
    time, and the last is kept for checking (cwd)."""

    def __init__(self, label, argv, cwd, rounds, prepare=None, stdout_path=None,
                 fresh=None):
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.rounds = rounds
        self.prepare = prepare or (lambda: None)
        self.stdout_path = stdout_path
        self.fresh = fresh
        self.times = []
        self.cpu_times = []
        self.peak_kib = 0

    def start_afresh(self):
        self.prepare()
        if self.fresh:
            if self.cwd:
                shutil.rmtree(self.cwd)
            self.cwd = self.fresh()

    def time_once(self):
        self.start_afresh()
        seconds, cpu = run(self.argv, self.cwd, self.stdout_path)
        self.times.append(seconds)
        self.cpu_times.append(cpu)

    def measure_peak(self):
        self.start_afresh()
        self.peak_kib = peak_kib(self.argv, self.cwd, self.stdout_path)

    @property
    def median(self):
        return statistics.median(self.times)

    @property
    def median_cpu(self):
        return statistics.median(self.cpu_times)

    def line(self):
        return "  %-40s %9.1f ms  CPU %7.1f ms   peak %7.1f MiB   (%d runs)" % (
            self.label, self.median * 1000, self.median_cpu * 1000,
            self.peak_kib / KIB, len(self.times))


def paired_ratio(ours, theirs, cpu=False):
    """The median of the ratios of runs made in the same round: a machine
    whose speed drifts moves both of a pair alike."""
    a, b = (ours.cpu_times, theirs.cpu_times) if cpu else (ours.times,
                                                            theirs.times)
    return statistics.median(x / y for x, y in zip(a, b))


def ratio_text(ours, theirs):
    return "%.2fx CPU (%.2fx wall)" % (paired_ratio(ours, theirs, cpu=True),
                                        paired_ratio(ours, theirs))


def measure_side_by_side(heading, series):
    """Runs every series once per round, rotating the order from round to
    round, then once more each for peak memory, and prints the results."""
    for number in range(max(s.rounds for s in series)):
        shift = number % len(series)
        for one in series[shift:] + series[:shift]:
            if number < one.rounds:
                one.time_once()
    for one in series:
        one.measure_peak()
    print(heading)
    for one in series:
        print(one.line())
    print(flush=True)


# --- the benchmark ----------------------------------------------------------

def machine_line():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    return "%d CPUs, %s, %.0f GiB, Linux %s, Python %s" % (
        os.cpu_count(), model, memory / (1024 * MIB), platform.release(),
        platform.python_version())


def revision():
    """The commit the tool was built from, where there is one."""
    try:
        return subprocess.run(
            ["git", "-C", HERE, "describe", "--always", "--dirty"], text=True,
            capture_output=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def file_system(path):
    try:
        return subprocess.run(["stat", "-f", "-c", "%T", path], text=True,
                              capture_output=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the sndbank program")
    parser.add_argument("--micro", help="the Google Benchmark program")
    parser.add_argument("--runs", type=int, default=9,
                        help="runs of each fast program (default 9)")
    parser.add_argument("--python-runs", type=int, default=3,
                        help="runs of the per-byte Python script (default 3)")
    parser.add_argument("--editor", help="the sndbank-editor program")
    parser.add_argument("--editor-micro",
                        help="the editor's Google Benchmark program")
    parser.add_argument("--keep", action="store_true",
                        help="keep the scratch directory")
    args = parser.parse_args()

    tool = os.path.abspath(args.tool)
    python = sys.executable
    script = os.path.join(HERE, "export_wave.py")
    scratch = tempfile.mkdtemp(prefix="sndbank-bench-")
    global TIME_REPORT
    TIME_REPORT = os.path.join(scratch, "time-report")
    try:
        targets = measure(args, tool, python, script, scratch)
        if args.editor:
            targets += measure_editor(args, tool, scratch)
    finally:
        if args.keep:
            print("scratch kept in", scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    if args.micro:
        print("\nmicrobenchmarks (Google Benchmark)", flush=True)
        subprocess.run([args.micro, "--benchmark_min_time=0.2"], check=True)
        print()

    print("targets")
    for name, value, ok in targets:
        print("  %-40s %-30s %s" % (name, value, "PASS" if ok else "MISS"))


def measure(args, tool, python, script, scratch):
    print("sndbank benchmark")
    print("machine:", machine_line())
    print("sndbank: %s, revision %s" % (tool, revision()))
    print("scratch: %s (%s)" % (scratch, file_system(scratch)))

    rng = random.Random(5)
    dirs = {}
    for name in ("big", "mixed_banks", "runs", "import", "cat", "mixed",
                 "mixed_python", "small"):
        dirs[name] = os.path.join(scratch, name)
        os.mkdir(dirs[name])
    big_bank = os.path.join(dirs["big"], "sound1.snd")
    make_big_bank(big_bank, rng)
    mixed_sizes = make_mixed_banks(dirs["mixed_banks"], rng)
    small_bank = os.path.join(dirs["small"], "sound1.snd")
    make_small_bank(small_bank, rng)
    mixed_banks = sorted(os.listdir(dirs["mixed_banks"]))
    for directory in ("mixed", "mixed_python"):
        for bank in mixed_banks:
            os.symlink(os.path.join(dirs["mixed_banks"], bank),
                       os.path.join(dirs[directory], bank))
    big_mib = os.path.getsize(big_bank) / MIB
    print("inputs: a %.0f MiB bank of %d entries of %d KiB; a bank of %d "
          "entries of %d B; %d banks of %d entries in all, %.1f MiB, entries "
          "of %d B to %d KiB"
          % (big_mib, BIG_ENTRIES, BIG_ENTRY_SIZE // KIB, SMALL_ENTRIES,
             SMALL_ENTRY_SIZE, len(mixed_banks), len(mixed_sizes),
             sum(mixed_sizes) / MIB, min(mixed_sizes), max(mixed_sizes) // KIB))
    print(flush=True)

    def emptied(directory, keep=()):
        return lambda: clear(dirs[directory], keep)

    # Export of the big bank into a new empty folder each time, as a user
    # meets it, side by side with split and the Python script doing the same.
    with_big_bank = new_folder(dirs["runs"], [big_bank])
    export = Series("sndbank -e 1", [tool, "-e", "1"], None, args.runs,
                    fresh=with_big_bank)
    split = Series("split -b %d" % BIG_ENTRY_SIZE,
                   ["split", "-b", str(BIG_ENTRY_SIZE), big_bank, "part_"],
                   None, args.runs, fresh=new_folder(dirs["runs"]))
    python_plain = Series("python3 export_wave.py (byte by byte)",
                          [python, script, "sound1.snd"], None,
                          args.python_runs, fresh=with_big_bank)
    python_fast = Series("python3 export_wave.py --translate",
                         [python, script, "--translate", "sound1.snd"],
                         None, args.runs, fresh=with_big_bank)
    measure_side_by_side(
        "export of the %.0f MiB bank to %d WAV files and a name list, each "
        "run into a new empty folder (median)" % (big_mib, BIG_ENTRIES),
        [export, split, python_fast, python_plain])
    check_export(export.cwd, big_bank)

    # The same export again over the WAV files of the last, which it would
    # write byte for byte as they are.
    reexport = Series("sndbank -e 1 (over its own WAV files)",
                      [tool, "-e", "1"], export.cwd, args.runs)
    split_again = Series(split.label, split.argv, split.cwd, args.runs,
                         fresh=split.fresh)
    measure_side_by_side(
        "export of the same bank again, its WAV files unchanged (median)",
        [reexport, split_again])
    check_export(export.cwd, big_bank)

    # Many small entries, where each file's own cost shows, beside split
    # writing as many files.
    small_export = Series("sndbank -e 1", [tool, "-e", "1"], None, args.runs,
                          fresh=new_folder(dirs["runs"], [small_bank]))
    small_split = Series("split -n %d" % SMALL_ENTRIES,
                         ["split", "-a", "4", "-n", str(SMALL_ENTRIES),
                          small_bank, "part_"],
                         None, args.runs, fresh=new_folder(dirs["runs"]))
    measure_side_by_side(
        "export of a bank of %d entries of %d B to as many WAV files, each "
        "run into a new empty folder (median)"
        % (SMALL_ENTRIES, SMALL_ENTRY_SIZE), [small_export, small_split])
    check_export(small_export.cwd, small_bank)

    # Import of the WAV files that export wrote, side by side with cat.
    for name in os.listdir(export.cwd):
        if name != "sound1.snd":
            shutil.copy(os.path.join(export.cwd, name), dirs["import"])
    with open(os.path.join(dirs["import"], "sound1.snd.txt")) as names:
        wav_paths = [os.path.join(dirs["import"], line.rstrip("\n") + ".wav")
                     for line in names]
    wav_mib = sum(os.path.getsize(path) for path in wav_paths) / MIB
    imported = Series("sndbank -i 1 sound1.snd.txt",
                      [tool, "-i", "1", "sound1.snd.txt"], dirs["import"],
                      args.runs, lambda: remove(dirs["import"], "SOUND1.SND"))
    cat = Series("cat (the %d WAV files) > one file" % len(wav_paths),
                 ["cat"] + wav_paths, dirs["cat"], args.runs, emptied("cat"),
                 stdout_path=os.path.join(dirs["cat"], "all"))
    # Import syncs its bank to disk before it replaces the old one, so the
    # yardstick for its target writes the same bytes as durably.
    cat_sync = Series("cat (the same) > one file; sync it",
                      ["sh", "-c", 'cat "$@" > all && sync all', "sh"]
                      + wav_paths, dirs["cat"], args.runs, emptied("cat"))
    measure_side_by_side(
        "import of those %d WAV files, %.1f MiB, into one bank (median)"
        % (len(wav_paths), wav_mib), [imported, cat_sync, cat])
    if not same_file(os.path.join(dirs["import"], "SOUND1.SND"), big_bank):
        sys.exit("bench: the imported bank differs from the exported one")

    # Import of sounds at other rates, which import resamples, beside sox
    # doing the same conversion.
    resampled = {}
    for name, options in (("cd16", "-r 44100 -b 16 -c 2"),
                          ("float48", "-r 48000 -e floating-point -b 32 -c 2")):
        directory = os.path.join(scratch, "resample_" + name)
        os.mkdir(directory)
        wav = os.path.join(directory, name + ".wav")
        subprocess.run(["sox", "-V1", "-n"] + options.split() + [wav, "synth",
                        str(RESAMPLE_SECONDS), "sine", "200-3000", "sine",
                        "3000-200", "vol", "0.7"], check=True)
        resampled[name] = import_beside_sox(
            tool, args.runs, name, wav,
            "import of %d s of %s, %.1f MiB, resampled to 22050 Hz (median)"
            % (RESAMPLE_SECONDS, options, os.path.getsize(wav) / MIB))

    # Import of the same 44.1 kHz stereo sound compressed, as users find
    # sounds: decoded and resampled, beside sox doing the same from the
    # same file.
    cd16 = os.path.join(scratch, "resample_cd16", "cd16.wav")
    for name, encoder in (("flac", ["flac", "-s", "-o", "{}", cd16]),
                          ("ogg", ["oggenc", "-Q", "-o", "{}", cd16]),
                          ("mp3", ["lame", "--quiet", cd16, "{}"])):
        directory = os.path.join(scratch, "compressed_" + name)
        os.mkdir(directory)
        sound = os.path.join(directory, "sound." + name)
        subprocess.run([sound if arg == "{}" else arg for arg in encoder],
                       check=True)
        resampled[name] = import_beside_sox(
            tool, args.runs, name, sound,
            "import of %d s of 44.1 kHz stereo as %s, %.1f MiB, resampled to "
            "22050 Hz (median)" % (RESAMPLE_SECONDS, name.upper(),
                                   os.path.getsize(sound) / MIB))

    # Opus, which sox does not read, beside Opus's own decoder resampling to
    # the same rate.
    directory = os.path.join(scratch, "compressed_opus")
    os.mkdir(directory)
    sound = os.path.join(directory, "sound.opus")
    subprocess.run(["opusenc", "--quiet", cd16, sound], check=True)
    resampled["opus"] = import_beside(
        tool, args.runs, "opus", sound,
        "import of %d s of 44.1 kHz stereo as Opus, %.1f MiB, resampled to "
        "22050 Hz (median)" % (RESAMPLE_SECONDS,
                               os.path.getsize(sound) / MIB),
        "opusdec --rate 22050 (opus)",
        ["opusdec", "--quiet", "--rate", "22050", sound, "out.wav"])

    # Export of all the mixed banks with one command.
    mixed = Series("sndbank -e", [tool, "-e"], dirs["mixed"], args.runs,
                   emptied("mixed", set(mixed_banks)))
    mixed_python = Series(
        "python3 export_wave.py --translate (all)",
        [python, script, "--translate"] + mixed_banks, dirs["mixed_python"],
        args.runs, emptied("mixed_python", set(mixed_banks)))
    measure_side_by_side(
        "export of the %d mixed banks, %d entries (median)"
        % (len(mixed_banks), len(mixed_sizes)), [mixed, mixed_python])

    # Start-up: the usage text, beside a program that does nothing.
    startup = Series("sndbank (usage text)", [tool], scratch, 31)
    spawn = Series("true (starting any program)", ["true"], scratch, 31)
    measure_side_by_side("start-up (median)", [startup, spawn])

    # Each tool holds at most one sound at a time, decoded: for import, a
    # WAV file's data as the library loads them.
    largest_entry_kib = BIG_ENTRY_SIZE / KIB
    export_limit = largest_entry_kib + 32 * KIB
    import_limit = largest_entry_kib + 32 * KIB
    rows = [
        ("export (64 MiB) <= 1.2x split",
         ratio_text(export, split),
         paired_ratio(export, split, cpu=True) <= 1.2),
        ("re-export, unchanged <= 1.0x split",
         ratio_text(reexport, split_again),
         paired_ratio(reexport, split_again, cpu=True) <= 1.0),
        ("export (%d small) <= 1.3x split" % SMALL_ENTRIES,
         ratio_text(small_export, small_split),
         paired_ratio(small_export, small_split, cpu=True) <= 1.3),
        ("import <= 1.5x cat and sync",
         "%.2fx (%.2fx cat alone)" % (imported.median / cat_sync.median,
                                      imported.median / cat.median),
         imported.median <= 1.5 * cat_sync.median),
        ("export >= 5x faster than Python",
         "%.1fx; --translate: %.1fx" % (python_plain.median / export.median,
                                          python_fast.median / export.median),
         python_plain.median >= 5 * export.median),
        ("export peak <= largest entry + 32 MiB",
         "%.1f MiB, limit %.1f MiB" % (export.peak_kib / KIB,
                                       export_limit / KIB),
         export.peak_kib <= export_limit),
        ("import peak <= largest sound + 32 MiB",
         "%.1f MiB, limit %.1f MiB" % (imported.peak_kib / KIB,
                                       import_limit / KIB),
         imported.peak_kib <= import_limit),
    ]
    # A 16-bit file at CD rate is streamed as float files are, so it is held
    # to sox's own time; the others to half as much again.
    factors = {"cd16": 1.0}
    for name, (ours, theirs, wav_size) in resampled.items():
        limit_kib = wav_size / KIB + 32 * KIB
        factor = factors.get(name, 1.5)
        rows += [
            ("import (%s) <= %.1fx %s" % (name, factor,
                                          theirs.label.split()[0]),
             "%.2fx" % (ours.median / theirs.median),
             ours.median <= factor * theirs.median),
            ("  its peak <= the sound + 32 MiB",
             "%.1f MiB, limit %.1f MiB" % (ours.peak_kib / KIB,
                                           limit_kib / KIB),
             ours.peak_kib <= limit_kib),
        ]
    rows += [
        ("start-up <= 5 ms median",
         "%.1f ms CPU (%.1f ms wall)" % (startup.median_cpu * 1000,
                                         startup.median * 1000),
         startup.median_cpu <= 0.005),
    ]
    return rows


def open_huge_bank(editor, directory, environment):
    """The editor opening a 1 GiB bank to its first frame: the time, and the
    peak of its resident memory in bytes. The bank is written sparse, its
    directory only, so that making it takes no time."""
    count, size = 1024, 1 << 20
    start = 2 + 16 * count
    path = os.path.join(directory, "huge.snd")
    with open(path, "wb") as bank:
        bank.write(struct.pack("<h", count))
        for i in range(count):
            bank.write(("h%d" % i).encode().ljust(8, b"\0") +
                       struct.pack("<ii", start + i * size, size))
        bank.truncate(start + count * size)
    try:
        began = time.monotonic_ns()
        process = subprocess.Popen(
            [editor, path], cwd=directory, stdout=subprocess.PIPE, text=True,
            env=dict(environment,
                     SNDBANK_EDITOR_BENCH="first-paint:%d" % began))
        out = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise subprocess.CalledProcessError(process.returncode, editor)
        # ru_maxrss is in KiB on Linux.
        return (float(out.split("first paint:")[1].split()[0]),
                usage.ru_maxrss * 1024)
    finally:
        os.remove(path)


def measure_editor(args, tool, scratch):
    """The editor under Xvfb: opening the big bank to its first frame,
    beside sndbank -e exporting it; the time of a frame with 128 entries
    and with 8,000 (the table draws only the rows in view); and the
    waveform of a 10-million-sample sound, from the microbenchmark."""
    if not shutil.which("Xvfb"):
        print("editor: not measured, Xvfb is not installed\n")
        return []
    editor = os.path.abspath(args.editor)
    directory = os.path.join(scratch, "editor")
    os.mkdir(directory)
    os.symlink(os.path.join(scratch, "big", "sound1.snd"),
               os.path.join(directory, "sound1.snd"))
    rng = random.Random(8)
    for count in (128, 8000):
        with open(os.path.join(directory, "many%d.snd" % count), "wb") as bank:
            bank.write(bank_bytes([("e%d" % i, rng.randbytes(100))
                                   for i in range(count)]))
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "editor"))
    from editor_check import start_xvfb
    xvfb, display = start_xvfb()
    # No sound device: its start and end are no part of what is timed.
    environment = dict(ENV, DISPLAY=display, SDL_AUDIODRIVER="none",
                       XDG_CONFIG_HOME=os.path.join(directory, "config"))

    def editor_run(bank, bench):
        """The editor's report: from its start (the clock it reads, when
        given) to what it measures."""
        bench = bench.replace("NOW", str(time.monotonic_ns()))
        return subprocess.run([editor, bank], cwd=directory, check=True,
                              capture_output=True, text=True,
                              env=dict(environment, SNDBANK_EDITOR_BENCH=bench)
                              ).stdout

    export_directory = os.path.join(scratch, "editor_export")
    os.mkdir(export_directory)
    os.symlink(os.path.join(scratch, "big", "sound1.snd"),
               os.path.join(export_directory, "sound1.snd"))
    try:
        opened, exported = [], []
        for _ in range(args.runs):
            clear(export_directory, {"sound1.snd"})
            exported.append(run([tool, "-e", "1"], export_directory)[0])
            os.sync()
            out = editor_run("sound1.snd", "first-paint:NOW")
            opened.append(float(out.split("first paint:")[1].split()[0]) / 1000)
        frames = {}
        for count in (128, 8000):
            out = editor_run("many%d.snd" % count, "frames:300")
            frames[count] = float(out.split("frame:")[1].split()[0])
        huge_ms, huge_rss = open_huge_bank(editor, directory, environment)
    finally:
        xvfb.terminate()
        xvfb.wait()
    open_ms = statistics.median(opened) * 1000
    export_ms = statistics.median(exported) * 1000
    print("editor: opening the %.0f MiB bank to its first frame, beside "
          "sndbank -e 1 (median)" % (os.path.getsize(
              os.path.join(scratch, "big", "sound1.snd")) / MIB))
    print("  %-40s %9.1f ms" % ("sndbank-editor sound1.snd", open_ms))
    print("  %-40s %9.1f ms" % ("sndbank -e 1", export_ms))
    print("editor: opening a 1 GiB bank (1,024 sounds of 1 MiB) to its first "
          "frame")
    print("  %-40s %9.1f ms" % ("time to the first frame", huge_ms))
    print("  %-40s %9.1f MiB" % ("peak resident memory", huge_rss / MIB))
    print("editor: one frame, the selection moving down each (mean of 300)")
    for count, micros in frames.items():
        print("  %-40s %9.1f us" % ("%d entries" % count, micros))
    print(flush=True)

    rows = [
        ("editor opens a 1 GiB bank: first frame < 1 s",
         "%.0f ms" % huge_ms, huge_ms < 1000),
        ("editor opens a 1 GiB bank: peak RSS < 128 MiB",
         "%.0f MiB" % (huge_rss / MIB), huge_rss < 128 * MIB),
        ("editor open to first frame <= 2x -e",
         "%.2fx" % (open_ms / export_ms), open_ms <= 2 * export_ms),
        ("editor frame, 8,000 vs 128 entries",
         "%.2fx (%.0f us)" % (frames[8000] / frames[128], frames[8000]),
         frames[8000] <= 1.5 * frames[128]),
    ]
    if args.editor_micro:
        out = subprocess.run([args.editor_micro, "--benchmark_format=json"],
                             check=True, capture_output=True, text=True).stdout
        worst = max(b["real_time"] for b in json.loads(out)["benchmarks"])
        print("editor: waveform of 10,000,000 samples, slowest width: %.1f ms\n"
              % worst)
        rows.append(("editor waveform of 10M samples < 50 ms",
                     "%.1f ms" % worst, worst < 50))
    return rows


def import_beside_sox(tool, runs, name, sound, heading):
    """Times the import of one sound file, in its own directory, beside
    sox converting it to the bank's form: (ours, sox's, the file's size)."""
    return import_beside(tool, runs, name, sound, heading,
                         "sox -r 22050 -c 1 -b 8 (%s)" % name,
                         ["sox", sound, "-r", "22050", "-c", "1", "-b", "8",
                          "out.wav"])


def import_beside(tool, runs, name, sound, heading, label, argv):
    """The same beside any program that writes out.wav: argv."""
    directory = os.path.dirname(sound)
    with open(os.path.join(directory, "list.txt"), "w") as names:
        names.write(os.path.splitext(os.path.basename(sound))[0] + "\n")
    ours = Series("sndbank -i 1 (%s)" % name, [tool, "-i", "1", "list.txt"],
                  directory, runs, lambda: remove(directory, "SOUND1.SND"))
    theirs = Series(label, argv, directory, runs,
                    lambda: remove(directory, "out.wav"))
    measure_side_by_side(heading, [ours, theirs])
    return ours, theirs, os.path.getsize(sound)


def remove(directory, name):
    path = os.path.join(directory, name)
    if os.path.exists(path):
        os.unlink(path)


def check_export(directory, bank):
    with open(bank, "rb") as file:
        (count,) = struct.unpack("<h", file.read(2))
    wavs = [n for n in os.listdir(directory) if n.endswith(".wav")]
    if len(wavs) != count:
        sys.exit("bench: export wrote %d WAV files, not %d" % (len(wavs), count))


def same_file(path, other):
    with open(path, "rb") as first, open(other, "rb") as second:
        while True:
            a, b = first.read(MIB), second.read(MIB)
            if a != b:
                return False
            if not a:
                return True


if __name__ == "__main__":
    main()
