#!/usr/bin/env python3
"""The printable path of the decoder's loop, read off the disassembly.

    objdump -d --no-show-raw-insn vudir_ev.so | hot_path.py [FUNCTION]

Within FUNCTION (VwStreamRead by default) it builds the graph of which
instruction can follow which, and finds the shortest cycle that passes
through a call through a register or memory (the host's routine): that is
the path one printable byte takes, from the character call back to the
next one. Direct calls (the refill, the work of control bytes) are not on
that path. It prints the count, then the instructions of the cycle. Works
for x86-64 and AArch64 objdump output.
"""
import collections
import re
import sys

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"\b([0-9a-f]+) <")


def read_function(lines, name):
    inside = False
    insns = []
    for line in lines:
        if line.rstrip().endswith(f"<{name}>:"):
            inside = True
            continue
        if inside:
            if not line.strip():
                break
            m = LINE.match(line)
            if m:
                insns.append((int(m.group(1), 16), m.group(2), m.group(3).strip()))
    return insns


def successors(i, insns, index):
    addr, op, args = insns[i]
    nxt = [i + 1] if i + 1 < len(insns) else []
    target = TARGET.search(args)
    t = [index[int(target.group(1), 16)]] if target and int(target.group(1), 16) in index else []
    # A direct call is the refill or a control byte's work, never the
    # printable path: the path may not pass through it.
    if (op == "call" and not args.startswith("*")) or op == "bl":
        return []
    # x86-64
    if op == "jmp":
        return t  # an indirect jmp (a jump table) has no known successor
    if op.startswith("j"):
        return t + nxt
    if op.startswith("ret"):
        return []
    # AArch64
    if op == "b":
        return t
    if op.startswith("b.") or op in ("cbz", "cbnz", "tbz", "tbnz"):
        return t + nxt
    if op in ("br",):
        return []
    return nxt


def is_indirect_call(op, args):
    return (op == "call" and args.startswith("*")) or op == "blr"


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "VwStreamRead"
    insns = read_function(sys.stdin.readlines(), name)
    if not insns:
        sys.exit(f"hot_path.py: no function {name} in the disassembly")
    index = {a: i for i, (a, _, _) in enumerate(insns)}
    succ = [successors(i, insns, index) for i in range(len(insns))]
    best = None
    for c, (_, op, args) in enumerate(insns):
        if not is_indirect_call(op, args):
            continue
        # Breadth first from the call's successors back to the call.
        prev = {s: c for s in succ[c]}
        queue = collections.deque(succ[c])
        while queue:
            v = queue.popleft()
            if v == c:
                break
            for w in succ[v]:
                if w not in prev:
                    prev[w] = v
                    queue.append(w)
        if c not in prev:
            continue
        path = [c]
        v = prev[c]
        while v != c:
            path.append(v)
            v = prev[v]
        path.reverse()
        if best is None or len(path) < len(best):
            best = path
    if best is None:
        sys.exit("hot_path.py: no loop through an indirect call")
    print(len(best))
    for i in sorted(best):
        a, op, args = insns[i]
        print(f"  {a:x}: {op} {args}")


if __name__ == "__main__":
    main()
