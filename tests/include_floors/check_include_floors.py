#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder above it.

The floors, top down: control and host; http_client and rtsp_client, which never include each
other; decoding, which both clients may use (the HTTP receiver reads its first picture's size with
the JPEG decoder); platform, which includes nothing outside platform/. host sees the control only
through its COM interface. tests/ and bench/ stand outside the floors and may include anything.

Usage: check_include_floors.py SOURCE_DIR. Prints one line per offending include, naming the file
and line, and exits with 1 when there is any.
"""

import pathlib
import re
import sys

# What each folder may include, as prefixes of paths from the source root.
MAY_INCLUDE = {
    "control": ("control/", "http_client/", "rtsp_client/", "decoding/", "platform/"),
    "host": ("host/", "control/camera_control_interface.h", "platform/"),
    "http_client": ("http_client/", "decoding/", "platform/"),
    "rtsp_client": ("rtsp_client/", "decoding/", "platform/"),
    "decoding": ("decoding/", "platform/"),
    "platform": ("platform/",),
}
# Folders whose headers an include can name; anything else (system and library headers) is not ours.
OUR_FOLDERS = set(MAY_INCLUDE) | {"tests", "bench"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def included_path(root, source, name):
    """The included file as a path from the source root: beside the includer if it is there,
    otherwise from the root (the one include directory of the build)."""
    beside = (source.parent / name).resolve()
    if beside.is_file():
        try:
            return beside.relative_to(root).as_posix()
        except ValueError:
            return None
    return pathlib.PurePosixPath(name).as_posix()


def offences(root):
    for folder, allowed in MAY_INCLUDE.items():
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                path = included_path(root, source, match.group(1))
                if path is None or path.split("/", 1)[0] not in OUR_FOLDERS:
                    continue
                if not path.startswith(allowed):
                    yield f'{source.relative_to(root).as_posix()}:{number}: {folder} includes "{path}"'


def main():
    if len(sys.argv) != 2:
        print("usage: check_include_floors.py SOURCE_DIR", file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    found = list(offences(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) of a folder above the includer; allowed:", file=sys.stderr)
        for folder, allowed in MAY_INCLUDE.items():
            print(f"  {folder}: {' '.join(allowed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
