#!/usr/bin/env python3
"""Sums the legs of tools/test.sh from the JUnit files ctest wrote.

  test_summary.py LEG=JUNIT_FILE ...

Prints one line per leg, the skipped tests grouped by the reason their own
output gives, and last, alone, the sum over every leg:
"N passed, N failed, N skipped". A leg whose file is missing did not get as
far as its tests (its build failed) and counts as one failure; LEG=BUILT is
a leg that only builds, and did.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# How the tests say why they skip: the scripts' "SKIP: why", "SKIP (check):
# why" and "skipped: why", and GoogleTest's "Skipped" line before the reason.
# Characters XML 1.0 cannot hold, which a test's raw output may bring along.
NOT_XML = re.compile("[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")
SKIP_LINE = re.compile(r"^\s*(?:SKIP(?: \([^)]*\))?|skipped)\s*:\s*(.+)$", re.IGNORECASE)


def skip_reason(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in lines:
        found = SKIP_LINE.match(line)
        if found:
            return found.group(1)
    for before, line in zip(lines, lines[1:]):
        if before.endswith("Skipped") and not line.startswith("["):
            return line
    return lines[-1] if lines else "no reason given"


def test_cases(path):
    """The <testcase> elements of a JUnit file; OSError when there is none."""
    with open(path, "rb") as file:
        text = file.read().decode("utf-8", errors="replace")
    try:
        return list(ElementTree.fromstring(text).iter("testcase"))
    except ElementTree.ParseError:
        return list(ElementTree.fromstring(NOT_XML.sub("?", text)).iter("testcase"))


def main(arguments):
    passed = failed = skipped = 0
    reasons = {}  # reason -> ["test (leg)", ...]
    for argument in arguments:
        leg, _, path = argument.partition("=")
        if path == "BUILT":
            print(f"{leg}: built (it has no tests)")
            continue
        try:
            cases = test_cases(path)
        except (OSError, ElementTree.ParseError):
            print(f"{leg}: did not build, no tests ran (counted as 1 failed)")
            failed += 1
            continue
        counts = {"run": 0, "fail": 0, "notrun": 0}
        for case in cases:
            status = case.get("status", "fail")
            status = status if status in counts else "fail"
            counts[status] += 1
            if status == "notrun":
                reason = skip_reason(case.findtext("system-out") or "")
                reasons.setdefault(reason, []).append(f"{case.get('name')} ({leg})")
        print(f"{leg}: {counts['run']} passed, {counts['fail']} failed, {counts['notrun']} skipped")
        passed += counts["run"]
        failed += counts["fail"]
        skipped += counts["notrun"]
    for reason, tests in sorted(reasons.items()):
        shown = ", ".join(tests[:4]) + (f" and {len(tests) - 4} more" if len(tests) > 4 else "")
        print(f"skipped, {reason}: {shown}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
