#!/usr/bin/env python3
"""Exports sound banks to WAV files with the wave module.

The script a user might write instead of running sndbank: the benchmark's
yardstick for export. Like sndbank -e N it writes BANK.txt and NAME.wav for
every entry in the current directory.

    export_wave.py [--translate] BANK...

By default each byte is converted as the format describes it, adding 128
modulo 256; --translate does the same with bytes.translate, as a user who
knows Python's fast paths would.
"""
import struct
import sys
import wave

FLIP = bytes((value + 128) % 256 for value in range(256))


def export(bank_path, translate):
    with open(bank_path, "rb") as bank, open(bank_path + ".txt", "w") as names:
        (count,) = struct.unpack("<h", bank.read(2))
        entries = [struct.unpack("<8sii", bank.read(16)) for _ in range(max(count, 0))]
        for raw_name, offset, length in entries:
            name = raw_name.split(b"\0", 1)[0].decode("latin-1")
            names.write(name + "\n")
            bank.seek(offset)
            data = bank.read(length)
            if translate:
                data = data.translate(FLIP)
            else:
                data = bytes((value + 128) % 256 for value in data)
            with wave.open(name + ".wav", "wb") as wav:
                wav.setnchannels(1)
                wav.setsampwidth(1)
                wav.setframerate(22050)
                wav.writeframes(data)


def main():
    args = sys.argv[1:]
    translate = "--translate" in args
    banks = [arg for arg in args if arg != "--translate"]
    if not banks:
        sys.exit(__doc__)
    for bank_path in banks:
        export(bank_path, translate)


if __name__ == "__main__":
    main()
