#!/usr/bin/env python3
"""Fails on two patterns the tree keeps out: a test that sleeps on the wall clock, for any time
(wait for a condition, or drive FakeTime, instead; a short quiet for a check that something did
NOT happen is support/run_sync.h's quietPeriod), and a hand-written QPointer guard of `this` in
the application (base/guard.h's Guard, with a Generation where a later attempt lapses an earlier
one, is the one guard)."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
# qWaitFor and qWaitForWindowExposed wait for a condition and pass.
fixed_wait = re.compile(r"\bqWait\s*\(")
fixed_wait_help = (
    "sleeps on the wall clock (qWait): wait for what the next lines check (QTRY_VERIFY, QTRY_COMPARE, "
    "QTest::qWaitFor or waitUntil with a condition), drive FakeTime or the animation (support/animations.h), "
    "take one turn of the event loop with oneTurn(), or, where nothing later can show that something did "
    "not happen, quietPeriod() (support/run_sync.h)"
)
sleep = re.compile(r"\bqSleep\s*\(|\bsleep_for\s*\(|\busleep\s*\(|QThread::m?sleep\s*\(")
self_guard = re.compile(r"QPointer<[\w:]+>\s+\w+\s*(?:\(\s*this\s*\)|\{\s*this\s*\}|=\s*this\s*;)")


# Comments and string literals, in the order they start ("/api/*/x" holds no comment).
blanked = re.compile(r'R"\((?:.|\n)*?\)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|/\*.*?\*/|//[^\n]*', re.S)


def code(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    # Blanked out, keeping line numbers.
    return blanked.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def sources(folder):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix in (".cpp", ".h") and path.is_file():
            yield path


problems = []
for path in sources("tests"):
    text = code(path)
    for m in fixed_wait.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        problems.append(f"{path.relative_to(root)}:{line}: {fixed_wait_help}")
    for m in sleep.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        problems.append(f"{path.relative_to(root)}:{line}: sleeps on the wall clock")
for path in sources("app"):
    text = code(path)
    for m in self_guard.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        problems.append(f"{path.relative_to(root)}:{line}: a hand-written guard of this: use Guard")
for p in problems:
    print(p)
print(f"{len(problems)} problem(s)")
sys.exit(1 if problems else 0)
