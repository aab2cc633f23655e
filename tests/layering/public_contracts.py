#!/usr/bin/env python3
"""Checks that every public function declared in include/ states its contract.

- C headers (.h): each function declaration at file scope follows a Doxygen comment with a
  @brief (its @retval lines name the results); the header's opening comment states what holds
  for all of them.
- C++ headers (.hpp): each public function, free or a public member, follows a comment, its own
  or that of the group of declarations it stands in (the lines above it up to a blank line, an
  access specifier or the class head). Deleted and defaulted members, destructors and overrides
  are left out: their contract is the language's or the base class's.

Prints one line per breach (file, line, function) and exits 1 when there is any.

Usage: tests/layering/public_contracts.py [root] (the project root, default two folders up)
"""
import os
import re
import sys

from rules_support import ACCESS, ROOT, c_functions, name_of, public_functions

EXEMPT = re.compile(r"=\s*(?:delete|default)\s*$|\boverride\b|~\w+\s*\(")


def c_breaches(text):
    for offset, name in c_functions(text):
        before = text[:offset].rstrip()
        comment = before[before.rfind("/*"):] if before.endswith("*/") else ""
        if not (comment.startswith("/**") and "@brief" in comment):
            yield offset, name, "no /** @brief ... */ contract above it"


def cxx_breaches(text):
    lines = text.split("\n")
    for offset, head in public_functions(text):
        if EXEMPT.search(head) or head.startswith(("friend class", "static_assert")):
            continue
        line = text.count("\n", 0, offset) - 1
        documented = False
        while line >= 0:
            above = lines[line].strip()
            if not above or ACCESS.search(above.rstrip(":")) and above.endswith(":") or \
                    re.match(r"(template\s*<.*>\s*)?(class|struct)\b.*\{$", above):
                break
            if above.startswith(("//", "/*", "*")) or above.endswith("*/"):
                documented = True
                break
            line -= 1
        if not documented:
            yield offset, name_of(head), "no comment above it or its group"


def breaches():
    for directory, _, names in os.walk(os.path.join(ROOT, "include")):
        for name in sorted(names):
            path = os.path.join(directory, name)
            with open(path, errors="replace") as source:
                text = source.read()
            check = c_breaches if name.endswith(".h") else cxx_breaches
            for offset, function, rule in check(text):
                yield os.path.relpath(path, ROOT), text.count("\n", 0, offset) + 1, function, rule


def main():
    found = False
    for name, line, function, rule in breaches():
        print(f"{name}:{line}: {function}: {rule}")
        found = True
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
