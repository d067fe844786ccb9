#!/usr/bin/env python3
"""Checks that every include of the program's sources points down its layers.

    writer <- framework/core <- framework/ui/window <- framework/ui/browse,
    framework/ui/report <- people <- reports, export <- app

A file may include files of its own folder and of any layer below its own,
never of a layer above it nor of a sibling on its own layer. On top of that
the writer uses the C++ standard library only, and framework/core uses no
QtWidgets header, so that it is tested without a display.

Usage: check_layers.py SOURCE_DIR QTWIDGETS_INCLUDE_DIR
       check_layers.py --self-test QTWIDGETS_INCLUDE_DIR
"""

import os
import re
import sys
import tempfile

# Folder, layer. The longest folder that holds a file decides its layer.
LAYERS = [
    ("writer", 0),
    ("framework/core", 1),
    ("framework/ui/window", 2),
    ("framework/ui/browse", 3),
    ("framework/ui/report", 3),
    ("people", 4),
    ("reports", 5),
    ("export", 5),
    ("app", 6),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The layer folder a path (relative to the source dir) lies in, or None."""
    best = None
    for folder, _ in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def rank(folder):
    return dict(LAYERS)[folder]


def widget_headers(qtwidgets_dir):
    names = set()
    for entry in os.listdir(qtwidgets_dir):
        names.add(entry)
        names.add("QtWidgets/" + entry)
    return names


def check(root, widgets):
    """Every fault as 'file:line: text'."""
    faults = []
    for folder, _ in LAYERS:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                own = folder_of(rel)
                if own != folder:
                    continue  # a deeper layer folder walks it itself
                faults.extend(check_file(root, rel, own, widgets))
    return faults


def check_file(root, rel, own, widgets):
    faults = []
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"{rel}:{number}"
            if kind == "<":
                if own == "writer" and (target.startswith("Q") or target.startswith("sqlite")):
                    faults.append(f"{where}: the writer includes <{target}>; it uses the C++ standard library only")
                if own == "framework/core" and target in widgets:
                    faults.append(f"{where}: framework/core includes <{target}>, a QtWidgets header")
                continue
            beside = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
            resolved = beside if os.path.exists(os.path.join(root, beside)) else target
            other = folder_of(resolved)
            if other is None or other == own:
                continue
            if rank(other) >= rank(own):
                way = "up" if rank(other) > rank(own) else "sideways"
                faults.append(f"{where}: {own} includes \"{target}\" of {other}, which points {way}")
    return faults


def self_test(widgets):
    """The checker finds each kind of fault, and nothing in a sound tree."""
    cases = [
        # file, text, found
        ("framework/core/a.h", '#include "people/p.h"\n', True),
        ("framework/core/b.h", "#include <QWidget>\n", True),
        ("framework/core/c.h", "#include <QtWidgets/QDialog>\n", True),
        ("framework/core/d.h", "#include <QString>\n#include \"writer/w.h\"\n", False),
        ("writer/e.h", "#include <QString>\n", True),
        ("writer/f.h", "#include <vector>\n#include \"w.h\"\n", False),
        ("writer/win32/g.cpp", '#include "../w.h"\n', False),
        ("framework/ui/browse/h.h", '#include "framework/ui/report/r.h"\n', True),
        ("framework/ui/report/i.h", '#include "framework/ui/window/win.h"\n', False),
        ("framework/ui/window/j.h", '#include "framework/ui/browse/k.h"\n', True),
        ("people/l.h", '#include "reports/m.h"\n', True),
        ("reports/n.h", '#include "export/x.h"\n', True),
        ("export/o.h", '#include "app/y.h"\n', True),
        ("export/q.h", '#include "people/p.h"\n#include "framework/core/t.h"\n', False),
        ("app/s.cpp", '#include "export/x.h"\n#include "reports/m.h"\n', False),
    ]
    targets = ["people/p.h", "writer/w.h", "framework/ui/report/r.h", "framework/ui/window/win.h",
               "framework/ui/browse/k.h", "reports/m.h", "export/x.h", "app/y.h", "framework/core/t.h"]
    failed = 0
    for file, text, found in cases:
        with tempfile.TemporaryDirectory() as root:
            for t in targets + [file]:
                os.makedirs(os.path.join(root, os.path.dirname(t)), exist_ok=True)
                with open(os.path.join(root, t), "w", encoding="utf-8") as f:
                    f.write(text if t == file else "")
            faults = check(root, widgets)
            if bool(faults) != found:
                failed += 1
                print(f"self-test: {file} with {text.strip()!r}: expected {'a fault' if found else 'none'}, got {faults}")
    return failed == 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return 0 if self_test(widget_headers(argv[2])) else 1
    if len(argv) != 3:
        print(__doc__)
        return 2
    faults = check(argv[1], widget_headers(argv[2]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) point the wrong way")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
