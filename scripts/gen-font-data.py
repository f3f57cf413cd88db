#!/usr/bin/env python3
"""Writes pdf/core/StandardFontData.cpp: glyph widths of the 14 standard PDF
fonts, the base encodings of simple fonts, and the CFF standard strings and
predefined charsets.

Sources (all public data shipped by Debian packages):
- Widths: the AFM metric files of the URW base 35 fonts (package
  fonts-urw-base35, /usr/share/fonts/type1/urw-base35), which are metric
  compatible with the 14 standard fonts: NimbusMonoPS for Courier, NimbusSans
  for Helvetica, NimbusRoman for Times, StandardSymbolsPS for Symbol and
  D050000L for ZapfDingbats. For the Latin fonts only the glyphs of the Latin
  character sets (Latin-1, Latin Extended-A, the comma-accent letters, the
  punctuation and symbols of the base encodings, Euro and the fi/fl ligatures)
  are kept. Helvetica-Bold also gets "dbldaggerumlaut" with width 556.
- StandardEncoding and MacRomanEncoding: fontTools.encodings (package
  python3-fonttools); MacRoman there already names every code from 0x80 to
  0xFF; 0xCA is set to "space" as in the PDF table.
- WinAnsiEncoding: Python's cp1252 codec with the Adobe Glyph List names of
  fontTools.agl; undefined codes above 0x20 are "bullet", 0xA0 is "space" and
  0xAD is "hyphen".
- Symbol and ZapfDingbats built-in encodings: the character codes of the AFM
  files above (codes 0x20-0x7E, 0xA1-0xEF, 0xF1-0xFE).
- CFF standard strings and the ISOAdobe, Expert and ExpertSubset charsets:
  fontTools.cffLib (the Compact Font Format's own standard tables).
- The CFF Expert encoding: scripts/data/cff-expert-encoding.txt (its header
  says where it comes from); checked here against the Expert charset and the
  letter layout of the table.
- MacExpertEncoding: ReportLab's table (package python3-reportlab, module
  reportlab.pdfbase._fontdata_enc_macexpert); checked here: 165 named codes,
  exactly the names of the CFF Expert charset, and the codes of the PDF
  Reference's table for a sample of them.

The output is committed; the build does not run this script. To run it,
python3-fonttools, python3-reportlab and fonts-urw-base35 must be installed.

Usage: scripts/gen-font-data.py [output.cpp]
Run with Debian's python (/usr/bin/python3) so that fontTools and ReportLab are
found.
"""
import codecs
import os
import sys

from fontTools import agl, cffLib
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding
from reportlab.pdfbase._fontdata_enc_macexpert import MacExpertEncoding

AFM_DIR = "/usr/share/fonts/type1/urw-base35"

# name, AFM file, default encoding, ascent, descent, box
FONTS = [
    ("Courier", "NimbusMonoPS-Regular", "Standard", 629, -157, (-23, -250, 715, 805)),
    ("Courier-Bold", "NimbusMonoPS-Bold", "Standard", 629, -157, (-113, -250, 749, 801)),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic", "Standard", 629, -157, (-57, -250, 869, 801)),
    ("Courier-Oblique", "NimbusMonoPS-Italic", "Standard", 629, -157, (-27, -250, 849, 805)),
    ("Helvetica", "NimbusSans-Regular", "Standard", 718, -207, (-166, -225, 1000, 931)),
    ("Helvetica-Bold", "NimbusSans-Bold", "Standard", 718, -207, (-170, -228, 1003, 962)),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic", "Standard", 718, -207, (-174, -228, 1114, 962)),
    ("Helvetica-Oblique", "NimbusSans-Italic", "Standard", 718, -207, (-170, -225, 1116, 931)),
    ("Symbol", "StandardSymbolsPS", "Symbol", 1010, -293, (-180, -293, 1090, 1010)),
    ("Times-Bold", "NimbusRoman-Bold", "Standard", 683, -217, (-168, -218, 1000, 935)),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic", "Standard", 683, -217, (-200, -218, 996, 921)),
    ("Times-Italic", "NimbusRoman-Italic", "Standard", 683, -217, (-169, -217, 1010, 883)),
    ("Times-Roman", "NimbusRoman-Regular", "Standard", 683, -217, (-168, -218, 1000, 898)),
    ("ZapfDingbats", "D050000L", "ZapfDingbats", 820, -143, (-1, -143, 981, 820)),
]


