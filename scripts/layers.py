#!/usr/bin/env python3
"""The layer picture of docs/architecture.md, made from the kadrex_module lines of CMakeLists.txt.

    python3 scripts/layers.py            rewrites the picture between its two marker lines
    python3 scripts/layers.py --check    exits 1 (and says so) when the picture is not current

Each module's layer is one above the highest module it uses; the picture draws every module in
its layer, top first, with an arrow to each module it uses that no other module it uses already
reaches (the rest follow through those), and a table lists every module's own uses.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "architecture.md"
BEGIN = "<!-- layers: made by scripts/layers.py from the kadrex_module lines; do not edit -->"
END = "<!-- end of layers -->"


def modules():
    """(name, [modules it uses]) for each kadrex_module call, in the order of CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    found = []
    for call in re.finditer(r"\bkadrex_module\(([^)]*)\)", text):
        words = call.group(1).split()
        name, uses, section = words[0], [], None
        for w in words[1:]:
            if w in ("USES", "LIBS", "EXCLUDE"):
                section = w
            elif section == "USES":
                uses.append(w)
        found.append((name, uses))
    return found


def picture():
    mods = modules()
    uses = dict(mods)
    level = {}
    for name, used in mods:  # bottom first: every use is already placed (the build checks it)
        level[name] = 1 + max((level.get(u, 0) for u in used), default=0)

    def reach(name, seen=None):
        seen = set() if seen is None else seen
        for u in uses.get(name, []):
            if u not in seen:
                seen.add(u)
                reach(u, seen)
        return seen

    order = [n for n, _ in mods]
    lines = [BEGIN, "", "```mermaid", "flowchart TD"]
    for lv in range(max(level.values()), 0, -1):
        names = [n for n in order if level[n] == lv]
        lines.append(f"  subgraph layer{lv}[layer {lv}]")
        lines.append("    direction LR")
        lines += [f"    {n}[{n}/]" for n in names]
        lines.append("  end")
    for name in reversed(order):
        for u in uses[name]:
            if u not in uses:  # a generated header, not a module folder
                continue
            if not any(u in reach(o) for o in uses[name] if o != u):
                lines.append(f"  {name} --> {u}")
    lines += ["```", "", "| layer | module | uses (its kadrex_module line) |", "|---|---|---|"]
    for lv in range(max(level.values()), 0, -1):
        for n in order:
            if level[n] == lv:
                lines.append(f"| {lv} | `{n}/` | {' '.join(uses[n]) or '(nothing)'} |")
    lines += ["", END]
    return "\n".join(lines)


def main():
    doc = DOC.read_text()
    start, end = doc.find(BEGIN), doc.find(END)
    if start < 0 or end < start:
        sys.exit(f"{DOC}: the marker lines of the layer picture are missing")
    new = doc[:start] + picture() + doc[end + len(END):]
    if "--check" in sys.argv[1:]:
        if new != doc:
            sys.exit("docs/architecture.md: the layer picture is not that of CMakeLists.txt; "
                     "run python3 scripts/layers.py")
        return
    if new != doc:
        DOC.write_text(new)


if __name__ == "__main__":
    main()
