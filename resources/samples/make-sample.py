#!/usr/bin/env python3
"""Writes sample.pdf: a small two-page document with weight the optimiser removes.

It holds the same photo-like image twice (a duplicate), XMP metadata, a page
thumbnail, piece info and uncompressed content streams.
"""
import math
import sys
import zlib

W, H = 300, 200


def image_bytes():
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            r = int(127 + 120 * math.sin(x / 23.0))
            g = int(127 + 120 * math.sin(y / 17.0))
            b = int(127 + 120 * math.sin((x + y) / 31.0))
            rows += bytes((r, g, b))
    return bytes(rows)


def main(path):
    pixels = image_bytes()
    thumb = bytes(pixels[i] for i in range(0, 3 * 30 * 20))
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>'
           b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
           b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           + b' ' * 2000 + b'</rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
    content1 = b"q 300 0 0 200 50 500 cm /Im1 Do Q\nBT /F1 24 Tf 50 450 Td (PDF Kompax sample) Tj ET\n"
    content2 = b"q 150 0 0 100 50 600 cm /Im2 Do Q\n"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>",
        b"<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
        b"/Resources << /XObject << /Im1 8 0 R >> /Font << /F1 10 0 R >> >> /Thumb 11 0 R "
        b"/PieceInfo << /Illustrator << /Private << /Data (abc) >> /LastModified (D:20260101) >> >> >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
        b"/Resources << /XObject << /Im2 9 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content1) + content1 + b"endstream",
        b"<< /Length %d >>\nstream\n" % len(content2) + content2 + b"endstream",
    ]
    for _ in range(2):
        data = zlib.compress(pixels, 1)
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                       b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n"
                       % (W, H, len(data)) + data + b"\nendstream")
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    objects.append(b"<< /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length %d >>\nstream\n"
                   % len(thumb) + thumb + b"\nendstream")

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
    main(sys.argv[1] if len(sys.argv) > 1 else "sample.pdf")
