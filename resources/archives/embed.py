#!/usr/bin/env python3
"""Writes a C++ source holding a file's bytes as an array.

usage: embed.py IN OUT.cpp SYMBOL   (defines Orvane::SYMBOL and Orvane::SYMBOLSize)"""
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    symbol = sys.argv[3]
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join(str(b) for b in data[i:i + 20]) + ",")
    text = ("// Made at build time by resources/archives/embed.py; do not edit.\n"
            "#include <cstddef>\n\nnamespace Orvane {\n\n"
            f"extern const unsigned char {symbol}[];\nextern const std::size_t {symbol}Size;\n"
            f"const unsigned char {symbol}[] = {{\n" + "\n".join(lines) + "\n};\n"
            f"const std::size_t {symbol}Size = {len(data)};\n\n}}  // namespace Orvane\n")
    with open(sys.argv[2] + ".part", "w") as f:
        f.write(text)
    import os
    os.replace(sys.argv[2] + ".part", sys.argv[2])


if __name__ == "__main__":
    main()
