#!/usr/bin/env python3
"""Lossless size benchmark: pdfkompax-cli with images kept (-noimage) beside
`qpdf --object-streams=generate` on every PDF of a corpus.

For each file that both tools write: input bytes, our output bytes, qpdf's output bytes. Prints
the totals and the ratio ours / qpdf over the files both wrote (goal: at most 1.0), and lists
our outputs larger than their input by more than 1% + 1 KB (there should be none).

    python3 bench/lossless_size.py --cli build/engine/cli/pdfkompax-cli ../shared/corpus
    python3 bench/lossless_size.py --cli build/engine/cli/pdfkompax-cli ../shared/corpus \\
        --ours-args=-noimage,-WriteXRefStream,true --jobs 4 --tsv sizes.tsv
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile


def pdfs(folder):
    manifest = os.path.join(folder, "MANIFEST.tsv")
    if os.path.exists(manifest):
        with open(manifest) as f:
            next(f)
            return [os.path.join(folder, line.split("\t")[0]) for line in f if line.strip()]
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    return sorted(found)


def size_of(cmd, out, timeout):
    try:
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return None
    # qpdf answers 3 for warnings and still writes a usable file.
    return os.path.getsize(out) if os.path.exists(out) and os.path.getsize(out) > 0 else None


def measure(args, path, scratch):
    base = os.path.join(scratch, str(abs(hash(path))))
    ours_out, qpdf_out = base + "-ours.pdf", base + "-qpdf.pdf"
    ours = size_of([args.cli] + args.ours_args + [path, ours_out], ours_out, args.timeout)
    qpdf = size_of(["qpdf", "--object-streams=generate", path, qpdf_out], qpdf_out, args.timeout)
    for f in (ours_out, qpdf_out):
        if os.path.exists(f):
            os.remove(f)
    return path, os.path.getsize(path), ours, qpdf


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--ours-args", default="-noimage",
                        help="comma-separated arguments of our run (default: -noimage)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--tsv", help="write the per-file sizes here")
    args = parser.parse_args()
    args.ours_args = [a for a in args.ours_args.split(",") if a]

    files = pdfs(args.folder)
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            rows = list(pool.map(lambda p: measure(args, p, scratch), files))

    both = [r for r in rows if r[2] is not None and r[3] is not None]
    total_in = sum(r[1] for r in both)
    total_ours = sum(r[2] for r in both)
    total_qpdf = sum(r[3] for r in both)
    growers = [r for r in rows if r[2] is not None and r[2] > r[1] + r[1] // 100 + 1024]
    if args.tsv:
        with open(args.tsv, "w") as f:
            f.write("path\tinput\tours\tqpdf\n")
            for r in rows:
                f.write("%s\t%d\t%s\t%s\n" % (os.path.relpath(r[0], args.folder), r[1],
                                              "" if r[2] is None else r[2],
                                              "" if r[3] is None else r[3]))
    print("files: %d, written by both: %d (ours failed on %d, qpdf on %d)" %
          (len(rows), len(both), sum(r[2] is None for r in rows), sum(r[3] is None for r in rows)))
    print("input %d bytes, ours %d (%.3f of input), qpdf %d (%.3f of input)" %
          (total_in, total_ours, total_ours / max(total_in, 1), total_qpdf,
           total_qpdf / max(total_in, 1)))
    print("ours / qpdf: %.4f" % (total_ours / max(total_qpdf, 1)))
    print("outputs larger than input + 1%% + 1 KB: %d" % len(growers))
    for r in growers:
        print("  %s: %d -> %d" % (os.path.relpath(r[0], args.folder), r[1], r[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
