#!/usr/bin/env python3
"""Checks that the engine (src/router) and the persistence service (src/persistence) keep their
one way for each concern.

- Boundary: every C entry point of the engine (src/router) is a function-try-block closed by
  ROUTER_C_BOUNDARY, and every one of the persistence service (src/persistence) by
  PERSISTENCE_C_BOUNDARY (SIDES): the public calls (functions named QEL_... and the functions
  the side's public C headers declare) and the callbacks the platform's threads or Cyclone call
  (functions given to a listener, a wait-set handler, a command interceptor, an event listener
  or hook, a type plug-in's table, a thread or the log's assert hook). Every public C entry
  point of a platform module listed in PLATFORM_BOUNDARIES (a function its C headers declare)
  is closed by that module's boundary.
- Life cycle: no single object is allocated by hand (new, new (std::nothrow), malloc, calloc of
  one, QELOsapiHeap_allocateStructT/Structure) but through osapi/ObjectLifeCycle.hpp, and every
  _new makes its object through it (newObject, allocateObject) or through another _new.
- Locks: no lock class of its own (a class whose destructor gives back a semaphore, a mutex or
  an exclusive area, or that holds a standard lock): a lock held for a scope is a
  qel::osapi::ScopedLock.
- Log path: persistence logs through its catalogues and log macros, never text printed or
  formatted (printf, snprintf) into the log; printing to the console is for the command-line
  texts of the files listed in CONSOLE_FILES.

Prints one line per breach (file, line, rule) and exits 1 when there is any.

Usage: tests/layering/core_rules.py [root] (the project root, default two folders up)
"""
import re
import sys

from rules_support import blank_comments, c_functions, files_under, line_of, read, report

STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')

# The fields of the platform's listeners, handlers, hooks and event listeners, and those of a type
# plug-in's table (named ...Fnc): what is stored in them is called from a thread of the platform
# or of Cyclone.
CALLBACK_FIELDS = (
    "on_data_available", "on_requested_incompatible_qos", "on_offered_incompatible_qos",
    "on_publication_matched", "on_subscription_matched", "on_requested_deadline_missed",
    "on_offered_deadline_missed", "on_sample_rejected", "on_sample_lost",
    "on_liveliness_changed", "on_liveliness_lost", "on_condition_triggered",
    "on_condition_detached", "on_thread_spawned", "on_thread_deleted", "on_wait_timeout",
    "on_empty_virtual_writer", "on_command_request", "onEvent", "onStarted", "onStopped")
# Each side's boundary macro, the header that defines it and the folder of its public C headers.
SIDES = {
    "src/router": ("ROUTER_C_BOUNDARY", "router/log/RouterLog.h", "include/qel/routing"),
    "src/persistence": ("PERSISTENCE_C_BOUNDARY", "persistence/common/PersistenceLog.h",
                        "include/qel/persistence"),
}
# Functions that take a function of ours to call from a thread of the platform or on a log
# report: a thread body or a hook (its position among the arguments).
CALLBACK_TAKERS = {"QELOsapiThread_new": 4, "QELOsapiJoinableThread_new": 4,
                   "QELLog_setAssertHook": 0}
# Files whose console output is the user's command-line text (usage, version, listings) or a
# type's own print function, not logging.
CONSOLE_FILES = (
    "src/persistence/cfgManager/ParameterManager.cxx",
    "src/persistence/cfgManager/CfgFileManager.cxx",
    "src/persistence/service/ServiceTypePlugin.cxx",
)
# The platform modules whose public C entry points are checked: the boundary macro that closes
# them and the internal header that defines it.
PLATFORM_BOUNDARIES = {
    "platform/apputils": ("QEL_APPUTILS_C_BOUNDARY", "apputils/src/AppUtilsLog.hpp"),
    "platform/dds": ("QEL_DDS_C_BOUNDARY", "dds/src/DdsLog.hpp"),
    "platform/ddsxml": ("QEL_DDSXML_C_BOUNDARY", "ddsxml/src/Impl.hpp"),
    "platform/distlog": ("QEL_DISTLOG_C_BOUNDARY", "distlog/src/DistLog.hpp"),
    "platform/event": ("QEL_EVENT_C_BOUNDARY", "event/src/EventLog.hpp"),
    "platform/odbc": ("QEL_ODBC_C_BOUNDARY", "odbc/src/OdbcLog.hpp"),
    "platform/osapi": ("QEL_OSAPI_C_BOUNDARY", "osapi/src/OsapiLog.hpp"),
    "platform/reda": ("QEL_REDA_C_BOUNDARY", "reda/src/RedaLog.hpp"),
    "platform/xml": ("QEL_XML_C_BOUNDARY", "xml/src/Dom.hpp"),
    "platform/xtypes": ("QEL_XTYPES_C_BOUNDARY", "xtypes/src/CBoundary.hpp"),
}
LOCK_RELEASES = re.compile(
    r"\b(QELOsapiSemaphore_give|QELOsapi_global_unlock|REDAWorker_leaveExclusiveArea|"
    r"ROUTERConcurrency_leaveExclusiveArea|PERSISTENCE_globalUnlock|\w*[Uu]nlock\w*)\s*\(")

