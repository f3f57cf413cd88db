#!/usr/bin/env python3
"""Checks that the program shows no image coarser than its configuration asks.

Runs the command-line program under its defaults and under -screen over every corpus file and
every page the image tests kept, lists every placement of every image, stencil, mask and soft
mask in the input and in the output with poppler's `pdfimages -list` (which measures each in
its own pixels, masks too), and fails when a placement's output side is smaller than its input
side x min(its resolution, its class's resolution) / its resolution, one pixel allowed for
rounding. A mask's class is its image's. The printed resolution is rounded to a whole number:
the bound takes the finest resolution that prints so (half a dot more).

Usage: check-placements.py CLI CORPUS_DIR PAGES_DIR [--jobs N]
Exit status: 0 when every placement holds, 1 when one does not (or, under KOMPAX_STRICT_TESTS=1,
when pdfimages, the corpus or the kept pages are missing), 77 when those are missing otherwise.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The option sets the program runs under: its defaults, and the -screen preset.
OPTION_SETS = (("defaults", []), ("-screen", ["-screen"]))
CLASSES = ("Color", "Gray", "Mono")


def leave(reason):
    """Leaves for what the machine lacks: a failure under the strict switch, a skip otherwise."""
    if os.environ.get("KOMPAX_STRICT_TESTS") == "1":
        print("KOMPAX_STRICT_TESTS: " + reason, file=sys.stderr)
        sys.exit(1)
    print("skipped: " + reason)
    sys.exit(77)


def class_targets(cli):
    """Per option set, per class, the resolution it downsamples to (None: it does not), read
    from the program's own help: the tags' defaults, then what the preset sets."""
    help_text = subprocess.run([cli, "-help"], capture_output=True, text=True, check=True).stdout
    defaults = dict(re.findall(r"^\s+-(\w+)\s+\w+\s+default (\S+)", help_text, re.M))
    targets = {}
    for name, tags in OPTION_SETS:
        values = dict(defaults)
        for preset in tags:
            preset_help = subprocess.run([cli, "-help", preset.lstrip("-")], capture_output=True,
                                         text=True, check=True).stdout
            sets = re.search(r"sets: (.*)", preset_help)
            if not sets:
                raise SystemExit("no settings in the help of " + preset)
            words = sets.group(1).split()
            values.update({k.lstrip("-"): v for k, v in zip(words[::2], words[1::2])})
        targets[name] = {
            c: float(values[c + "ImageResolution"])
            if values[f"Downsample{c}Images"] == "true" else None
            for c in CLASSES
        }
    return targets


class Placement:
    def __init__(self, line):
        f = line.split()
        self.line = line.strip()
        self.page = int(f[0])
        self.kind = f[2]  # image, stencil, mask, smask
        self.width, self.height = int(f[3]), int(f[4])
        self.color = f[5]
        self.components = int(f[6]) if f[6].isdigit() else 0
        self.bits = int(f[7]) if f[7].isdigit() else 0
        # The object ID is "num gen" or "[inline]": the resolutions count from the end.
        self.xppi, self.yppi = float(f[-4]), float(f[-3])

    def own_class(self):
        """The program's class of an image from what poppler lists of it."""
        if self.bits == 1 or self.kind == "stencil":
            return "Mono"
        if self.components != 1 or self.color == "index":
            return "Color"
        return "Gray"


