#!/usr/bin/env python3
"""Lists the include circles under source folders.

A file and its header (Foo.h, Foo.cxx) count as one unit, since a unit whose .cxx includes a header
that includes, through others, the unit's own header forms a circle as real as one among headers.
Quoted includes are resolved against src/. Prints one line per circle (its size and units) and
exits 1 when there is any.

Usage: scripts/include_cycles.py [folder ...] (folders relative to the project root, default
src/router; each folder is checked on its own)
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit(path):
    return os.path.splitext(path)[0]


def edges_under(folder):
    edges = {}
    for directory, _, files in os.walk(os.path.join(ROOT, folder)):
        for name in files:
            if not name.endswith((".h", ".hpp", ".cxx", ".cpp")):
                continue
            path = os.path.join(directory, name)
            source = unit(os.path.relpath(path, SRC))
            with open(path, errors="replace") as text:
                for line in text:
                    match = INCLUDE.match(line)
                    if match and os.path.exists(os.path.join(SRC, match.group(1))):
                        target = unit(match.group(1))
                        if target != source:
                            edges.setdefault(source, set()).add(target)
    return edges


def circles(edges):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == node:
                            break
                    if len(component) > 1:
                        found.append(sorted(component))
            elif child not in index:
                index[child] = low[child] = len(index)
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges.get(child, ())))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
    return found


def main():
    found = False
    for folder in sys.argv[1:] or ["src/router"]:
        if not os.path.isdir(os.path.join(ROOT, folder)):
            print(f"{folder}: no such folder")
            return 2
        for component in circles(edges_under(folder)):
            print(f"{len(component)}: {' '.join(component)}")
            found = True
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
