#!/usr/bin/env python3
"""Fails on coroutine patterns that GCC 12 miscompiles (double destruction, memory corruption):
a lambda expression inside a co_await statement, a temporary awaiter `co_await Type{...}`, any
other temporary as the operand (a task a call returns: name it first, then
`co_await std::move(task)`), and QCoro's future/signal awaiters, which are built on temporary
awaiters. Use a named local, or ruvo::awaitFuture / ruvo::awaitSignal from app/base/async.h."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
lambda_in_await = re.compile(r"co_await[^;]*\[[^\]\[]*\]\s*(\([^)]*\))?\s*(mutable\s*)?(->[^{;]*)?\{")
temp_awaiter = re.compile(r"co_await\s+[A-Za-z_][\w:]*(<[^;{}]*>)?\s*\{")
# The one safe operand: a named local (or member), moved or not: `co_await std::move(task)`,
# `co_await std::move(*pending)`, `co_await awaiter`.
named_operand = re.compile(r"co_await\s+(std::move\(\s*\*?\s*[A-Za-z_]\w*(\s*(\.|->)\s*[A-Za-z_]\w*)*\s*\)"
                           r"|[A-Za-z_]\w*(\s*(\.|->)\s*[A-Za-z_]\w*)*)\s*[;),]")
banned = re.compile(r"QCoroFuture|QCoroSignal|qCoro\(")
problems = []
for folder in ("app", "platform", "testing", "engine", "tests", "bench"):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        # Blank out comments, keeping line numbers.
        text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
        text = re.sub(r"//[^\n]*", "", text)
        # Statements: from each co_await to the next ';' at the same nesting (good enough here).
        for m in re.finditer(r"(?<!operator )\bco_await\b", text):
            stmt = text[m.start(): text.find(";", m.start()) + 1]
            line = text.count("\n", 0, m.start()) + 1
            if lambda_in_await.search(stmt):
                problems.append(f"{path.relative_to(root)}:{line}: lambda inside a co_await statement")
            elif temp_awaiter.match(stmt):
                problems.append(f"{path.relative_to(root)}:{line}: temporary awaiter as co_await operand")
            elif not named_operand.match(stmt):
                problems.append(f"{path.relative_to(root)}:{line}: co_await of a temporary: name the task first")
        for m in banned.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path.relative_to(root)}:{line}: QCoro future/signal awaiter")
for p in problems:
    print(p)
print(f"{len(problems)} coroutine pattern problem(s)")
sys.exit(1 if problems else 0)
