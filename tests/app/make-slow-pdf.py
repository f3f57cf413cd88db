#!/usr/bin/env python3
"""Writes a PDF whose optimisation takes a few seconds: PAGES pages, each with a distinct
large colour image (smooth bands, so the file stays small) drawn at 600 dpi, which the
Email configuration downsamples and re-encodes. Used by smoke-test.sh to stop the program
while a job runs.

    make-slow-pdf.py OUTPUT [PAGES]
"""
import sys
import zlib

SIZE = 2400  # pixels a side: 4 x 4 inches at 600 dpi


def image(page):
    row_cycle = bytes(((x * 7 + page * 31) & 0xFF) for x in range(SIZE * 3))
    rows = []
    for y in range(SIZE):
        shift = (y * 3 + page) % (SIZE * 3)
        rows.append(row_cycle[shift:] + row_cycle[:shift])
    return zlib.compress(b"".join(rows), 1)


def main(path, pages):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for page in range(pages):
        page_number = len(objects) + 1
        content = b"q 288 0 0 288 36 468 cm /Im Do Q\n"
        data = image(page)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                       b"/Resources << /XObject << /Im %d 0 R >> >> >>"
                       % (page_number + 1, page_number + 2))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream")
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d "
                       b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                       b"/Length %d >>\nstream\n" % (SIZE, SIZE, len(data)) + data + b"\nendstream")
        kids.append(b"%d 0 R" % page_number)
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 12)
