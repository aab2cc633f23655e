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

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
DIRECTIVE = re.compile(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", re.M)
ACCESS = re.compile(r"\b(public|protected|private)\s*$")
EXEMPT = re.compile(r"=\s*(?:delete|default)\s*$|\boverride\b|~\w+\s*\(")


def blanked(text):
    """The code alone: comments and preprocessor lines blanked out, offsets and lines kept."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    return DIRECTIVE.sub(blank, COMMENT.sub(blank, text))


def public_functions(text):
    """(offset, head) of each function declared or defined where its user sees it: at file or
    namespace scope, or in a public section of a class, outside any function body."""
    code = blanked(text)
    scopes = []  # ("namespace" | "class" | "body", access)
    start = 0
    found = []

    def visible():
        if any(kind == "body" for kind, _ in scopes):
            return False
        return not scopes or scopes[-1][0] == "namespace" or scopes[-1][1] == "public"

    def outside_bodies():
        return all(kind != "body" for kind, _ in scopes)

    i = 0
    while i < len(code):
        c = code[i]
        if c == "{":
            head = code[start:i].strip()
            if outside_bodies() and (re.search(r"\bnamespace\b[^;()]*$", head) or
                                     re.fullmatch(r'extern\s+"C"', head)):
                scopes.append(("namespace", None))
                start = i + 1
            elif outside_bodies() and re.search(r"\b(class|struct|union)\b[^()=]*$", head) \
                    and not re.search(r"\benum\b", head):
                key = re.search(r"\b(class|struct|union)\b", head).group(1)
                scopes.append(("class", "private" if key == "class" else "public"))
                start = i + 1
            else:
                if outside_bodies() and visible() and "(" in head and \
                        not re.search(r"\benum\b|=\s*$", head):
                    found.append((start, head))
                scopes.append(("body", None))
        elif c == "}":
            kind = scopes.pop()[0] if scopes else "namespace"
            if outside_bodies():
                start = i + 1
                if kind == "body":
                    # A definition's or an initializer's closing brace ends the statement.
                    rest = re.match(r"\s*;", code[i + 1:])
                    if rest:
                        i += rest.end()
                        start = i + 1
        elif outside_bodies():
            if c == ";":
                head = code[start:i].strip()
                if visible() and "(" in head and not head.startswith(("typedef", "using")):
                    found.append((start, head))
                start = i + 1
            elif c == ":" and scopes and scopes[-1][0] == "class" and \
                    code[i + 1:i + 2] != ":" and code[i - 1:i] != ":":
                access = ACCESS.search(code[start:i])
                if access:
                    scopes[-1] = ("class", access.group(1))
                    start = i + 1
        i += 1
    return [(offset + len(code[offset:]) - len(code[offset:].lstrip()), head)
            for offset, head in found]


def name_of(head):
    match = re.search(r"(operator\s*\S+?|~?\w+)\s*\((?!\s*\*)", head)
    return match.group(1) if match else head.split("(")[0].split()[-1]


def c_breaches(text):
    for offset, head in public_functions(text):
        if re.match(r"typedef\b|[^(]*\(\s*\*", head):
            continue  # a function pointer type or variable, not a function
        before = text[:offset].rstrip()
        comment = before[before.rfind("/*"):] if before.endswith("*/") else ""
        if not (comment.startswith("/**") and "@brief" in comment):
            yield offset, name_of(head), "no /** @brief ... */ contract above it"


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
