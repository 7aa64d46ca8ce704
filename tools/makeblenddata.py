#!/usr/bin/env python3
# Makes the editor's blend brushes with ImageMagick: grey images, black where
# a brush paints fully and white where it leaves the blend map alone, in a
# few sizes of soft and hard circles and squares. Run from anywhere; the
# repository (or the directory given first) gets packages/blendbrush/.
import os
import subprocess
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def convert(out, *args):
    full = os.path.join(ROOT, "packages/blendbrush", out)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    # 8-bit grey without time stamps, so the same run makes the same bytes
    subprocess.run(["convert", *args, "-colorspace", "gray", "-depth", "8", "-define", "png:color-type=0", "-define", "png:bit-depth=8",
                    "-define", "png:exclude-chunks=date,time",
                    "+set", "date:create", "+set", "date:modify", "PNG:" + full], check=True)


def main():
    for size in (16, 32, 64):
        s = "%dx%d" % (size, size)
        # soft: black in the middle fading to white at the rim
        convert("circle_%d_soft.png" % size, "-size", s, "radial-gradient:black-white")
        # hard: a black disc on white
        r = size // 2
        convert("circle_%d_hard.png" % size, "-size", s, "xc:white", "-fill", "black", "-draw",
                "circle %d,%d %d,%d" % (r - 1, r - 1, r - 1, 0))
        convert("square_%d_hard.png" % size, "-size", s, "xc:black")
    # a square fading from black on the left to white on the right
    convert("gradient_64.png", "-size", "64x64", "gradient:black-white", "-rotate", "-90")


if __name__ == "__main__":
    main()
