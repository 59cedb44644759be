#!/usr/bin/env python3
"""Reads every include of the sources and refuses those that break the layers.

The libraries' include paths only refuse what the compiler looks up through them: a relative
include ("../io/X.h") or a Qt module reached through the toolkit's common folder
(<QtWidgets/QApplication>, <qt6/QtWidgets/QWidget>) would still compile. So this reads the lines
themselves:
  - no include names a parent folder;
  - a layer's sources include the project's headers as "folder/Header.h", from their own layer
    or one below, and the generated forms as "ui_Name.h" only where Widgets may be used;
  - Qt Widgets and Qt Network headers, however spelt and through whatever folder, only from the
    layers that link them.
The tests in tests/model, tests/formats, tests/io and tests/ui are held to their folder's layer, and may also
include the shared helpers of tests/support by their bare names ("tst_name.h").

  check_sources.py ROOT --module Widgets=DIR --module Network=DIR
  check_sources.py --self-test --module Widgets=DIR --module Network=DIR
"""

import argparse
import pathlib
import re
import sys
import tempfile

# Layers from the bottom up; folders of one library share a rank.
RANKS = {"model": 0, "formats": 1, "io": 2, "ui": 3, "app": 3}
# The lowest layer that may use a Qt module.
MODULE_RANKS = {"Widgets": RANKS["io"], "Network": RANKS["ui"]}
# The tests' folders held to a layer's rank.
TEST_FOLDERS = {"tests/model": "model", "tests/formats": "formats", "tests/io": "io", "tests/ui": "ui"}
# Folders whose other includes are only checked for parent-folder paths.
OTHER_FOLDERS = ["tests", "bench", "fuzz"]
SOURCE_SUFFIXES = {".cpp", ".h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')
GENERATED = re.compile(r"^(ui_\w+\.h|\w+\.moc|moc_\w+\.cpp)$")
TEST_SUPPORT = re.compile(r"^tst_\w+\.h$")


class Modules:
    """Which Qt module a header belongs to, from the files in the modules' include folders."""

    def __init__(self, folders):
        self.folders = {name: pathlib.Path(folder) for name, folder in folders.items()}

    def of(self, header):
        # The module's folder may stand anywhere in the path: the system include folder also
        # reaches it as qt6/QtWidgets/ or x86_64-linux-gnu/qt6/QtWidgets/.
        parts = header.split("/")
        for name, folder in self.folders.items():
            if "Qt" + name in parts:
                return name
            if len(parts) == 1 and (folder / header).is_file():
                return name
        return None


def problems_of_include(rank, delimiter, header, modules, is_test=False):
    if re.search(r"(^|/)\.\.(/|$)", header):
        return ["names a parent folder"]
    if rank is None:
        return []
    module = modules.of(header) if delimiter == "<" else None
    if module and rank < MODULE_RANKS[module]:
        return [f"uses Qt {module} below the layers that link it"]
    if delimiter == "<":
        if header.split("/")[0] in RANKS:
            return ['includes a project header in <>; write "folder/Header.h"']
        return []
    if GENERATED.match(header):
        if header.startswith("ui_") and rank < MODULE_RANKS["Widgets"]:
            return ["includes a generated form below the layers that link Qt Widgets"]
        return []
    if is_test and TEST_SUPPORT.match(header):
        return []
    folder = header.split("/")[0] if "/" in header else None
    if folder not in RANKS:
        return ['includes a project header without its folder; write "folder/Header.h"']
    if RANKS[folder] > rank:
        return [f"includes {folder}/, a higher layer"]
    return []


def check_file(path, rank, modules, root, is_test=False):
    found = []
    text = path.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        for problem in problems_of_include(rank, match.group(1), match.group(2), modules, is_test):
            found.append(f"{path.relative_to(root)}:{number}: {line.strip()}: {problem}")
    return found


def rank_of(relative):
    """The layer rank a source is held to, and whether it is a test, from its place in the tree."""
    parts = relative.parts
    if parts[0] in RANKS:
        return RANKS[parts[0]], False
    layer = TEST_FOLDERS.get("/".join(parts[:2]))
    return (RANKS[layer], True) if layer else (None, False)


def check_tree(root, modules):
    found = []
    for folder in list(RANKS) + OTHER_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                rank, is_test = rank_of(path.relative_to(root))
                found += check_file(path, rank, modules, root, is_test)
    return found


# Each bad include, the file that holds it, and the words of the refusal.
SELF_TEST_CASES = [
    ("formats/Bad.cpp", '#include "../io/SettingsKeys.h"', "parent folder"),
    ("formats/Bad.cpp", '#include "../ui/CWidgetIconListRows.h"', "parent folder"),
    ("tests/tst_bad.cpp", '#include "../model/CDataIcon.h"', "parent folder"),
    ("tests/formats/tst_bad.cpp", '#include "io/CServiceIcon.h"', "higher layer"),
    ("tests/formats/tst_bad.cpp", "#include <QtWidgets/QApplication>", "Qt Widgets"),
    ("tests/io/tst_bad.cpp", '#include "ui/CMainWindow.h"', "higher layer"),
    ("tests/io/tst_bad.cpp", '#include "CServiceIcon.h"', "without its folder"),
    ("formats/Bad.cpp", "#include <QtWidgets/QApplication>", "Qt Widgets"),
    ("formats/Bad.cpp", "#include <qt6/QtWidgets/QWidget>", "Qt Widgets"),
    ("model/Bad.cpp", "#include <x86_64-linux-gnu/qt6/QtWidgets/qwidget.h>", "Qt Widgets"),
    ("io/Bad.cpp", "#include <qt6/QtNetwork/QNetworkReply>", "Qt Network"),
    ("model/Bad.cpp", '#include "model/../io/SettingsKeys.h"', "parent folder"),
    ("io/Bad.cpp", '#include "tst_uisupport.h"', "without its folder"),
    ("tests/model/tst_bad.cpp", '#include "formats/CDataIcl.h"', "higher layer"),
    ("tests/model/tst_bad.cpp", '#include "CDataIcon.h"', "without its folder"),
    ("formats/Bad.cpp", "#include <QApplication>", "Qt Widgets"),
    ("model/Bad.h", "#include <QtWidgets>", "Qt Widgets"),
    ("formats/Bad.cpp", "#include <qwidget.h>", "Qt Widgets"),
    ("io/Bad.cpp", "#include <QNetworkAccessManager>", "Qt Network"),
    ("io/Bad.cpp", "#  include <QtNetwork/QNetworkReply>", "Qt Network"),
    ("formats/Bad.cpp", '#include "ui_dlgExport.h"', "generated form"),
    ("model/Bad.cpp", '#include "formats/CDataIcl.h"', "higher layer"),
    ("formats/Bad.cpp", '#include "io/SettingsKeys.h"', "higher layer"),
    ("io/Bad.cpp", '#include "ui/CMainWindow.h"', "higher layer"),
    ("io/Bad.cpp", '#include "app/CDataApp.h"', "higher layer"),
    ("io/Bad.cpp", '#include "CServicePrompt.h"', "without its folder"),
    ("ui/Bad.cpp", "#include <ui/CMainWindow.h>", "in <>"),
]

GOOD_LINES = {
    "model/Good.cpp": ['#include "model/CDataPixel.h"', "#include <QImage>", "#include <memory>"],
    "formats/Good.cpp": ['#include "model/CDataIcon.h"', '#include "formats/CDataIcl.h"'],
    "io/Good.cpp": ['#include "formats/CDataIcns.h"', "#include <QtWidgets/QDialog>", '#include "ui_dlgExport.h"'],
    "ui/Good.cpp": ['#include "app/CDataApp.h"', "#include <QNetworkReply>", '#include "Good.moc"'],
    "tests/support/tst_good.h": ['#include "ui/CMainWindow.h"', '#include "tst_uisupport.h"'],
    "tests/model/tst_good.cpp": ['#include "tst_pngfixtures.h"', '#include "model/CDataIconList.h"', '#include "tst_good.moc"'],
    "tests/formats/tst_good.cpp": ['#include "tst_icl_fixtures.h"', '#include "formats/CDataIcl.h"', '#include "tst_good.moc"'],
    "tests/ui/tst_good.cpp": ['#include "tst_uisupport.h"', '#include "ui/CMainWindow.h"', '#include "ui_RenameAnIcon.h"'],
}


def write_tree(root, files):
    for name, lines in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(lines) + "\n")


def self_test(modules):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        write_tree(pathlib.Path(folder), GOOD_LINES)
        found = check_tree(pathlib.Path(folder), modules)
        if found:
            failures.append(f"a clean tree is refused: {found}")
    for name, line, words in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as folder:
            write_tree(pathlib.Path(folder), {**GOOD_LINES, name: [line]})
            found = check_tree(pathlib.Path(folder), modules)
            if len(found) != 1 or words not in found[0]:
                failures.append(f"{name}: {line}: expected one refusal saying '{words}', got {found}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?")
    parser.add_argument("--module", action="append", default=[], metavar="NAME=DIR")
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    folders = dict(entry.split("=", 1) for entry in arguments.module)
    missing = [name for name in MODULE_RANKS if not folders.get(name) or not pathlib.Path(folders[name]).is_dir()]
    if missing:
        print(f"no include folder given for Qt {', '.join(missing)}")
        return 1
    modules = Modules(folders)
    if arguments.self_test:
        return self_test(modules)
    found = check_tree(pathlib.Path(arguments.root), modules)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
