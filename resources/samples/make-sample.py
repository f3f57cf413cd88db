#!/usr/bin/env python3
"""Writes sample.pdf: a three-page document with weight the optimiser removes.

It holds the same photo-like image twice (a duplicate), XMP metadata, a page
thumbnail, piece info and uncompressed content streams; and, as a real user's
file does, a third page with a high-resolution photograph-like colour image
(300 dpi), a gray scan (300 dpi) and a 1-bit scanned text page (600 dpi), so
that every image class is downsampled and re-encoded.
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


def photo_bytes(w, h):
    """A colour picture with smooth shapes and a little grain, like a photograph."""
    rows = bytearray()
    seed = 12345
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            grain = (seed >> 16) % 9 - 4
            r = 128 + 100 * math.sin(x / 97.0) * math.cos(y / 71.0) + grain
            g = 128 + 90 * math.sin((x + 2 * y) / 151.0) + grain
            b = 128 + 110 * math.cos(math.hypot(x - w / 2, y - h / 3) / 60.0) + grain
            rows += bytes((max(0, min(255, int(r))), max(0, min(255, int(g))),
                           max(0, min(255, int(b)))))
    return bytes(rows)


def gray_scan_bytes(w, h):
    """A gray scan: light paper with a darker picture area and noise."""
    rows = bytearray()
    seed = 777
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            v = 225 + (seed >> 16) % 11 - 5
            if w // 6 < x < 5 * w // 6 and h // 5 < y < h // 2:
                v = int(120 + 80 * math.sin(x / 40.0) * math.sin(y / 55.0))
            rows.append(max(0, min(255, v)))
    return bytes(rows)


def text_scan_bytes(w, h):
    """A 1-bit scanned text page: lines of word-like black blocks on white (1 = black)."""
    row_bytes = (w + 7) // 8
    data = bytearray(row_bytes * h)
    seed = 4242
    line = 0
    for top in range(h // 12, h - h // 12, 60):
        line += 1
        x = w // 10
        while x < w - w // 10:
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            word = 40 + (seed >> 16) % 160
            for y in range(top, min(h, top + 30)):
                for px in range(x, min(w - w // 10, x + word)):
                    if (px + y + line) % 7:
                        data[y * row_bytes + px // 8] |= 0x80 >> (px % 8)
            x += word + 30
    return bytes(data)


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
        b"<< /Type /Pages /Kids [4 0 R 5 0 R 12 0 R] /Count 3 >>",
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

    # Page 3 (object 12): the scans. The photo is 1200 x 900 drawn 4 x 3 in (300 dpi), the
    # gray scan 900 x 1200 drawn 3 x 4 in (300 dpi), the text page 2400 x 1800 drawn
    # 4 x 3 in (600 dpi).
    content3 = (b"q 288 0 0 216 36 540 cm /Photo Do Q\n"
                b"q 216 0 0 288 360 468 cm /Gray Do Q\n"
                b"q 288 0 0 216 36 36 cm /Text Do Q\n")
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 13 0 R "
                   b"/Resources << /XObject << /Photo 14 0 R /Gray 15 0 R /Text 16 0 R >> >> >>")
    objects.append(b"<< /Length %d >>\nstream\n" % len(content3) + content3 + b"endstream")
    for w, h, space, bits, data in ((1200, 900, b"/DeviceRGB", 8, photo_bytes(1200, 900)),
                                    (900, 1200, b"/DeviceGray", 8, gray_scan_bytes(900, 1200)),
                                    (2400, 1800, b"/DeviceGray", 1, text_scan_bytes(2400, 1800))):
        packed = zlib.compress(data, 6)
        decode = b" /Decode [1 0]" if bits == 1 else b""
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                       b"/BitsPerComponent %d%s /Filter /FlateDecode /Length %d >>\nstream\n"
                       % (w, h, space, bits, decode, len(packed)) + packed + b"\nendstream")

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