# A member that holds a standard lock: a class around it is a lock class of its own.
STANDARD_LOCK_MEMBER = re.compile(
    r"\bstd::(?:unique_lock|lock_guard|scoped_lock)\s*<[^;()]*>\s*\w+\s*;")


def matching(text, start, opening="{", closing="}"):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == closing:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


DEFINITION = re.compile(r"^[A-Za-z_][\w\s\*&:<>,]*?\b(\w+)\s*\(", re.M)


def definitions(text):
    """(name, start, body start, body end, after) of each function defined at line start."""
    for match in DEFINITION.finditer(text):
        name = match.group(1)
        if name in ("if", "for", "while", "switch", "return", "sizeof", "catch"):
            continue
        close = matching(text, match.end() - 1, "(", ")")
        rest = re.match(r"\s*(const\s*)?(noexcept\s*)?(try\s*)?\{", text[close:])
        if rest is None:
            continue
        body = close + rest.end() - 1
        end = matching(text, body)
        yield name, match.start(), body, end, text[close:body]


def closed_by(macro, text, between, end):
    """Whether the function whose parameters end before `between` and whose body ends at `end` is
    a function-try-block closed by `macro`."""
    return "try" in between and re.match(r"\s*%s\s*\(" % macro, text[end:]) is not None


def callbacks(text):
    """The names of the functions `text` gives to a listener, handler, hook, type plug-in table or
    thread: what a thread of the platform or of Cyclone calls."""
    names = set()
    for match in re.finditer(r"(?:\.|->)(%s|\w+Fnc)\s*=\s*&?([A-Za-z_]\w*)\s*;"
                             % "|".join(CALLBACK_FIELDS), text):
        if match.group(2) not in ("nullptr", "NULL"):
            names.add(match.group(2))
    for match in re.finditer(r"\bhooks\s*=\s*\{\s*(\w+)\s*,\s*(\w+)", text):
        names.update(match.groups())
    for taker, position in CALLBACK_TAKERS.items():
        for match in re.finditer(r"\b%s\s*\(" % taker, text):
            arguments = text[match.end():matching(text, match.end() - 1, "(", ")") - 1]
            parts = [part.strip() for part in arguments.split(",")]
            if len(parts) > position and re.fullmatch(r"\w+", parts[position]):
                names.add(parts[position])
    return names


def boundary_breaches(name, text, side, entry_points):
    """The C entry points defined in `text` (a file of `side`) that its boundary does not close:
    its QEL_ functions, its callbacks and the side's `entry_points` (the functions its public C
    headers declare and the callbacks given in another file than theirs)."""
    macro, header = SIDES[side][:2]
    wanted = callbacks(text) | entry_points
    for function, start, _, end, between in definitions(text):
        if (function.startswith("QEL_") or function in wanted) and \
                not closed_by(macro, text, between, end):
            yield name, line_of(text, start), \
                f"{function}: a C entry point ends in {macro} ({header})"


def public_c_functions(folder):
    """The names of the functions the C headers under `folder` declare."""
    return {function for _, path in files_under(folder) if path.endswith(".h")
            for _, function in c_functions(read(path))}


