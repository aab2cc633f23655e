#!/usr/bin/env python3
"""Plants C entry points and lock classes in a small project tree and checks what core_rules.py
reports: each kind of entry point of the engine and of the persistence service, unclosed, closed
by the other side's macro and closed as it must be; lock classes of their own and the kinds of
lock a ScopedLock takes.

Usage: tests/layering/core_rules_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "core_rules.py")

# In every tree: the public C headers of each side (entry points whose names are not QEL_...),
# and a file that starts a thread on a function another file defines.
FIXED = {
    "include/qel/routing/Thing.h": "int ROUTERThing_count(void);\n",
    "include/qel/persistence/Thing.h": "int PERSISTENCEThing_count(void);\n",
    "src/persistence/start/Start.cxx":
        "void start(void *self) { QELOsapiJoinableThread_new(\"t\", 0, 0, 0, THINGrun, self); }\n",
}

# (case, side, the entry point and what makes it one, the function the rule must report or None).
# {close} is where the function's boundary goes, {open} where its `try` goes.
CASES = (
    ("QEL_ function", "persistence",
     "int QEL_Thing_start(void) {open}{ return 1; }\n{close}", "QEL_Thing_start"),
    ("function of a public header", "persistence",
     "int PERSISTENCEThing_count(void) {open}{ return 1; }\n{close}", "PERSISTENCEThing_count"),
    ("function of a public header", "router",
     "int ROUTERThing_count(void) {open}{ return 1; }\n{close}", "ROUTERThing_count"),
    ("reader listener", "persistence",
     "void onData(void *, DDS_DataReader *) {open}{ take(); }\n{close}\n"
     "void set(DDS_DataReaderListener &l) { l.on_data_available = onData; }\n", "onData"),
    ("writer listener set through a pointer", "persistence",
     "void onEmpty(void *, DDS_DataWriter *, const void *) {open}{ drop(); }\n{close}\n"
     "void set(DDS_DataWriterListener *l) { l->on_empty_virtual_writer = onEmpty; }\n",
     "onEmpty"),
    ("event listener", "persistence",
     "int onTimer(QELEventGeneratorListener *) {open}{ return 0; }\n{close}\n"
     "void set(QELEventGeneratorListener &l) { l.onEvent = onTimer; }\n", "onTimer"),
    ("thread body", "persistence",
     "void *run(void *) {open}{ return nullptr; }\n{close}\n"
     "void start(void *self) { QELOsapiJoinableThread_new(\"t\", 0, 0, 0, run, self); }\n", "run"),
    ("thread body given in another file", "persistence",
     "void *THINGrun(void *) {open}{ return nullptr; }\n{close}", "THINGrun"),
    ("log assert hook", "persistence",
     "void onFatal(const char *, int, const char *) {open}{ tell(); }\n{close}\n"
     "void listen() { QELLog_setAssertHook(onFatal); }\n", "onFatal"),
    ("type plug-in entry", "persistence",
     "int serialize(const void *) {open}{ return 1; }\n{close}\n"
     "void fill(PRESTypePlugin *p) { p->serializeFnc = serialize; p->copySampleFnc = nullptr; }\n",
     "serialize"),
    ("command interceptor", "router",
     "void onRequest(void *, const void *) {open}{ run(); }\n{close}\n"
     "void set(Interceptor &i) { i.on_command_request = onRequest; }\n", "onRequest"),
    ("function of the file alone", "persistence",
     "static int helper(void) { return 1; }\n", None),
)
BOUNDARY = {"router": "ROUTER_C_BOUNDARY", "persistence": "PERSISTENCE_C_BOUNDARY"}
OTHER = {"router": "persistence", "persistence": "router"}


def tree(opening, closing):
    """Each case in a file of its own, its entry point opened and closed as given."""
    files = dict(FIXED)
    for number, (_, side, text, _) in enumerate(CASES):
        closing_macro = closing.get(side, "")
        files[f"src/{side}/case{number}/Thing.cxx"] = \
            text.replace("{open}", opening).replace("{close}", closing_macro)
    return files


def reported(files):
    """(file, function) of each entry point core_rules.py reports as unclosed in the tree."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as out:
                out.write(text)
        result = subprocess.run([sys.executable, RULES, root], capture_output=True, text=True)
        lines = result.stdout.splitlines()
        if result.returncode != (1 if lines else 0) or result.stderr:
            raise AssertionError(f"exit {result.returncode}: {result.stdout}{result.stderr}")
        return {(line.split(":")[0], line.split(": ")[1]) for line in lines}


class CoreRulesBoundary(unittest.TestCase):
    def test_entry_points(self):
        every = {(f"src/{side}/case{number}/Thing.cxx", function)
                 for number, (_, side, _, function) in enumerate(CASES) if function}
        for variant, opening, closing, expected in (
                ("not closed", "", {}, every),
                ("closed by the other side's macro", "try ",
                 {side: BOUNDARY[OTHER[side]] + "(0)" for side in BOUNDARY}, every),
                ("closed", "try ", {side: BOUNDARY[side] + "(0)" for side in BOUNDARY}, set())):
            with self.subTest(variant):
                self.assertEqual(reported(tree(opening, closing)), expected,
                                 "cases: " + ", ".join(f"case{n}: {c[0]} ({c[1]})"
                                                       for n, c in enumerate(CASES)))


# (case, a class in src/persistence, whether the rule must report it as a lock class of its own).
LOCK_CASES = (
    ("destructor gives the lock back", "class Held {\npublic:\n"
     "    ~Held() { QELOsapiSemaphore_give(s_); }\n    QELOsapiSemaphore *s_;\n};\n", True),
    ("holds a standard lock", "class Held {\n    std::unique_lock<std::timed_mutex> lock_;\n};\n",
     True),
    ("a kind of lock for ScopedLock", "struct Kind {\n    std::timed_mutex *m;\n"
     "    bool take() const { return m->try_lock(); }\n"
     "    bool give() const { m->unlock(); return true; }\n};\n", False),
    ("a standard lock in a function", "struct Owner {\n    std::mutex m;\n"
     "    void f() { std::unique_lock<std::mutex> lock(m); }\n};\n", False),
)


class CoreRulesLocks(unittest.TestCase):
    def test_lock_classes(self):
        files = {f"src/persistence/lock{number}/Held.cxx": text
                 for number, (_, text, _) in enumerate(LOCK_CASES)}
        expected = {(f"src/persistence/lock{number}/Held.cxx", text.split()[1])
                    for number, (_, text, own) in enumerate(LOCK_CASES) if own}
        cases = ", ".join(f"lock{number}: {case[0]}" for number, case in enumerate(LOCK_CASES))
        self.assertEqual(reported(files), expected, "cases: " + cases)


if __name__ == "__main__":
    unittest.main()
