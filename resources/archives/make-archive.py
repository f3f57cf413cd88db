#!/usr/bin/env python3
"""Packs files into a ZIP archive reproducibly: deflated entries in the order given, fixed
dates and modes, so the same inputs always give the same bytes.

usage: make-archive.py OUT.zip ROOT ENTRY...   (each ENTRY a path relative to ROOT, also
its name in the archive)"""
import sys
import zipfile


def main():
    out, root, entries = sys.argv[1], sys.argv[2], sys.argv[3:]
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for name in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            with open(root + "/" + name, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    import os
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
