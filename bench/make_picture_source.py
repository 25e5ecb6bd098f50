#!/usr/bin/env python3
"""Writes WORK/src/big.yaml: an ordering question whose text holds MB pictures of 1 MiB of random
bytes (with a PNG signature; they do not compress, like real PNG and JPEG data), for the benchmark
scripts. With --choice-first a small choice question comes before it (what the player shows first);
with --one the text holds one picture of MB MiB instead.
    bench/make_picture_source.py WORK MB [--choice-first] [--one]"""
import os
import sys

work, mb = sys.argv[1], int(sys.argv[2])
choice_first = "--choice-first" in sys.argv[3:]
one = "--one" in sys.argv[3:]
os.makedirs(os.path.join(work, "src"))
lines = ["title: big", "test:", "  questions:"]
if choice_first:
    lines += ["    - type: choice", "      single_choice: true", "      text: Первый вопрос",
              "      options: [{text: да, right: true}, нет]"]
lines += ["    - type: ordering", "      items: [a, b]", "      text:"]
for i in range(1 if one else mb):
    name = "p%03d.png" % i
    with open(os.path.join(work, "src", name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        for k in range(mb if one else 1):
            f.write(os.urandom(1024 * 1024 - (8 if k == 0 else 0)))
    lines.append("        - picture: %s" % name)
with open(os.path.join(work, "src", "big.yaml"), "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
