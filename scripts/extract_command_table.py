#!/usr/bin/env python3
"""Extracts the command reference table of the design document into the fixture of the command
table test.

    python3 scripts/extract_command_table.py DOCUMENT [OUTPUT]

DOCUMENT is the design document (Markdown) whose tables with the columns
    | Code | Command | Arguments | Unit | Limits | Script return | Role |
list the console commands, one row per command in code order. OUTPUT defaults to
tests/commands/table/command_rows.txt beside this script's repository. Rerun it whenever the
document changes and commit the result.

The fixture holds one line per command, fields separated by tabs:
    code, name, arguments, unit, limits, script return, then one field per quoted text of the Role
    column (the sentences the description must hold verbatim).
The arguments are the usage's parameter list without quotes (empty for "none"); unit and script
return without their quotes (empty when the cell is empty). The limits are written typed, so that
the test needs no parser of the document's notation:
    pairs separated by ";", a pair as minimum "|" maximum, a bound as "-" (none) or type ":" values,
    type one of int, double, bool, dbl2, int3, dbl3, rect (six components: start, end), procs (the
    processor count when the table is built); values separated by ",", doubles in Python's repr.
"""

import os
import re
import sys

HEADER = ["Code", "Command", "Arguments", "Unit", "Limits", "Script return", "Role"]
COMMAND_COUNT = 314

# The one pair of bools of the table: the status of insulatingside (name, pair index). The notation
# writes a flag pair as 0 .. 1, which everywhere else stands for ints.
BOOL_PAIRS = {("insulatingside", 2)}

# A bound that is not a constant: the maximum of threads is the processor count.
PROCESSORS = "number of processors"


class TableError(Exception):
    pass


def split_row(line):
    """The cells of a Markdown table row, without the outer bars; None for a line that is no row."""
    line = line.strip()
    if not line.startswith("|") or not line.endswith("|"):
        return None
    return [cell.strip() for cell in line[1:-1].split("|")]


def unquote(cell, what, code):
    if cell == "":
        return ""
    if len(cell) >= 2 and cell[0] == '"' and cell[-1] == '"':
        return cell[1:-1]
    raise TableError("code %d: %s cell not in quotes: %r" % (code, what, cell))


def is_real(text):
    return "." in text or "e" in text or "E" in text


def number(text, code):
    if not re.fullmatch(r"-?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?", text):
        raise TableError("code %d: not a number: %r" % (code, text))
    return text


def components(group, code):
    return [number(c.strip(), code) for c in group.split(",")]


def typed_bound(text, code, as_bool):
    text = text.strip()
    if text == "-":
        return "-"
    if text == PROCESSORS:
        return "procs:"
    if text.startswith("["):
        m = re.fullmatch(r"\[\s*\(([^()]*)\)\s*,\s*\(([^()]*)\)\s*\]", text)
        if not m:
            raise TableError("code %d: bad rectangle %r" % (code, text))
        values = components(m.group(1), code) + components(m.group(2), code)
        if len(values) != 6:
            raise TableError("code %d: rectangle needs 6 components: %r" % (code, text))
        return "rect:" + ",".join(repr(float(v)) for v in values)
    if text.startswith("("):
        m = re.fullmatch(r"\(([^()]*)\)", text)
        if not m:
            raise TableError("code %d: bad vector %r" % (code, text))
        values = components(m.group(1), code)
        real = any(is_real(v) for v in values)
        if len(values) == 2:
            return "dbl2:" + ",".join(repr(float(v)) for v in values)
        if len(values) == 3:
            if real:
                return "dbl3:" + ",".join(repr(float(v)) for v in values)
            return "int3:" + ",".join(str(int(v)) for v in values)
        raise TableError("code %d: vector of %d components: %r" % (code, len(values), text))
    value = number(text, code)
    if as_bool:
        if value not in ("0", "1"):
            raise TableError("code %d: flag bound %r is not 0 or 1" % (code, text))
        return "bool:" + value
    if is_real(value):
        return "double:" + repr(float(value))
    return "int:" + str(int(value))


def typed_limits(cell, name, code):
    if cell == "none":
        return ""
    pairs = []
    for index, pair in enumerate(cell.split(";")):
        sides = pair.split(" .. ")
        if len(sides) != 2:
            raise TableError("code %d: pair %d is not 'min .. max': %r" % (code, index, pair))
        as_bool = (name, index) in BOOL_PAIRS
        pairs.append(typed_bound(sides[0], code, as_bool) + "|" + typed_bound(sides[1], code, as_bool))
    return ";".join(pairs)


def command_rows(document_text):
    """The rows of every command table of the document, in document order."""
    rows = []
    in_table = False
    for line in document_text.splitlines():
        cells = split_row(line)
        if cells is None:
            in_table = False
            continue
        if cells == HEADER:
            in_table = True
            continue
        if not in_table or all(re.fullmatch(r":?-+:?", c) for c in cells):
            continue
        if "\\|" in line:
            raise TableError("escaped bar in a command row: " + line)
        if len(cells) != len(HEADER):
            raise TableError("row with %d cells: %s" % (len(cells), line))
        rows.append(cells)
    return rows


def fixture_line(cells):
    code_text, name_cell, args_cell, unit_cell, limits_cell, return_cell, role = cells
    if not code_text.isdigit():
        raise TableError("bad code cell %r" % code_text)
    code = int(code_text)
    m = re.fullmatch(r"`([^`]+)`", name_cell)
    if not m:
        raise TableError("code %d: command name not in backticks: %r" % (code, name_cell))
    name = m.group(1)
    args = "" if args_cell == "none" else unquote(args_cell, "arguments", code)
    if args_cell != "none" and args == "":
        raise TableError("code %d: empty argument text" % code)
    fields = [str(code), name, args, unquote(unit_cell, "unit", code), typed_limits(limits_cell, name, code),
              unquote(return_cell, "script return", code)]
    fields += re.findall(r'"([^"]*)"', role)
    for field in fields:
        if "\t" in field or "\n" in field:
            raise TableError("code %d: tab or line end inside a field" % code)
    return code, name, "\t".join(fields)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    document = argv[1]
    output = argv[2] if len(argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "commands", "table", "command_rows.txt")
    with open(document, encoding="utf-8") as f:
        text = f.read()
    try:
        rows = command_rows(text)
        lines = [fixture_line(cells) for cells in rows]
        codes = [code for code, _, _ in lines]
        if codes != list(range(1, COMMAND_COUNT + 1)):
            raise TableError("expected the codes 1 to %d in order, found %d rows" % (COMMAND_COUNT, len(codes)))
        names = [name for _, name, _ in lines]
        if len(set(names)) != len(names):
            raise TableError("command names are not unique")
    except TableError as e:
        sys.stderr.write("extract_command_table: %s\n" % e)
        return 1
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(text + "\n" for _, _, text in lines))
    print("wrote %d commands to %s" % (len(lines), output))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
