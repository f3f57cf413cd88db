#!/usr/bin/env python3
"""Checks that the numbers a file's objects carry change nothing the program makes of its images.

Writes every corpus file and every page the image tests kept twice with engine_renumber, its
objects under their own numbers and under reversed ones, runs the command-line program on both
under its defaults and under -screen, lists both outputs' placements of images, stencils, masks
and soft masks with poppler's `pdfimages -list` (in content order, so that their rows pair up),
and fails when the program's exit status differs between the two, when pdfimages opens one
output and not the other, when they list different numbers of placements, or when a pair of
rows differs in any column but the object's number. Inputs that engine_renumber does not open
are counted, not failed.

Usage: check-numbering.py CLI CORPUS_DIR PAGES_DIR [--renumber ENGINE_RENUMBER] [--jobs N]
ENGINE_RENUMBER defaults to tests/engine/engine_renumber of the CLI's build folder.
Exit status: 0 when both numberings give the same placements everywhere, 1 when one does not
(or, under KOMPAX_STRICT_TESTS=1, when a tool, the corpus or the kept pages are missing), 77
when those are missing otherwise.
"""
import importlib.util
import os
import subprocess
import sys


def load_placement_check():
    """The placement check as a module, loaded without leaving its bytecode in the tree."""
    sys.dont_write_bytecode = True
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-placements.py")
    spec = importlib.util.spec_from_file_location("check_placements", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


placement_check = load_placement_check()
leave = placement_check.leave
NUMBERINGS = ("same", "reverse")
# The columns of `pdfimages -list` compared, by name; the object's number and generation are
# the only ones left out. The stored size and ratio are compared too: the same pixels encode to
# the same bytes in either numbering, and a mask copied as it is under one numbering and
# rewritten at the same size under the other differs only there.
COLUMNS = ("page", "num", "type", "width", "height", "color", "comp", "bpc", "enc", "interp",
           "x-ppi", "y-ppi", "size", "ratio")


def columns(placement):
    """A placement's row by column name. The object ID ("num gen", or "[inline]") stands
    between interp and x-ppi, so the columns after it count from the end."""
    fields = placement.line.split()
    named = dict(zip(COLUMNS[:10], fields[:10]))
    named.update(zip(COLUMNS[10:], fields[-4:]))
    return named


def differences(listed):
    """The differences between the placements listed in the outputs of the two numberings,
    and how many pairs of rows were compared."""
    first, second = listed
    if len(first) != len(second):
        return ["%s lists %d placements, %s %d" % (NUMBERINGS[0], len(first), NUMBERINGS[1],
                                                   len(second))], 0
    faults = []
    for a, b in zip(first, second):
        ca, cb = columns(a), columns(b)
        differing = [c for c in COLUMNS if ca.get(c) != cb.get(c)]
        if differing:
            faults.append("placements differ in %s:\n    %-8s %s\n    %-8s %s"
                          % (", ".join(differing), NUMBERINGS[0] + ":", a.line,
                             NUMBERINGS[1] + ":", b.line))
    return faults, len(first)


class Outcome:
    """What the runs over one input found and how much they compared."""

    def __init__(self):
        self.faults = []
        self.placements = 0  # pairs of placements compared
        self.runs = 0  # runs of the program
        self.refused = 0  # option sets under which the program refused both numberings
        self.unlisted = 0  # option sets under which pdfimages opened neither output
        self.unopened = False  # engine_renumber does not open the input


def run(command, timeout):
    """The finished process, or None when it did not finish in time."""
    try:
        return subprocess.run(command, capture_output=True, text=True, errors="replace",
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def check(cli, renumber, index, item, scratch):
    """One input under both numberings and every option set."""
    path, owner, user = item
    password = ["-password", owner or user] if (owner or user) else []
    outcome = Outcome()
    inputs = []
    for numbering in NUMBERINGS:
        renumbered = os.path.join(scratch, "%d-%s.pdf" % (index, numbering))
        written = run([renumber] + password + [path, renumbered, numbering], 300)
        if written is None or written.returncode not in (0, 1):
            outcome.faults.append("engine_renumber %s: %s" % (
                numbering, "did not finish in 300 s" if written is None else
                "exit status %d: %s" % (written.returncode, written.stderr.strip())))
        elif written.returncode == 1:
            outcome.unopened = True
        else:
            inputs.append(renumbered)
    if len(inputs) != len(NUMBERINGS):
        if inputs and outcome.unopened:
            outcome.faults.append("engine_renumber opens the input for one numbering only")
        for renumbered in inputs:
            os.remove(renumbered)
        return outcome
    for name, tags in placement_check.OPTION_SETS:
        statuses, listed = [], []
        for numbering, renumbered in zip(NUMBERINGS, inputs):
            out = os.path.join(scratch, "%d-%s-%s.pdf" % (index, numbering, name.strip("-")))
            done = run([cli] + tags + [renumbered, out], 600)
            outcome.runs += 1
            statuses.append("did not finish in 600 s" if done is None else done.returncode)
            listed.append(placement_check.placements(out, []) if os.path.exists(out) else None)
            if os.path.exists(out):
                os.remove(out)
        if statuses[0] != statuses[1]:
            outcome.faults.append("%s: the program's exit status is %s for %s, %s for %s"
                                  % (name, statuses[0], NUMBERINGS[0], statuses[1],
                                     NUMBERINGS[1]))
            continue
        if statuses[0] != 0:
            outcome.refused += 1
            continue
        if (listed[0] is None) != (listed[1] is None):
            opened = NUMBERINGS[0] if listed[0] is not None else NUMBERINGS[1]
            outcome.faults.append("%s: pdfimages opens the output for %s only" % (name, opened))
            continue
        if listed[0] is None:
            outcome.unlisted += 1
            continue
        found, n = differences(listed)
        outcome.faults += [name + ": " + fault for fault in found]
        outcome.placements += n
    for renumbered in inputs:
        os.remove(renumbered)
    return outcome


def main():
    args, items, pages = placement_check.read_arguments(
        lambda parser: parser.add_argument("--renumber"))
    renumber = args.renumber or os.path.join(os.path.dirname(os.path.abspath(args.cli)), "..",
                                             "..", "tests", "engine", "engine_renumber")
    if not os.access(renumber, os.X_OK):
        leave("engine_renumber is missing at " + renumber)
    outcomes, seconds = placement_check.check_all(
        items, args.jobs, lambda k, item, scratch: check(args.cli, renumber, k, item, scratch))
    print("%d inputs (%d corpus files, %d kept pages): %d pairs of placements compared in %d "
          "runs of the program; %d inputs engine_renumber does not open, %d option sets under "
          "which the program refuses both numberings, %d under which pdfimages opens neither "
          "output; %.0f s"
          % (len(items), len(items) - pages, pages,
             sum(o.placements for o in outcomes), sum(o.runs for o in outcomes),
             sum(o.unopened for o in outcomes), sum(o.refused for o in outcomes),
             sum(o.unlisted for o in outcomes), seconds))
    return 1 if any(o.faults for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
