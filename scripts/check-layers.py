#!/usr/bin/env python3
"""The layer rule of src/: a file that includes Qt lives under src/gui/ (or is src/app/main.cpp),
no other folder includes gui/ or app/, and the includes between folders form no cycle.

Folders are the first level under src/ (src/gui counts as one). Exits 1 with one line per
finding, naming the file, the line and the rule it breaks."""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_HEADER = re.compile(r"^Q[A-Za-z0-9]*(/|$)")
WINDOW_FOLDERS = {"gui", "app"}


def folder_of(path):
    return path.relative_to(SRC).parts[0]


def main():
    findings = []
    edges = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".h") or len(path.relative_to(SRC).parts) < 2:
            continue
        here = folder_of(path)
        edges.setdefault(here, {})
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            where = f"{path.relative_to(SRC.parent)}:{number}"
            bracket, name = m.groups()
            if bracket == "<":
                if QT_HEADER.match(name) and here not in WINDOW_FOLDERS:
                    findings.append(f"{where}: includes Qt ({name}) outside src/gui")
                continue
            parts = name.split("/")
            if len(parts) < 2 or not (SRC / parts[0]).is_dir():
                continue
            there = parts[0]
            if there in WINDOW_FOLDERS and here not in WINDOW_FOLDERS:
                findings.append(f"{where}: a core folder includes the window's {name}")
            if there == "app" and here != "app":
                findings.append(f"{where}: only src/app/main.cpp belongs to app ({name})")
            if there != here:
                edges[here].setdefault(there, where)

    # A cycle between folders: depth-first search over the folder graph.
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
                findings.append("include cycle between folders: " + "; ".join(steps))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)

    for line in findings:
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
