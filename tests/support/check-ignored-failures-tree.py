#!/usr/bin/env python3
"""No answer of a virtual call that carries a failure is dropped anywhere in the tree.

GCC does not warn when the [[nodiscard]] answer of a virtual call is dropped, so the build's
own -Werror=unused-result misses those. This check compiles every translation unit of the
build (compile_commands.json: the libraries, the programs, the tests' batches, the benchmarks)
that includes, directly or not, a header of the tree declaring a [[nodiscard]] virtual
function or override, once more with clang++: syntax only, with the build's include folders
and definitions, every warning off but unused-result, which is an error; the files run in
parallel. A tracked source that the build does not compile (the fuzz targets in a build
without their replays) is checked with the source folder as its one include folder. Without
clang++ it skips (77), or fails under KOMPAX_STRICT_TESTS=1.

  check-ignored-failures-tree.py SOURCE_DIR BUILD_DIR [CLANG++]
"""

import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

SKIP = 77

# Options of the build that say nothing to a syntax check, or are GCC's own: warnings,
# debug information, optimisation, the object file.
DROPPED_PREFIXES = ("-W", "-g", "-O")


# The tree's own includes ("folder/File.h", or a name beside the including file; the tests'
# batches include their sources by full path).
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
# A [[nodiscard]] function that is virtual, an override or final, up to its parameters' end.
MARKED_VIRTUAL = re.compile(r"\[\[nodiscard\]\][^;{}]*?\b(virtual|override|final)\b", re.S)


class Includes:
    """Which files a source includes, through the tree's own headers."""

    def __init__(self, source_dir):
        self.source_dir = source_dir
        self.texts = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = ""
        return self.texts[path]

    def closure(self, path):
        seen = set()
        pending = [os.path.normpath(path)]
        while pending:
            current = pending.pop()
            if current in seen:
                continue
            seen.add(current)
            for name in INCLUDE.findall(self.text(current)):
                for base in (os.path.dirname(current), self.source_dir):
                    candidate = os.path.normpath(os.path.join(base, name))
                    if os.path.isfile(candidate):
                        pending.append(candidate)
                        break
        return seen

    def declares_marked_virtual(self, path):
        return path.endswith(".h") and MARKED_VIRTUAL.search(self.text(path)) is not None


def clang_arguments(entry, clang):
    if "arguments" in entry:
        arguments = list(entry["arguments"])
    else:
        arguments = shlex.split(entry["command"])
    kept = [clang]
    skip_next = False
    for argument in arguments[1:]:
        if skip_next:
            skip_next = False
            continue
        if argument == "-o":
            skip_next = True
            continue
        if argument == "-c" or argument == entry["file"] or argument.startswith(DROPPED_PREFIXES):
            continue
        kept.append(argument)
    kept += ["-fsyntax-only", "-Wno-everything", "-Werror=unused-result", entry["file"]]
    return kept


def unbuilt_sources(source_dir, built):
    """The tracked C++ sources (git) that no translation unit of the build compiles."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files", "-z", "--", "*.cpp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        return []  # not a git checkout: the build's sources are all there is to go by
    names = [n for n in listed.stdout.decode("utf-8").split("\0") if n]
    paths = [os.path.normpath(os.path.join(source_dir, n)) for n in names]
    return [p for p in paths if p not in built]


def check(entry, clang):
    result = subprocess.run(clang_arguments(entry, clang), cwd=entry["directory"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return entry["file"], result.returncode, result.stdout


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: check-ignored-failures-tree.py SOURCE_DIR BUILD_DIR [CLANG++]",
              file=sys.stderr)
        return 2
    source_dir, build_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    clang = shutil.which(sys.argv[3] if len(sys.argv) == 4 else "clang++")
    if not clang:
        print("clang++ is not installed: dropped answers of virtual calls were not looked for",
              file=sys.stderr)
        return 1 if os.environ.get("KOMPAX_STRICT_TESTS") == "1" else SKIP
    database = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except OSError as error:
        print(f"FAIL: no compile database ({error}); CMAKE_EXPORT_COMPILE_COMMANDS makes it",
              file=sys.stderr)
        return 1
    includes = Includes(source_dir)
    sources = [e for e in entries if os.path.splitext(e["file"])[1] in (".cpp", ".cxx", ".cc")]
    built = set()
    entries = []
    for entry in sources:
        closure = includes.closure(entry["file"])
        built |= closure
        if any(includes.declares_marked_virtual(h) for h in closure):
            entries.append(entry)
    from_build = len(entries)
    unbuilt = unbuilt_sources(source_dir, built)
    for path in unbuilt:
        if any(includes.declares_marked_virtual(h) for h in includes.closure(path)):
            entries.append({"directory": source_dir, "file": path,
                            "arguments": [clang, "-std=c++17", "-I" + source_dir, path]})
    if not entries:
        print("FAIL: no source of the compile database includes a header with a [[nodiscard]] "
              "virtual function", file=sys.stderr)
        return 1

    start = time.monotonic()
    failed = []
    workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for file, returncode, output in pool.map(lambda e: check(e, clang), entries):
            if returncode != 0:
                failed.append(file)
                sys.stderr.write(output)
    seconds = time.monotonic() - start
    if failed:
        print(f"FAIL: {len(failed)} of {len(entries)} sources drop an answer that carries a "
              f"failure, or do not compile with {clang}:", file=sys.stderr)
        for file in failed:
            print(f"  {file}", file=sys.stderr)
        return 1
    print(f"{from_build} of {len(sources)} built sources and {len(entries) - from_build} of "
          f"{len(unbuilt)} unbuilt ones include a [[nodiscard]] virtual function; none drops an "
          f"answer ({clang}, {workers} at once, {seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
