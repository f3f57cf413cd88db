#!/usr/bin/env python3
"""Writes small image-bearing inputs for fuzz_engine into regressions/fuzz_engine/.

Each file is one option byte (see EngineFuzz.cpp) followed by a one-page PDF whose
images are drawn small, so that they are downsampled and re-encoded: a colour
Flate image with a soft mask and a /Decode, a gray JPEG (made by cjpeg), a 1-bit
stencil mask, a colour image with a 1-bit /Mask, a 4-bit indexed image and a
16-bit gray image.
"""
import os
import subprocess
import sys
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions", "fuzz_engine")


def pdf(images):
    """images: list of (dict text, stream bytes). Returns the file bytes."""
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"]
    first = 5
    names = " ".join("/Im%d %d 0 R" % (i, first + i) for i in range(len(images)))
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources << /XObject << %s >> >> >>" % names)
    # The first image is drawn large enough (under 72 dpi) to be re-encoded at full size.
    content = "q 90 0 0 90 100 100 cm /Im0 Do Q\n" + "".join(
        "q 30 0 0 30 %d %d cm /Im%d Do Q\n" % (10 + 35 * (i % 5), 10 + 35 * (i // 5), i)
        for i in range(1, len(images)))
    objs.append(("<< /Length %d >>\nstream\n" % len(content)).encode() + content.encode() + b"\nendstream")
    for d, data in images:
        objs.append(("<< /Type /XObject /Subtype /Image %s /Length %d >>\nstream\n" % (d, len(data))).encode()
                    + data + b"\nendstream")
    out = bytearray(b"%PDF-1.5\n")
    offsets = []
    for n, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + (o if isinstance(o, bytes) else o.encode()) + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
    return bytes(out)


def main():
    w, h = 64, 64
    rgb = bytes(((x * 5) & 255, (y * 7) & 255, ((x + y) * 3) & 255) [c] for y in range(h) for x in range(w) for c in range(3))
    gray = bytes(((x * x + y * 3) & 255) for y in range(h) for x in range(w))
    bits = bytes(((x * 7 + y) & 255) ^ 0x5A for y in range(h) for x in range(w // 8))
    pgm = b"P5 %d %d 255\n" % (w, h) + gray
    jpeg = subprocess.run(["cjpeg", "-quality", "50"], input=pgm, stdout=subprocess.PIPE, check=True).stdout
    nib = bytes(((x & 15) << 4) | ((y + x) & 15) for y in range(h) for x in range(w // 2))
    g16 = b"".join(((x * 600 + y) & 0xFFFF).to_bytes(2, "big") for y in range(h) for x in range(w))
    fl = zlib.compress
    # Objects 5.. in order; the soft mask and the 1-bit mask are objects 5+6 and 5+7.
    images = [
        ("/Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
         "/Decode [1 0 0 1 0 1] /SMask 11 0 R /Interpolate true" % (w, h), fl(rgb)),
        ("/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode" % (w, h), jpeg),
        ("/Width %d /Height %d /ImageMask true /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode" % (w, h),
         fl(bits)),
        ("/Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Mask 12 0 R"
         % (w, h), fl(rgb[::-1])),
        ("/Width %d /Height %d /ColorSpace [/Indexed /DeviceRGB 15 <%s>] /BitsPerComponent 4 "
         "/Filter /FlateDecode" % (w, h, "".join("%02x%02x%02x" % (i * 16, 255 - i * 16, i * 8) for i in range(16))),
         fl(nib)),
        ("/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 16 /Filter /FlateDecode" % (w, h), fl(g16)),
        ("/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode" % (w // 2, h // 2),
         fl(gray[: (w // 2) * (h // 2)])),
        ("/Width %d /Height %d /ImageMask true /BitsPerComponent 1 /Filter /FlateDecode" % (w, h), fl(bits[::-1])),
    ]
    body = pdf(images)
    # Option bytes: Flate / DCT+CCITT G4 / LZW+RunLength / JPX+CCITT G3, at the low target
    # resolutions, JPX at 72 dpi; the last one also writes a cross-reference stream and encrypts.
    for mode in (0x08, 0x0C, 0x28, 0x2C, 0x24, 0x4D):
        with open(os.path.join(HERE, "seed-images-%02x" % mode), "wb") as f:
            f.write(bytes([mode]) + body)


if __name__ == "__main__":
    sys.exit(main())