def platform_boundary_breaches():
    for module, (macro, header) in PLATFORM_BOUNDARIES.items():
        entry_points = public_c_functions(module + "/include")
        for name, path in files_under(module + "/src"):
            text = blank(read(path))
            for function, start, _, end, between in definitions(text):
                if function in entry_points and not closed_by(macro, text, between, end):
                    yield name, line_of(text, start), \
                        f"{function}: a public C entry point ends in {macro} ({header})"


ALLOCATION = re.compile(
    r"\bnew\b\s*(\(\s*std::nothrow\s*\)\s*)?(?!\()(?:struct\s+)?[A-Za-z_][\w:<>]*(?![\w:<>\s*]*\[)"
    r"|\bQELOsapiHeap_allocateStruct(?:T|ure)\s*\("
    r"|\b(?:std::)?malloc\s*\(\s*sizeof"
    r"|\b(?:std::)?calloc\s*\(\s*1\s*,")


def allocation_breaches(name, text):
    for match in ALLOCATION.finditer(text):
        # `new` in an identifier's place or in `operator new` is no allocation.
        if re.search(r"operator\s*$", text[:match.start()]):
            continue
        yield name, line_of(text, match.start()), \
            f"{match.group(0).strip()}: make objects through osapi/ObjectLifeCycle.hpp"
    for function, start, body, end, _ in definitions(text):
        if not function.endswith("_new"):
            continue
        if not re.search(r"\b(newObject|allocateObject)\b|\b\w*_new\w*\s*\(|"
                         r"\bnew[A-Z]\w*\s*(<[^;>]*>)?\s*\(",
                         text[body:end]):
            yield name, line_of(text, start), \
                f"{function}: a _new makes its object through qel::osapi::newObject"


def lock_breaches(name, text):
    for match in re.finditer(r"\b(?:class|struct)\s+(\w+)[^;{]*\{", text):
        end = matching(text, match.end() - 1)
        body = text[match.end():end]
        if STANDARD_LOCK_MEMBER.search(body):
            yield name, line_of(text, match.start()), \
                f"{match.group(1)}: hold locks for a scope with qel::osapi::ScopedLock"
            continue
        destructor = re.search(r"~%s\s*\(\s*\)[^{;]*\{" % match.group(1), body)
        if destructor is None:
            continue
        released = body[destructor.end():matching(body, destructor.end() - 1)]
        if LOCK_RELEASES.search(released):
            yield name, line_of(text, match.start()), \
                f"{match.group(1)}: hold locks for a scope with qel::osapi::ScopedLock"


def log_breaches(name, text):
    if name not in CONSOLE_FILES:
        for match in re.finditer(r"\b(?:std::)?(printf|vprintf|puts)\s*\(|"
                                 r"\b(?:std::)?fprintf\s*\(\s*(stdout|stderr)", text):
            yield name, line_of(text, match.start()), \
                f"{match.group(0).strip()}: log through the persistence catalogue and macros"
    for match in re.finditer(r"^#\s*define\s+(\w+)\((?:[^\n]*\\\n)*[^\n]*", text, re.M):
        if re.search(r"\bv?snprintf\b", match.group(0)) and "Log_" in match.group(0):
            yield name, line_of(text, match.start()), \
                f"{match.group(1)}: text formatted into the log: give the message its catalogue template"


def blank(text):
    """The text with comments and string literals blanked out, lines kept."""
    return STRING.sub(lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', blank_comments(text))


def side_of(name):
    return "/".join(name.split("/")[:2])


def breaches():
    texts = {name: blank(read(path)) for name, path in files_under(*SIDES)}
    sources = [name for name in texts if name.endswith((".cxx", ".cpp"))]
    entry_points = {side: public_c_functions(headers) for side, (_, _, headers) in SIDES.items()}
    for name in sources:
        defined = {function for function, *_ in definitions(texts[name])}
        entry_points[side_of(name)] |= callbacks(texts[name]) - defined
    for name, text in texts.items():
        if name in sources:
            yield from boundary_breaches(name, text, side_of(name), entry_points[side_of(name)])
        yield from allocation_breaches(name, text)
        yield from lock_breaches(name, text)
        if name.startswith("src/persistence/"):
            yield from log_breaches(name, text)
    yield from platform_boundary_breaches()


if __name__ == "__main__":
    sys.exit(report(breaches()))