def read_afm(name):
    glyphs = []
    with open(os.path.join(AFM_DIR, name + ".afm"), encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if len(words) >= 2:
                    fields[words[0]] = words[1]
            glyphs.append((int(fields["C"]), fields["N"], int(round(float(fields["WX"])))))
    return glyphs


def win_ansi():
    enc = [None] * 256
    for code in range(0x20, 0x100):
        try:
            ch = bytes([code]).decode("cp1252")
            name = agl.UV2AGL.get(ord(ch))
        except UnicodeDecodeError:
            name = None
        if code == 0xA0:
            name = "space"
        elif code == 0xAD:
            name = "hyphen"
        elif code == 0x7F or name is None:
            name = "bullet"
        enc[code] = name
    return enc


def mac_roman():
    enc = [None] * 256
    for code in range(0x20, 0x100):
        if code == 0x7F:
            continue
        enc[code] = MacRoman[code]
    enc[0xCA] = "space"
    return enc


def standard():
    return [None if n == ".notdef" else n for n in StandardEncoding]


def builtin(glyphs):
    enc = [None] * 256
    for code, name, _ in glyphs:
        if 0x20 <= code <= 0x7E or 0xA1 <= code <= 0xEF or 0xF1 <= code <= 0xFE:
            enc[code] = name
    return enc


def latin_names():
    names = set()
    for enc in (standard(), win_ansi(), mac_roman()):
        names.update(n for n in enc if n)
    for uv, name in agl.UV2AGL.items():
        if 0x20 <= uv <= 0x24F:
            names.add(name)
    names.update(["Euro", "fi", "fl", "Gcommaaccent", "gcommaaccent", "Kcommaaccent",
                  "kcommaaccent", "Lcommaaccent", "lcommaaccent", "Ncommaaccent",
                  "ncommaaccent", "Rcommaaccent", "rcommaaccent", "Scommaaccent",
                  "scommaaccent", "Tcommaaccent", "tcommaaccent", "commaaccent",
                  "Idotaccent", "lozenge", "notequal", "lessequal", "greaterequal",
                  "partialdiff", "summation", "radical", "Delta", "dotlessi"])
    return names


def cff_expert_encoding(expert_charset):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data",
                        "cff-expert-encoding.txt")
    enc = [None] * 256
    with open(path, encoding="ascii") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            code, name = line.split()
            code = int(code)
            assert 0 <= code <= 255 and enc[code] is None, line
            enc[code] = name
    # Every name belongs to the Expert charset, which it covers but .notdef.
    assert set(n for n in enc if n) == set(expert_charset) - {".notdef"}
    # The letter layout: superiors at capitals, small capitals at lowercase
    # letters, accented small capitals at the Latin-1 codes of their letters.
    for letter in "abdeilmnorst":
        assert enc[ord(letter.upper())] == letter + "superior", letter
    for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        assert enc[ord(letter.lower())] == letter + "small", letter
    for code in range(0xE0, 0x100):
        if code == 0xF7:
            continue  # divide in Latin-1; OEsmall here
        uv_name = agl.UV2AGL[code]
        expected = uv_name[0].upper() + uv_name[1:] + "small"
        if code == 0xE6:
            expected = "AEsmall"
        assert enc[code] == expected, (code, enc[code], expected)
    return enc


def mac_expert(expert_charset):
    enc = list(MacExpertEncoding)
    assert len(enc) == 256, len(enc)
    names = [n for n in enc if n]
    assert len(names) == 165 and len(set(names)) == 165, len(names)
    # The same glyph set as the CFF Expert charset, less .notdef.
    assert set(names) == set(expert_charset) - {".notdef"}
    # A sample of the PDF Reference's table (octal codes there).
    for code, name in ((0o40, "space"), (0o41, "exclamsmall"), (0o54, "comma"),
                       (0o60, "zerooldstyle"), (0o126, "ff"), (0o141, "Asmall"),
                       (0o172, "Zsmall"), (0o207, "Aacutesmall"), (0o276, "AEsmall"),
                       (0o372, "Dotaccentsmall"), (0o373, "Ringsmall")):
        assert enc[code] == name, (oct(code), enc[code], name)
    assert all(enc[c] is None for c in range(0x20))
    return enc


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_encoding(lines, cname, enc):
    lines.append("const char* const %s[256] = {" % cname)
    for row in range(0, 256, 8):
        cells = [c_string(n) if n else "nullptr" for n in enc[row:row + 8]]
        lines.append("    " + ", ".join(cells) + ",")
    lines.append("};")
    lines.append("")


