#!/usr/bin/env python3
"""Checks that the three places that give the tool's messages agree:
src/messages.h, where the code takes them from; the table in
docs/messages.md, which users read; and the DIAGNOSTICS section of the
man page, man/sndbank.1.in. Prints the first disagreement with both sides.

    tests/messages_check.py [SOURCE_DIR]

To add a message: its #define in messages.h, one row in docs/messages.md
and one entry in the man page; this check names whichever is missing.

Each message is written out in full in all three. In the table it is in
backticks in the first column (a row may hold a message's singular and
plural forms). In the man page it is the tag of a .TP or .TQ entry, with
each %s or %d written as one or more words: "Could not read file". Numbers
that messages.h takes from constants are written as %d in the table and as
the number in the man page. The usage text, the one message of several
lines, is named by its first line: `Parameters:` in the table and
"Parameters: ..." in the man page.
"""
import ast
import difflib
import os
import re
import subprocess
import sys

USAGE = "MSG_USAGE"
STRING_LITERAL = r'"(?:[^"\\]|\\.)*"'


def read_messages(path):
    """Every #define MSG_... in messages.h: name -> text, in file order."""
    with open(path, encoding="utf-8") as file:
        source = file.read().replace("\\\n", " ")
    messages = {}
    for name, literals in re.findall(
            rf"^#define (MSG_\w+)\s+((?:{STRING_LITERAL}\s*)+)", source, re.M):
        # C's simple escapes, the only ones the messages use, read as
        # Python's.
        messages[name] = "".join(
            ast.literal_eval(literal)
            for literal in re.findall(STRING_LITERAL, literals))
    messages[USAGE] = messages[USAGE].split("\n")[0]
    return messages


def read_table(path):
    """The messages in the first column of the table: text -> line number."""
    rows = {}
    in_table = False
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if line.startswith("| Message |"):
                in_table = True
            elif in_table and line.startswith("|"):
                first_column = line.split("|")[1]
                for message in re.findall(r"`([^`]+)`", first_column):
                    rows[message] = number
            elif in_table:
                break
    return rows


def read_diagnostics(path):
    """The tags of the DIAGNOSTICS entries, as the man page shows them."""
    # A line so wide that every tag is one line, and no bold or underline.
    shown = subprocess.run(
        ["groff", "-man", "-Tutf8", "-rLL=5000n", "-P-cbou", path],
        capture_output=True, text=True, check=True).stdout
    for typeset, plain in {"\u2019": "'", "\u2018": "`", "\u2212": "-",
                           "\u2010": "-"}.items():
        shown = shown.replace(typeset, plain)
    lines = shown.split("\n")
    start = lines.index("DIAGNOSTICS") + 1
    end = next(i for i in range(start, len(lines))
               if lines[i] and not lines[i][0].isspace())
    section = lines[start:end]
    margin = min(len(line) - len(line.lstrip())
                 for line in section if line.strip())
    # A tag sits at the section's margin with its entry's text, or the next
    # tag, right below it; a paragraph at the margin has a blank line below.
    return [line.strip() for line, below in zip(section, section[1:])
            if line.strip() and len(line) - len(line.lstrip()) == margin
            and below.strip()]


def tag_pattern(name, message):
    """A tag that shows message, each %s or %d as one or more words."""
    words = r"\S(?:.*\S)?"
    pattern = words.join(re.escape(part) for part in re.split("%[sd]", message))
    if name == USAGE:
        pattern += r"( \.\.\.)?"
    return re.compile(pattern)


def nearest(text, candidates):
    found = difflib.get_close_matches(text, candidates, n=1, cutoff=0)
    return found[0] if found else "(nothing)"


def disagreement(*lines):
    print("\n".join(lines))
    return 1


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    header = "src/messages.h"
    table_path = "docs/messages.md"
    page_path = "man/sndbank.1.in"
    messages = read_messages(os.path.join(root, header))
    rows = read_table(os.path.join(root, table_path))
    tags = read_diagnostics(os.path.join(root, page_path))
    if not rows:
        return disagreement(f"{table_path}: no table with a Message column")

    for name, message in messages.items():
        if message not in rows:
            row = nearest(message, list(rows))
            return disagreement(
                f"{header}: {name} is \"{message}\"",
                f"{table_path}: no such row; the nearest is line "
                f"{rows[row]}: `{row}`")
    texts = set(messages.values())
    for message, number in rows.items():
        if message not in texts:
            return disagreement(
                f"{table_path}: line {number} has `{message}`",
                f"{header}: no such message; the nearest is "
                f"\"{nearest(message, list(texts))}\"")

    # One tag per message. The messages that say most are placed first, so
    # that "Couldn't open %s for input: %s" takes the tag that no reason of
    # its own has taken.
    left = list(tags)
    for name, message in sorted(messages.items(),
                                key=lambda item: -len(re.sub("%[sd]", "", item[1]))):
        pattern = tag_pattern(name, message)
        tag = next((tag for tag in left if pattern.fullmatch(tag)), None)
        if tag is None:
            return disagreement(
                f"{header}: {name} is \"{message}\"",
                f"{page_path}, DIAGNOSTICS: no entry shows it; the nearest "
                f"left is \"{nearest(message, left)}\"")
        left.remove(tag)
    if left:
        return disagreement(
            f"{page_path}, DIAGNOSTICS: the entry \"{left[0]}\"",
            f"{header}: no message left that it shows; the nearest is "
            f"\"{nearest(left[0], list(texts))}\"")
    print(f"{len(messages)} messages: {header}, {table_path} and "
          f"{page_path} agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
