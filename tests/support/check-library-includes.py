#!/usr/bin/env python3
"""Fails when a library of the tree includes a header of a library it does not link.

A library may include its own headers and those of the libraries it links, directly or
through others (the folders below it); a header of another library is a dependency upwards
or sideways that the linker alone would not see while only inline code or types are used.
wxWidgets headers are for the libraries that link wxWidgets.

    check-library-includes.py SOURCE_DIR LIBRARY_TABLE

LIBRARY_TABLE is written at configuration (kompax_write_library_table in
cmake/KompaxHelpers.cmake): per line the library, 1 when it links wxWidgets, the libraries
it links (';'-separated) and its files (';'-separated).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    if len(sys.argv) != 3:
        print("usage: check-library-includes.py SOURCE_DIR LIBRARY_TABLE", file=sys.stderr)
        return 2
    source_dir, table_path = sys.argv[1:]
    libraries = {}
    owner = {}
    with open(table_path, encoding="utf-8") as table:
        for line in table:
            if not line.strip():
                continue
            name, wx, allowed, files = line.rstrip("\n").split("\t")
            files = [f for f in files.split(";") if f]
            libraries[name] = (wx == "1", set(a for a in allowed.split(";") if a), files)
            for f in files:
                owner[os.path.realpath(f)] = name

    faults = []
    for name, (links_wx, allowed, files) in sorted(libraries.items()):
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, text in enumerate(source, 1):
                    match = INCLUDE.match(text)
                    if not match:
                        continue
                    bracket, header = match.groups()
                    where = f"{os.path.relpath(path, source_dir)}:{number}"
                    if bracket == "<":
                        if header.startswith("wx/") and not links_wx:
                            faults.append(f"{where}: {name} does not link wxWidgets but "
                                          f"includes <{header}>")
                        continue
                    for base in (source_dir, os.path.dirname(path)):
                        target = os.path.realpath(os.path.join(base, header))
                        if os.path.exists(target):
                            break
                    else:
                        continue
                    other = owner.get(target)
                    if other and other != name and other not in allowed:
                        faults.append(f"{where}: {name} includes \"{header}\" of {other}, "
                                      f"which it does not link")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) of libraries not linked", file=sys.stderr)
        return 1
    print(f"{len(libraries)} libraries include only what they link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