def emit_names(lines, cname, names):
    lines.append("const char* const %s[%d] = {" % (cname, len(names)))
    for i in range(0, len(names), 6):
        lines.append("    " + ", ".join(c_string(n) for n in names[i:i + 6]) + ",")
    lines.append("};")
    lines.append("")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "pdf", "core", "StandardFontData.cpp")
    latin = latin_names()
    lines = [
        "// Generated by scripts/gen-font-data.py: do not edit.",
        "//",
        "// Widths from the AFM files of Debian's fonts-urw-base35 (metric compatible",
        "// with the 14 standard fonts); encodings from python3-fonttools, Python's",
        "// cp1252 codec, the AFM character codes and python3-reportlab (MacExpert);",
        "// CFF strings and charsets from fontTools.cffLib; the CFF Expert encoding",
        "// from scripts/data. See the script for the details.",
        "",
        '#include "pdf/core/StandardFontData.h"',
        "",
        "// The tables stay as written here: one entry, or one row of names, to a line.",
        "// clang-format off",
        "",
    ]
    fonts = []
    symbol_enc = zapf_enc = None
    # Fonts with the same widths share one table (Courier's four faces have one fixed pitch):
    # the table is named after the first of them.
    tables = {}
    sharers = {}
    for name, afm, encname, ascent, descent, box in FONTS:
        glyphs = read_afm(afm)
        if name == "Symbol":
            symbol_enc = builtin(glyphs)
        if name == "ZapfDingbats":
            zapf_enc = builtin(glyphs)
        seen = {}
        for code, gname, width in glyphs:
            if encname == "Standard" and gname not in latin:
                continue
            seen.setdefault(gname, width)
        if name == "Helvetica-Bold":
            seen["dbldaggerumlaut"] = 556
        widths = tuple(sorted(seen.items()))
        if widths not in tables:
            tables[widths] = "k" + name.replace("-", "") + "Widths"
            sharers[tables[widths]] = []
        cname = tables[widths]
        sharers[cname].append(name)
        fonts.append((name, encname, ascent, descent, box, cname, len(seen)))
    for widths, cname in tables.items():
        if len(sharers[cname]) > 1:
            lines.append("// The widths of %s." % ", ".join(sharers[cname]))
        lines.append("static const StandardGlyphWidth %s[] = {" % cname)
        for gname, width in widths:
            lines.append("    {%s, %d}," % (c_string(gname), width))
        lines.append("};")
        lines.append("")
    emit_encoding(lines, "kStandardEncoding", standard())
    emit_encoding(lines, "kWinAnsiEncoding", win_ansi())
    emit_encoding(lines, "kMacRomanEncoding", mac_roman())
    emit_encoding(lines, "kMacExpertEncoding", mac_expert(cffLib.cffIExpertStrings))
    emit_encoding(lines, "kSymbolEncoding", symbol_enc)
    emit_encoding(lines, "kZapfDingbatsEncoding", zapf_enc)
    emit_encoding(lines, "kCffExpertEncoding", cff_expert_encoding(cffLib.cffIExpertStrings))
    lines.append("const StandardFontMetrics kStandardFontMetrics[kStandardFontCount] = {")
    for name, encname, ascent, descent, box, cname, count in fonts:
        lines.append("    {%s, k%sEncoding, %d, %d, {%d, %d, %d, %d}, %s, %d}," % (
            c_string(name), encname, ascent, descent, box[0], box[1], box[2], box[3],
            cname, count))
    lines.append("};")
    lines.append("")
    strings = list(cffLib.cffStandardStrings)
    emit_names(lines, "kCffStandardStrings", strings)
    sid = {s: i for i, s in enumerate(strings)}
    for cname, charset in (("kCffISOAdobeCharset", cffLib.cffISOAdobeStrings),
                           ("kCffExpertCharset", cffLib.cffIExpertStrings),
                           ("kCffExpertSubsetCharset", cffLib.cffExpertSubsetStrings)):
        lines.append("const unsigned short %s[%d] = {" % (cname, len(charset)))
        vals = [str(sid[s]) for s in charset]
        for i in range(0, len(vals), 16):
            lines.append("    " + ", ".join(vals[i:i + 16]) + ",")
        lines.append("};")
        lines.append("")
    with open(target, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    print("wrote %s: %s; %d CFF strings; charsets %d %d %d" % (
        target, ", ".join("%s %d" % (f[0], f[6]) for f in fonts), len(strings),
        len(cffLib.cffISOAdobeStrings), len(cffLib.cffIExpertStrings),
        len(cffLib.cffExpertSubsetStrings)))


if __name__ == "__main__":
    main()
