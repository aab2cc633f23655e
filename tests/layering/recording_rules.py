#!/usr/bin/env python3
"""Checks that the recording side keeps its one way for each concern.

- Each module logs through its log module only: src/recorder through src/recorder/log,
  src/apputils and src/advlog through src/apputils/log; no QELLog_ call elsewhere.
- Exceptions stop at the one boundary helper, apputils::run_at_engine_boundary
  (src/apputils/EngineBoundary): elsewhere in src/recorder, src/apputils and src/advlog a
  catch (...) only cleans up and rethrows, and no code but the helper logs a caught
  ServiceException (log_service_exception).
- A storage kind is asked through its descriptor (storage_kind()), never by the has_*_storage()
  shorthands, which are for tests.
- The engine is told a service kind by its name (QEL_ROUTING_SERVICE_KIND_*), not a number.

Prints one line per breach (file, line, rule) and exits 1 when there is any.

Usage: tests/layering/recording_rules.py [root] (the project root, default two folders up)
"""
import re
import sys

from rules_support import blank_comments, files_under, line_of, read, report

BOUNDARY = "src/apputils/EngineBoundary."
# Each module's one log path: its folder and what it offers.
LOG_MODULES = {
    "recorder": ("src/recorder/log/", "RECORDERLog_*, log::"),
    "apputils": ("src/apputils/log/", "APPUTILSLog_logFrom, log::"),
    "advlog": ("src/apputils/log/", "log::"),
}


def block_after(text, index):
    """The body of the brace block that opens at or after `index`."""
    start = text.index("{", index)
    depth = 0
    for end in range(start, len(text)):
        if text[end] == "{":
            depth += 1
        elif text[end] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:end]
    return text[start + 1:]


def breaches():
    for name, path in files_under("src/recorder", "src/apputils", "src/advlog"):
        text = blank_comments(read(path))
        log_module = LOG_MODULES.get(name.split("/")[1])
        if not name.startswith(log_module[0]):
            for match in re.finditer(r"\bQELLog_\w+", text):
                yield name, line_of(text, match.start()), \
                    f"{match.group(0)}: log through {log_module[0]} ({log_module[1]})"
        if not name.startswith(BOUNDARY):
            for match in re.finditer(r"\bcatch\s*\(\s*\.\.\.\s*\)", text):
                if not re.search(r"\bthrow\s*;\s*$", block_after(text, match.end())):
                    yield name, line_of(text, match.start()), \
                        "catch (...) that does not rethrow: use apputils::run_at_engine_boundary"
        if not name.startswith(("src/apputils/log/ServiceLog.", BOUNDARY)):
            for match in re.finditer(r"\blog_service_exception\b", text):
                yield name, line_of(text, match.start()), \
                    "caught exceptions are logged by apputils::run_at_engine_boundary"
    for name, path in files_under("src", "apps"):
        if name == "src/recorder/config/StorageProperty.hpp":
            continue
        text = blank_comments(read(path))
        for match in re.finditer(r"\bhas_(plugin|fileset|legacy)_storage\s*\(", text):
            yield name, line_of(text, match.start()), \
                "ask the storage kind's descriptor (storage::storage_kind)"
        if name.startswith("src/recorder/"):
            for match in re.finditer(r"\bservice_kind\s*=\s*\d", text):
                yield name, line_of(text, match.start()), \
                    "name the service kind (QEL_ROUTING_SERVICE_KIND_*)"


if __name__ == "__main__":
    sys.exit(report(breaches()))
