"""What the rule-keeping scripts of tests/layering share: the project's sources, comments blanked
out, line numbers, and the report (one line per breach, status 1 when there is any)."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SOURCES = (".h", ".hpp", ".cxx", ".cpp")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def blank_comments(text):
    """The text with its comments blanked out, lines kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def files_under(*folders):
    """(name relative to the root, path) of each source file under the folders."""
    for folder in folders:
        for directory, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith(SOURCES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, ROOT).replace(os.sep, "/"), path


def read(path):
    with open(path, errors="replace") as source:
        return source.read()


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def report(breaches):
    """Prints each (file, line, rule); the exit status: 1 when there was any."""
    found = False
    for name, line, rule in breaches:
        print(f"{name}:{line}: {rule}")
        found = True
    return 1 if found else 0
