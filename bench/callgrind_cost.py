#!/usr/bin/env python3
"""Exclusive instruction counts from a callgrind output file, by object and
by function.

    callgrind_cost.py FILE OBJECT_SUFFIX [FUNCTION ...]

prints the self cost (Ir) of all code in the object whose path ends with
OBJECT_SUFFIX, and of each FUNCTION named (a symbol, matched as a prefix of
the demangled name), one "name cost" line each. Self cost is what the
instructions of that code cost, calls out of it excluded, which is what
callgrind_annotate --inclusive=no shows, summed over inlined files too.
"""
import re
import sys


def parse(path):
    names = {"ob": {}, "fn": {}}
    by_object = {}
    by_function = {}
    ob = fn = None
    skip_next = False
    event_index = 0
    compressed = re.compile(r"^\((\d+)\)(?:\s+(.*))?$")

    def name(kind, text):
        m = compressed.match(text)
        if not m:
            return text
        ident, label = m.group(1), m.group(2)
        if label is not None:
            names[kind][ident] = label
            return label
        return names[kind].get(ident, ident)

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("events:"):
                events = line.split()[1:]
                event_index = events.index("Ir")
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                if skip_next:
                    skip_next = False
                    continue
                parts = line.split()
                if len(parts) > 1 + event_index:
                    cost = int(parts[1 + event_index])
                    by_object[ob] = by_object.get(ob, 0) + cost
                    by_function[fn] = by_function.get(fn, 0) + cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = name("ob", value)
            elif key == "fn":
                fn = name("fn", value)
            elif key in ("cob", "cfn"):
                name(key[1:], value)  # records the name, changes nothing
            elif key == "calls":
                skip_next = True  # the next cost line is the call's inclusive cost
    return by_object, by_function


def main():
    path, suffix = sys.argv[1], sys.argv[2]
    by_object, by_function = parse(path)
    total = sum(c for o, c in by_object.items() if o and o.endswith(suffix))
    print(f"{suffix} {total}")
    for wanted in sys.argv[3:]:
        cost = sum(c for f, c in by_function.items() if f and f.startswith(wanted))
        print(f"{wanted} {cost}")


if __name__ == "__main__":
    main()
