#!/usr/bin/env python3
"""Extracts the help lines of the console objects from a document in the help notation into the
fixture that tests/simulation/console_objects checks the program's help texts against.

Notation: Y"..." is a line in yellow, "..." a line as it stands, the mark U+23CE a line feed;
"- K: text" (or "- K to M", "- K and M") the text of kinds with one text, "Kind K, ..." then
"Head: text" and "- minor (`name`): description" the texts of a kind with one text per item
(the head followed by the description; "without description": the head alone), and
"Descriptions: those of kind K for the same minors" takes over another kind's descriptions.

Usage: extract_help_lines.py NOTATION_FILE > tests/simulation/console_objects/help_lines.txt
Each output line is "kind minor<TAB>text", the text's line feeds written as \\n.
"""

import re
import sys

MARK = "\u23ce"
YELLOW = "[tc1,1,0,1/tc]"


def read_text(notation):
    text, at = "", 0
    while at < len(notation):
        if notation.startswith(MARK, at):
            text += "\n"
            at += len(MARK)
        elif notation.startswith('Y"', at):
            text += YELLOW
            at += 1
        elif notation[at] == '"':
            end = at + 1
            while True:
                end = notation.find('"', end)
                if end < 0:
                    return text
                if end + 1 == len(notation) or notation.startswith(MARK, end + 1):
                    break
                end += 1
            text += notation[at + 1:end]
            at = end + 1
        else:
            at += 1
    return text


def main(path):
    one, heads, items = {}, {}, {}
    kind = None
    started = False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("Texts of the kinds with one text (minor 0)"):
            started = True
            continue
        if not started:
            continue
        if line.startswith("**"):
            break
        m = re.match(r"^Kind (\d+),", line)
        if m:
            kind = int(m.group(1))
            items.setdefault(kind, {})
            continue
        if line.startswith("Head: ") and kind is not None:
            heads[kind] = read_text(line[6:])
            continue
        m = re.match(r"^Descriptions: those of kind (\d+)", line)
        if m and kind is not None:
            items[kind] = dict(items[int(m.group(1))])
            continue
        m = re.match(r"^- (\d+)(?: (to|and) (\d+))?(?: \(`[^`]*`\))?: (.*)$", line)
        if not m:
            continue
        first, last = int(m.group(1)), int(m.group(3) or m.group(1))
        notation = m.group(4)
        if kind is None:
            for k in range(first, last + 1):
                one[k] = read_text(notation)
        else:
            items[kind][first] = "" if notation == "without description" else read_text(notation)
    for k in sorted(one):
        print(f"{k} 0\t" + one[k].replace("\n", "\\n"))
    for k in sorted(items):
        for minor in sorted(items[k]):
            print(f"{k} {minor}\t" + (heads.get(k, "") + items[k][minor]).replace("\n", "\\n"))


if __name__ == "__main__":
    main(sys.argv[1])
