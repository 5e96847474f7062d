#!/usr/bin/env python3
"""Checks that the source folders include one another only as layered.

    tools/check_layers.py [--root DIR]

base/ is the bottom: the door record, its state, the seams, the screen grid.
screen/ builds on it; door/ and dropfiles/ build on screen/ (start-up reads
the drop files, and the drop files lock and wait the door's way, so those two
may use each other); platform/ implements the seams and sees base/ alone, so
that a backend never depends on how the door behaves. app/ and console/ sit
on top. The tests, benchmarks and fuzz targets may include anything.

Prints every include that reaches a folder its own may not build on, with
file and line, and exits 1 when there is one.
"""

import argparse
import pathlib
import re
import sys

# folder -> the folders its files may include (itself among them)
ALLOWED = {
    "base": {"base"},
    "screen": {"screen", "base"},
    "door": {"door", "dropfiles", "screen", "base"},
    "dropfiles": {"dropfiles", "door", "screen", "base"},
    "platform": {"platform", "base"},
    "app": {"app", "platform", "door", "dropfiles", "screen", "base"},
    "console": {"console", "platform", "base"},
}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def included_folder(root, source, kind, name):
    """The top folder of the tree an include names, or None for one outside it.

    A quoted name is looked up beside the including file first, as the
    compiler does; then, quoted or not, from the top of the tree, which is on
    the include path. A name whose first part is one of the layered folders
    counts as that folder even when the file is not there (yet).
    """
    candidates = []
    if kind == '"':
        candidates.append(source.parent / name)
    candidates.append(root / name)
    for candidate in candidates:
        path = candidate.resolve()
        if path.is_file():
            try:
                return path.relative_to(root).parts[0]
            except ValueError:
                return None  # outside the tree
    first = pathlib.PurePosixPath(name).parts[0]
    return first if first in ALLOWED else None


def violations(root):
    """(file, line, text) for every include across the layers, and the
    number of files looked at."""
    root = root.resolve()
    found = []
    scanned = 0
    for folder, allowed in sorted(ALLOWED.items()):
        top = root / folder
        if not top.is_dir():
            continue
        for source in sorted(top.rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            scanned += 1
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = included_folder(root, source, match.group(1), match.group(2))
                if target is not None and target not in allowed:
                    where = source.relative_to(root).as_posix()
                    found.append((where, number,
                                  f"{folder}/ may not include {match.group(2)} "
                                  f"({target}/ is not below it)"))
    return found, scanned


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    args = parser.parse_args()
    found, scanned = violations(args.root)
    if scanned == 0:
        # A wrong root would otherwise pass by checking nothing.
        print(f"no sources found under {args.root}", file=sys.stderr)
        return 2
    for where, number, what in found:
        print(f"{where}:{number}: {what}")
    if found:
        print(f"{len(found)} include(s) against the layering", file=sys.stderr)
        return 1
    print(f"layering holds ({scanned} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