def placements(path, password_args):
    """The placements pdfimages lists, or None when it cannot open the file."""
    try:
        listed = subprocess.run(["pdfimages", "-list"] + password_args + [path],
                                capture_output=True, text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        return None
    lines = listed.stdout.splitlines()
    if listed.returncode != 0 or len(lines) < 2 or not lines[0].startswith("page"):
        return None
    return [Placement(line) for line in lines[2:] if line.strip()]


def coarser(inputs, outputs, targets):
    """Answers the faults of the output's placements against the input's, and how many
    placements were checked."""
    if len(inputs) != len(outputs):
        return ["the output lists %d placements, the input %d" % (len(outputs), len(inputs))], 0
    faults = []
    owner_class = None
    for a, b in zip(inputs, outputs):
        if (a.page, a.kind) != (b.page, b.kind):
            faults.append("placements differ:\n    in:  %s\n    out: %s" % (a.line, b.line))
            continue
        if a.kind in ("mask", "smask") and owner_class:
            cls = owner_class  # listed right after its image
        else:
            cls = owner_class = a.own_class()
        target = targets[cls]
        for side, ppi, out_side in ((a.width, a.xppi, b.width), (a.height, a.yppi, b.height)):
            if ppi <= 0:
                continue
            need = side if target is None else side * min(ppi, target) / (ppi + 0.5)
            if out_side < need - 1:
                faults.append("coarser than %.0f dpi (%s class) allows, %.1f pixels needed:\n"
                              "    in:  %s\n    out: %s"
                              % (target or ppi, cls, need, a.line, b.line))
                break
    return faults, len(inputs)


def corpus_inputs(corpus):
    """The corpus files from its manifest, with the passwords each needs."""
    inputs = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as manifest:
        next(manifest)
        for row in manifest:
            fields = row.rstrip("\n").split("\t")
            owner = user = None
            for feature in fields[3].split(","):
                if feature.startswith("password:owner="):
                    owner = feature.split("=", 1)[1]
                elif feature.startswith("password:user="):
                    user = feature.split("=", 1)[1]
            inputs.append((os.path.join(corpus, fields[0]), owner, user))
    return inputs


def kept_pages(directory):
    """The pages the image tests kept, in name order (none when the folder is missing)."""
    if not os.path.isdir(directory):
        return []
    return sorted(os.path.join(directory, n) for n in os.listdir(directory) if n.endswith(".pdf"))


class Outcome:
    """What the runs over one input found and how much they compared."""

    def __init__(self):
        self.faults = []
        self.placements = 0  # placements checked
        self.runs = 0  # runs of the program whose output was compared
        self.refused = 0  # runs the program refused
        self.unopened = False  # pdfimages does not open the input


def check(cli, index, item, targets, scratch):
    """One input under every option set."""
    path, owner, user = item
    password_args = ["-opw", owner] if owner else ["-upw", user] if user else []
    cli_password = ["-password", owner or user] if (owner or user) else []
    outcome = Outcome()
    inputs = placements(path, password_args)
    if inputs is None:
        outcome.unopened = True
        return outcome
    for name, tags in OPTION_SETS:
        out = os.path.join(scratch, "%d-%s.pdf" % (index, name.strip("-")))
        try:
            run = subprocess.run([cli] + tags + cli_password + [path, out],
                                 capture_output=True, timeout=600)
        except subprocess.TimeoutExpired:
            outcome.faults.append(name + ": the program did not finish in 600 s")
            continue
        if run.returncode != 0:
            outcome.refused += 1
            continue
        outputs = placements(out, password_args)
        os.remove(out)
        if outputs is None:
            outcome.faults.append(name + ": pdfimages opens the input but not the output")
            continue
        found, n = coarser(inputs, outputs, targets[name])
        outcome.faults += [name + ": " + fault for fault in found]
        outcome.placements += n
        outcome.runs += 1
    return outcome


def read_arguments(add_options=None):
    """The command line (CLI CORPUS_DIR PAGES_DIR [--jobs N], and what add_options adds to the
    parser) and the inputs: every corpus file with its passwords, then every kept page; and how
    many of them are kept pages. Leaves when pdfimages, the corpus or the pages are missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("corpus")
    parser.add_argument("pages")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    if add_options:
        add_options(parser)
    args = parser.parse_args()
    if not shutil.which("pdfimages"):
        leave("pdfimages is missing")
    if not os.path.isfile(os.path.join(args.corpus, "MANIFEST.tsv")):
        leave("no corpus at " + args.corpus)
    pages = kept_pages(args.pages)
    if not pages:
        leave("no pages kept by the image tests in " + args.pages)
    return args, corpus_inputs(args.corpus) + [(p, None, None) for p in pages], len(pages)


def check_all(items, jobs, check_one):
    """check_one(index, item, scratch folder) over every input on jobs threads; prints every
    fault and answers the outcomes, in the inputs' order, and the seconds it took."""
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        outcomes = list(pool.map(lambda k: check_one(k, items[k], scratch), range(len(items))))
    for item, outcome in zip(items, outcomes):
        for fault in outcome.faults:
            print("FAIL %s\n  %s" % (item[0], fault))
    return outcomes, time.monotonic() - start


def main():
    args, items, pages = read_arguments()
    targets = class_targets(args.cli)
    for name, _ in OPTION_SETS:
        print("%s: %s" % (name, ", ".join(
            "%s %s" % (c, "%g dpi" % t if t else "not downsampled")
            for c, t in targets[name].items())))
    outcomes, seconds = check_all(
        items, args.jobs, lambda k, item, scratch: check(args.cli, k, item, targets, scratch))
    print("%d inputs (%d corpus files, %d kept pages): %d placements checked in %d runs of the "
          "program; %d inputs pdfimages does not open, %d runs the program refuses; %.0f s"
          % (len(items), len(items) - pages, pages,
             sum(o.placements for o in outcomes), sum(o.runs for o in outcomes),
             sum(o.unopened for o in outcomes), sum(o.refused for o in outcomes), seconds))
    return 1 if any(o.faults for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
