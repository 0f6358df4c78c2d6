#!/usr/bin/env python3
"""Checks every relative link of the Markdown files under the folders named:

    python3 scripts/check-links.py FOLDER...

A link (or picture) whose target is not on the web must name a file or folder that is there,
and a #part of a link into a Markdown file must be one of its headings (as GitHub turns a
heading into an anchor). Links in code (fenced blocks and `spans`) are text, not links. Folders
named build* and hidden folders are passed over. Prints each broken link with its place and
exits 1 when there is one.
"""
import os
import re
import sys
from urllib.parse import unquote

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")


def prose_lines(path):
    """(number, text) of each line outside fenced code, with `code spans` blanked."""
    fence = None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            stripped = line.lstrip()
            mark = re.match(r"(`{3,}|~{3,})", stripped)
            if fence:
                if mark and mark.group(1)[0] == fence[0] and len(mark.group(1)) >= len(fence):
                    fence = None
                continue
            if mark:
                fence = mark.group(1)
                continue
            yield n, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation dropped, blanks made hyphens."""
    text = re.sub(r"`|\*\*|__", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        fence = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                mark = re.match(r"\s*(`{3,}|~{3,})", line)
                if mark:
                    fence = None if fence else mark.group(1)
                    continue
                heading = None if fence else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
                if heading:
                    a = anchor(heading.group(1))
                    found.add(a if a not in seen else f"{a}-{seen[a]}")
                    seen[a] = seen.get(a, 0) + 1
        cache[path] = found
    return cache[path]


def check(md, problems):
    folder = os.path.dirname(md)
    for n, line in prose_lines(md):
        targets = [m.group(1) for m in LINK.finditer(line)]
        ref = REFERENCE.match(line)
        if ref:
            targets.append(ref.group(1))
        for target in targets:
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):  # http:, https:, mailto: ...
                continue
            path, _, part = target.partition("#")
            path = unquote(path)
            where = os.path.normpath(os.path.join(folder, path)) if path else md
            if not os.path.exists(where):
                problems.append(f"{md}:{n}: {target}: no such file")
            elif part and where.endswith(".md") and unquote(part).lower() not in anchors(where):
                problems.append(f"{md}:{n}: {target}: no heading for #{part}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    problems, files = [], 0
    for root in sys.argv[1:]:
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith((".", "build")))
            for name in sorted(names):
                if name.endswith(".md"):
                    files += 1
                    check(os.path.join(folder, name), problems)
    for p in problems:
        print(p)
    print(f"{files} Markdown files, {len(problems)} broken links")
    sys.exit(1 if problems or files == 0 else 0)


if __name__ == "__main__":
    main()
