#!/usr/bin/env python3
"""Prints the shape of the include graph between the folders of src/views/.

Usage: scripts/views-graph.py [--list] [checkout]

Figures: directed folder pairs, pairs that include each other both ways (all
includes, and only those a room stands on: a face header, the frame's ground
and the tests' includes aside),
includes of frame/ from ui/, includes from one screen folder of another
screen's header that is not its face header, includes of frame/ headers above
the ground from a screen folder, the links a room holds as nullable pointers
(a `WindowContext*` or a face pointer member), and the length of App::New.
--list prints the offending include lines under each figure.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"views/([^/"]+)/([^"]+)"')
# A member holding the window or another room's face by a pointer that may be null.
NULLABLE_LINK = re.compile(r'^\s*(?:const\s+)?(WindowContext|[A-Z]\w*Face)\s*\*\s*\w+\s*(?:=\s*nullptr\s*)?;')
# frame/ and ui/ are the floors; every other folder is a screen's room.
FLOORS = {"frame", "ui"}
# The frame headers a screen may stand on: the window's context and what it
# hands out. The rest of frame/ (App, its test hosts) is the frame's own.
FRAME_GROUND = {
    "window_context.h", "link.h", "shown_repo.h", "tasks.h", "toasts.h", "confirm_kinds.h",
    "focus.h", "interfaces.h", "each.h", "shared.h", "confirm.h", "palette_command.h", "window_settings.h", "path_prompt.h", "palette_sink.h",
}


def is_face(header):
    base = os.path.basename(header)
    return base == "face.h" or base.endswith("_face.h")


def is_test(path):
    name = os.path.basename(path)
    return name.endswith("_test.cpp") or name.endswith("_test.h") or name.endswith("_testing.h") or name in {
        "testhost.h", "testbench.h", "testwindow.h", "testwindow.cpp"}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    listing = "--list" in sys.argv
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    views = os.path.join(root, "src", "views")
    folders = sorted(d for d in os.listdir(views) if os.path.isdir(os.path.join(views, d)))

    edges = set()
    # The includes a room stands on: neither a face (an interface other rooms
    # may hold), nor the frame's ground, nor a test's assembly of the window.
    bearing = set()
    ui_frame, cross, above_ground, nullable = [], [], [], []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(views, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, views)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        if name.endswith(".h") and not is_test(path) and NULLABLE_LINK.match(line):
                            nullable.append(f"{rel}:{number}: {line.strip()}")
                        m = INCLUDE.match(line)
                        if not m or m.group(1) == folder:
                            continue
                        to, header = m.group(1), m.group(2)
                        where = f"{rel}: {to}/{header}"
                        edges.add((folder, to))
                        if not is_face(header) and not is_test(path) and not (
                                to == "frame" and header in FRAME_GROUND):
                            bearing.add((folder, to))
                        if folder == "ui" and to == "frame":
                            ui_frame.append(where)
                        if folder in FLOORS or is_test(path):
                            continue
                        if to not in FLOORS and not is_face(header):
                            cross.append(where)
                        if to == "frame" and header not in FRAME_GROUND:
                            above_ground.append(where)

    both = sorted({tuple(sorted(e)) for e in edges if (e[1], e[0]) in edges})
    bearing_both = sorted({tuple(sorted(e)) for e in bearing if (e[1], e[0]) in bearing})
    print(f"folders                                    {len(folders)}")
    print(f"directed folder pairs                      {len(edges)} of {len(folders) * (len(folders) - 1)}")
    print(f"pairs that include each other both ways    {len(both)}")
    if listing:
        for a, b in both:
            print(f"    {a} <-> {b}")
    print(f"  of them standing on each other           {len(bearing_both)}  (faces, ground and tests aside)")
    if listing:
        for a, b in bearing_both:
            print(f"    {a} <-> {b}")
    print(f"includes of frame/ from ui/                {len(ui_frame)}")
    if listing:
        for w in ui_frame:
            print(f"    {w}")
    print(f"cross-screen includes not of a face header {len(cross)}  (tests aside)")
    if listing:
        for w in cross:
            print(f"    {w}")
    print(f"screen includes of frame/ above the ground {len(above_ground)}  (tests aside)")
    if listing:
        for w in above_ground:
            print(f"    {w}")
    print(f"nullable links held by rooms               {len(nullable)}  (window or face pointers)")
    if listing:
        for w in nullable:
            print(f"    {w}")
    print(f"App::New lines                             {app_new_lines(views)}")


def app_new_lines(views):
    """Lines from App::New's signature to its closing brace at column 0."""
    for dirpath, _, files in os.walk(os.path.join(views, "frame")):
        for name in files:
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                lines = f.readlines()
            for i, line in enumerate(lines):
                if re.match(r"^\S.*\bApp::New\(", line):
                    for j in range(i, len(lines)):
                        if lines[j].startswith("}"):
                            return j - i + 1
    return 0


if __name__ == "__main__":
    main()
