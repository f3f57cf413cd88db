#!/usr/bin/env python3
"""Peer benchmark: pdfkompax-cli beside Ghostscript's pdfwrite with the same image settings.

For every PDF of a folder: output bytes, wall time, peak memory (maximum resident set), validity
(qpdf --check: no error the input lacked), page count, and fidelity (minimum page PSNR of
mutool draw renders at 72 dpi against the input's), then the ratios ours / Ghostscript.

    python3 bench/peer/peer_bench.py --cli build/engine/cli/pdfkompax-cli FOLDER [--limit N]
    python3 bench/peer/peer_bench.py --cli build/engine/cli/pdfkompax-cli --top 20 ../shared/corpus

With --top N the folder must hold a MANIFEST.tsv (as ../shared/corpus does): the N files with
the most image bytes (its imgbytes= feature) are taken, the heaviest first.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile

OURS = ["-DownsampleColorImages", "true", "-ColorImageDownsampleType", "Bicubic",
        "-ColorImageResolution", "150", "-ColorImageDownsampleThreshold", "1.0",
        "-EncodeColorImages", "true", "-ColorImageFilter", "DCTEncode", "-ColorImageJPEGQuality", "75",
        "-DownsampleGrayImages", "true", "-GrayImageDownsampleType", "Bicubic",
        "-GrayImageResolution", "150", "-GrayImageDownsampleThreshold", "1.0",
        "-EncodeGrayImages", "true", "-GrayImageFilter", "DCTEncode", "-GrayImageJPEGQuality", "75",
        "-DownsampleMonoImages", "true", "-MonoImageResolution", "300",
        "-MonoImageDownsampleThreshold", "1.0", "-EncodeMonoImages", "true",
        "-MonoImageFilter", "CCITTFaxEncode", "-RemoveDuplicateObjects", "true",
        "-WriteXRefStream", "true",
        # Ghostscript's DCT encoder turns RGB into YCbCr (its ColorTransform default) with the
        # 2x2 chroma sampling of GS_PARAMS; ours does the same only with this switch.
        "-ColorTransform", "true"]

GS = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dNEWPDF=false",
      "-dPassThroughJPEGImages=false", "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
      "-dDownsampleColorImages=true", "-dColorImageDownsampleType=/Bicubic",
      "-dColorImageResolution=150", "-dColorImageDownsampleThreshold=1.0",
      "-dEncodeColorImages=true", "-dColorImageFilter=/DCTEncode",
      "-dDownsampleGrayImages=true", "-dGrayImageDownsampleType=/Bicubic",
      "-dGrayImageResolution=150", "-dGrayImageDownsampleThreshold=1.0",
      "-dEncodeGrayImages=true", "-dGrayImageFilter=/DCTEncode",
      "-dDownsampleMonoImages=true", "-dMonoImageResolution=300",
      "-dMonoImageDownsampleThreshold=1.0", "-dEncodeMonoImages=true",
      "-dMonoImageFilter=/CCITTFaxEncode", "-dDetectDuplicateImages=true"]
# JPEG quality 75 is QFactor 0.5.
GS_PARAMS = ("<< /ColorImageDict << /QFactor 0.5 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> "
             "/GrayImageDict << /QFactor 0.5 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> "
             ">> setdistillerparams")


def timed(cmd, timeout=300):
    """Runs cmd under /usr/bin/time; answers (ok, seconds, peak KiB)."""
    full = ["/usr/bin/time", "-f", "@@%e %M"] + cmd
    try:
        p = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return False, float(timeout), 0
    last = [l for l in p.stderr.decode("utf-8", "replace").splitlines() if l.startswith("@@")]
    secs, kib = (last[-1][2:].split() if last else ("0", "0"))
    return p.returncode == 0, float(secs), int(kib)


def qpdf_errors(path):
    p = subprocess.run(["qpdf", "--check", path], capture_output=True)
    return p.returncode == 2, p.returncode


def pages(path):
    p = subprocess.run(["qpdf", "--show-npages", path], capture_output=True)
    try:
        return int(p.stdout)
    except ValueError:
        return -1


def render(path, folder, n):
    subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o",
                    os.path.join(folder, "p%d.pnm"), path] + ([] if n <= 0 else ["1-%d" % n]),
                   capture_output=True)
    return [os.path.join(folder, "p%d.pnm" % i) for i in range(1, n + 1)]


def read_pnm(path):
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]


def psnr(a, b):
    if not a or not b or a[:2] != b[:2]:
        return 0.0
    x, y = a[2], b[2]
    n = min(len(x), len(y))
    if n == 0:
        return 0.0
    # Sum of squared differences in chunks through bytes arithmetic.
    total = 0
    step = 1 << 20
    for i in range(0, n, step):
        total += sum((p - q) * (p - q) for p, q in zip(x[i:i + step], y[i:i + step]))
    mse = total / n
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def page_psnrs(inp, out, tmp, npages):
    a_dir, b_dir = os.path.join(tmp, "a"), os.path.join(tmp, "b")
    os.makedirs(a_dir, exist_ok=True)
    os.makedirs(b_dir, exist_ok=True)
    a = render(inp, a_dir, npages)
    b = render(out, b_dir, npages)
    # A page the input does not render from says nothing about the output: left out.
    values = [psnr(read_pnm(x), read_pnm(y)) for x, y in zip(a, b) if os.path.exists(x)]
    for f in a + b:
        if os.path.exists(f):
            os.remove(f)
    return values


def top_image_files(folder, count):
    """The count files of folder/MANIFEST.tsv with the most image bytes, heaviest first."""
    rows = []
    with open(os.path.join(folder, "MANIFEST.tsv"), encoding="utf-8") as manifest:
        next(manifest, None)
        for line in manifest:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 4:
                continue
            for feature in cols[3].split(","):
                if feature.startswith("imgbytes="):
                    rows.append((-int(feature[len("imgbytes="):]), cols[0]))
    rows.sort()
    return [os.path.join(folder, path) for _, path in rows[:count]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--max-pages", type=int, default=20)
    ap.add_argument("--top", type=int, default=0,
                    help="the N files of the folder's MANIFEST.tsv with the most image bytes")
    ap.add_argument("folder")
    args = ap.parse_args()
    if args.top:
        files = top_image_files(args.folder, args.top)
    else:
        files = sorted(os.path.join(r, f) for r, _, fs in os.walk(args.folder) for f in fs
                       if f.lower().endswith(".pdf"))
    if args.limit:
        files = files[:args.limit]
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for f in files:
            n = pages(f)
            if n <= 0:
                continue
            ours, gs = os.path.join(tmp, "ours.pdf"), os.path.join(tmp, "gs.pdf")
            for o in (ours, gs):
                if os.path.exists(o):
                    os.remove(o)
            ok1, t1, m1 = timed([args.cli] + OURS + [f, ours])
            ok2, t2, m2 = timed(GS + ["-sOutputFile=" + gs, "-c", GS_PARAMS, "-f", f])
            in_err, _ = qpdf_errors(f)
            row = {"file": os.path.relpath(f, args.folder), "in": os.path.getsize(f)}
            for tag, path, ok, t, m in (("ours", ours, ok1, t1, m1), ("gs", gs, ok2, t2, m2)):
                if not ok or not os.path.exists(path):
                    row[tag] = None
                    continue
                err, _ = qpdf_errors(path)
                ps = page_psnrs(f, path, tmp, min(n, args.max_pages))
                row[tag] = {"bytes": os.path.getsize(path), "secs": t, "kib": m,
                            "valid": not err or in_err, "pages": pages(path) == n,
                            "psnr": min(ps) if ps else float("nan"), "psnrs": ps}
            rows.append(row)
            o, g = row["ours"], row["gs"]

            def fmt(x):
                return ("%9d %6.2fs %7dK %s%s %5.1fdB" % (x["bytes"], x["secs"], x["kib"],
                        "V" if x["valid"] else "-", "P" if x["pages"] else "-", x["psnr"])) if x else "failed"
            print("%-50s in %9d | ours %s | gs %s" % (row["file"][-50:], row["in"], fmt(o), fmt(g)))
            sys.stdout.flush()
    both = [r for r in rows if r["ours"] and r["gs"]]
    if not both:
        print("no file both tools wrote")
        return
    tot_o = sum(r["ours"]["bytes"] for r in both)
    tot_g = sum(r["gs"]["bytes"] for r in both)
    tot_in = sum(r["in"] for r in both)
    med = statistics.median
    all_o = [p for r in both for p in r["ours"]["psnrs"]]
    all_g = [p for r in both for p in r["gs"]["psnrs"]]
    print()
    print("files both wrote: %d of %d" % (len(both), len(rows)))
    print("total bytes: input %d, ours %d, gs %d, ours/gs %.3f" % (tot_in, tot_o, tot_g, tot_o / max(1, tot_g)))
    print("median wall s per file: ours %.3f, gs %.3f" % (med(r["ours"]["secs"] for r in both),
                                                          med(r["gs"]["secs"] for r in both)))
    print("median peak KiB: ours %d, gs %d; max ours %d" % (med(r["ours"]["kib"] for r in both),
                                                          med(r["gs"]["kib"] for r in both),
                                                          max(r["ours"]["kib"] for r in both)))
    if all_o and all_g:
        print("median page PSNR: ours %.2f dB, gs %.2f dB; lowest page ours %.2f dB, gs %.2f dB" %
              (med(all_o), med(all_g), min(all_o), min(all_g)))
    print("invalid outputs: ours %d, gs %d; page count changed: ours %d, gs %d" %
          (sum(not r["ours"]["valid"] for r in both), sum(not r["gs"]["valid"] for r in both),
           sum(not r["ours"]["pages"] for r in both), sum(not r["gs"]["pages"] for r in both)))


if __name__ == "__main__":
    main()
