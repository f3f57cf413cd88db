#!/usr/bin/env python3
"""The user's guide shows commands, options, paths and file names that a reader copies into a
shell: they must come out of the PDF as the ASCII the shell needs (a hyphen-minus, not a minus
sign; a tilde, not a tilde accent; straight quotes), and on one line.

    check-guide-commands.py GUIDE_PDF

What it checks:
  1. Each command of the table below is in the guide's text (pdftotext, blanks squeezed) as
     it is written there, and nowhere in a look-alike form (U+2212 for "-", U+02DC for "~",
     curly quotes for ' and ", U+02C6 for "^", a line broken inside it).
  2. No minus sign, tilde accent or circumflex accent anywhere in the guide: its prose needs
     none of them.
  3. Every character set in Courier, the guide's font for what is typed (mutool's structured
     text), is ASCII, so a command added later without the table is held to it too.
Missing tools (or a guide not built, for want of groff) skip the test (exit 77), or fail it
under KOMPAX_STRICT_TESTS=1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# What the guide shows to be typed, as the shell needs it.
COMMANDS = [
    "pdfkompax file.pdf folder",
    "./-name.pdf",
    "pdfkompax -- -name.pdf",
    "pdfkompax --help",
    "pdfkompax --version",
    "-email.pdf",
    "-print.pdf",
    "-phone.pdf",
    "-web.pdf",
    "-email-1.pdf",
    "$XDG_CONFIG_HOME/PDF Kompax/PDF Kompax.conf",
    "~/.config/PDF Kompax/",
    "$XDG_DATA_HOME/PDF Kompax/Settings",
    "~/.local/share/PDF Kompax/Settings",
    "~/.local/share/PDF Kompax/Crashes",
    "OrvaneFM_",
    "$TMPDIR",
    "/tmp",
    "kill -9",
    "base_url",
]

# What a typesetter makes of each character the shell reads: the ASCII one and its look-alikes.
LOOK_ALIKES = {
    "-": "-\u2010\u2011\u2012\u2013\u2212",
    "~": "~\u02dc\u223c",
    "'": "'\u2018\u2019\u00b4",
    "`": "`\u2018",
    '"': '"\u201c\u201d',
    "^": "^\u02c6",
}
NEVER_IN_GUIDE = {"\u2212": "MINUS SIGN", "\u02dc": "SMALL TILDE", "\u02c6": "MODIFIER CIRCUMFLEX"}


def skip_or_fail(reason):
    if os.environ.get("KOMPAX_STRICT_TESTS") == "1":
        print(f"guide-commands: FAIL: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"guide-commands: skipped: {reason}")
    sys.exit(77)


def look_alike_pattern(command):
    """A pattern that finds the command in any typeset form: a look-alike for each character
    the shell reads, and a line break (a blank after squeezing) beside any character."""
    parts = []
    for index, char in enumerate(command):
        if char == " ":
            parts.append(" ")
            continue
        if index > 0 and command[index - 1] != " ":
            parts.append(" ?")
        parts.append("[" + re.escape(LOOK_ALIKES.get(char, char)) + "]")
    return re.compile("".join(parts))


def courier_text(pdf, scratch):
    """The characters the guide sets in Courier, one run of them per line of the page."""
    stext = os.path.join(scratch, "guide.stext")
    subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", stext, pdf], check=True,
                   stderr=subprocess.DEVNULL)
    runs = []
    for font in ElementTree.parse(stext).iter("font"):
        if font.get("name", "").startswith("Courier"):
            runs.append("".join(char.get("c", "") for char in font.iter("char")))
    return runs


def main():
    if len(sys.argv) != 2:
        print("usage: check-guide-commands.py GUIDE_PDF", file=sys.stderr)
        return 2
    pdf = sys.argv[1]
    for tool in ("pdftotext", "mutool"):
        if shutil.which(tool) is None:
            skip_or_fail(f"{tool} is missing")
    if not os.path.isfile(pdf):
        skip_or_fail(f"the guide {pdf} was not built (groff with the ms macros and ps2pdf)")

    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], check=True,
                          capture_output=True).stdout.decode("utf-8")
    flat = " ".join(text.split())
    faults = []
    for command in COMMANDS:
        if command not in flat:
            faults.append(f"[{command}] is not in the guide as typed")
        for found in look_alike_pattern(command).findall(flat):
            if found != command:
                faults.append(f"[{command}] is shown as [{found}] "
                              f"({', '.join(f'U+{ord(c):04X}' for c in found if ord(c) > 127) or 'broken'})")
    for char, name in NEVER_IN_GUIDE.items():
        count = text.count(char)
        if count:
            faults.append(f"U+{ord(char):04X} {name} is in the guide {count} times")
    with tempfile.TemporaryDirectory() as scratch:
        for run in courier_text(pdf, scratch):
            if not run.isascii():
                faults.append(f"the Courier text [{run}] is not ASCII")
    for fault in faults:
        print(f"guide-commands: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"guide-commands: {len(COMMANDS)} commands shown as typed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
