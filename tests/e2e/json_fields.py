#!/usr/bin/env python3
"""Reads the check's --json output with Python's own JSON parser and writes
its fields as lines of key, kind and value, for the end-to-end tests.

    json_fields.py OUTPUT FIELDS

Exits 1 when the output is not exactly one line of pure ASCII that holds one
JSON object."""
import json
import sys


def flatten(prefix, value, lines):
    if isinstance(value, dict):
        lines.append(f"{prefix}\tobject\t")
        for key, item in value.items():
            flatten(f"{prefix}.{key}" if prefix else key, item, lines)
    elif value is None:
        lines.append(f"{prefix}\tnull\t")
    elif isinstance(value, bool):
        lines.append(f"{prefix}\tbool\t{value}")
    elif isinstance(value, int):
        lines.append(f"{prefix}\tnumber\t{value}")
    elif isinstance(value, str):
        lines.append(f"{prefix}\tstring\t{value}")
    else:
        lines.append(f"{prefix}\tother\t{value!r}")


def main():
    data = open(sys.argv[1], "rb").read()
    if not data.endswith(b"\r\n") or b"\n" in data[:-1] or any(b > 0x7E for b in data):
        return 1
    record = json.loads(data.decode("ascii"))
    if not isinstance(record, dict):
        return 1
    lines = []
    flatten("", record, lines)
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines[1:]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
