"""What the rule-keeping scripts of tests/layering share: the project's sources, comments blanked
out, line numbers, and the report (one line per breach, status 1 when there is any)."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SOURCES = (".h", ".hpp", ".cxx", ".cpp")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
DIRECTIVE = re.compile(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", re.M)
ACCESS = re.compile(r"\b(public|protected|private)\s*$")


def blank_comments(text):
    """The text with its comments blanked out, lines kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def blanked(text):
    """The code alone: comments and preprocessor lines blanked out, offsets and lines kept."""
    return DIRECTIVE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), blank_comments(text))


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


def c_functions(text):
    """(offset, name) of each function a C header declares, function pointer types and variables
    left out."""
    for offset, head in public_functions(text):
        if not re.match(r"typedef\b|[^(]*\(\s*\*", head):
            yield offset, name_of(head)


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
