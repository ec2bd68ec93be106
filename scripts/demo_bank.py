#!/usr/bin/env python3
"""Lays out and lists sound banks for the demo, independently of sndbank.

  demo_bank.py make BANK NAME=RAWFILE...   write BANK from raw signed 8-bit
                                           mono sample files, in that order
  demo_bank.py list BANK                   print every directory entry

A bank is a signed 16-bit entry count, one 16-byte record per entry (8 name
bytes, NUL-padded; offset and length, signed 32-bit), then the sample data
back to back. All integers are little-endian.
"""

import struct
import sys

COUNT = struct.Struct("<h")
RECORD = struct.Struct("<8sii")


def make_bank(bank_path, entry_args):
    entries = []
    for entry_arg in entry_args:
        name, sep, raw_path = entry_arg.partition("=")
        if not sep or not name or len(name.encode()) > 8:
            sys.exit(f"demo_bank.py: expected NAME=RAWFILE with a name of "
                     f"1 to 8 bytes, got {entry_arg!r}")
        with open(raw_path, "rb") as raw:
            entries.append((name.encode(), raw.read()))

    offset = COUNT.size + RECORD.size * len(entries)
    head = [COUNT.pack(len(entries))]
    for name, data in entries:
        head.append(RECORD.pack(name, offset, len(data)))
        offset += len(data)
    with open(bank_path, "wb") as bank:
        bank.write(b"".join(head))
        for _, data in entries:
            bank.write(data)


def list_bank(bank_path):
    with open(bank_path, "rb") as bank:
        contents = bank.read()
    if len(contents) < COUNT.size:
        sys.exit(f"demo_bank.py: {bank_path} is too short for a bank")
    (count,) = COUNT.unpack_from(contents)
    print(f"{'entry':>5}  {'name':<8}  {'offset':>6}  {'length':>6}")
    for i in range(max(count, 0)):
        start = COUNT.size + RECORD.size * i
        if start + RECORD.size > len(contents):
            sys.exit(f"demo_bank.py: {bank_path} ends inside its directory")
        name, offset, length = RECORD.unpack_from(contents, start)
        name = name.split(b"\0", 1)[0].decode("ascii", "replace")
        print(f"{i + 1:>5}  {name:<8}  {offset:>6}  {length:>6}")


def main(argv):
    if len(argv) >= 3 and argv[1] == "make":
        make_bank(argv[2], argv[3:])
    elif len(argv) == 3 and argv[1] == "list":
        list_bank(argv[2])
    else:
        sys.exit("usage: demo_bank.py make BANK NAME=RAWFILE...\n"
                 "       demo_bank.py list BANK")


if __name__ == "__main__":
    main(sys.argv)
