#!/usr/bin/env python3
# Makes the particle and decal images with ImageMagick: white glows with a
# round alpha falloff, dark marks, 2 x 2 atlases of distinct flat colours,
# so that screenshots can tell the cells apart, and the grey blob-shadow
# gradient. (The item icons, packages/hud/items.png, are the HUD's:
# tools/makehuddata.py paints them.)
# Run from anywhere; the repository (or the directory given first) gets
# packages/particles/.
import os
import subprocess
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 64

# The atlas colours, row by row; tests look for them.
QUARTERS = ["#ff2020", "#20ff20", "#2020ff", "#ffff20"]


def convert(out, *args):
    full = os.path.join(ROOT, out)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    # no time stamps, so the same run makes the same bytes
    # 8-bit RGBA for every PNG, whatever colours it holds
    target = "PNG32:" + full if out.endswith(".png") else full
    subprocess.run(["convert", *args, "+repage", "-define", "png:exclude-chunks=date,time", "+set", "date:create", "+set",
                    "date:modify", target], check=True)


def glow(out, colour="white", size=SIZE):
    # a flat colour whose alpha falls off from the centre
    convert(out, "-size", "%dx%d" % (size, size), "xc:" + colour, "(", "-size", "%dx%d" % (size, size),
            "radial-gradient:white-black", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite")


def flatjpg(out, colour):
    convert(out, "-size", "%dx%d" % (SIZE, SIZE), "radial-gradient:" + colour + "-black", "-quality", "95")


def atlas(out, colours, cells, cellsize):
    tiles = []
    for c in colours:
        tiles += ["-size", "%dx%d" % (cellsize, cellsize), "xc:" + c]
    rows = []
    for r in range(cells):
        rows += ["("] + tiles[r * cells * 3:(r + 1) * cells * 3] + ["+append", ")"]
    convert(out, *rows, "-append", "-alpha", "set")


def glowatlas(out, cells, cellsize):
    # the lens flares: 4 x 4 white cells whose alpha falls off from each
    # centre; the first six are the flare rings and discs, the other ten the
    # shines, whose falloff narrows so that cycling through them flickers
    rows = []
    for r in range(cells):
        row = ["("]
        for c in range(cells):
            k = r * cells + c
            inner = "white" if k < 6 else "gray%d" % (100 - 6 * (k - 6))
            row += ["(", "-size", "%dx%d" % (cellsize, cellsize), "xc:white", "(", "-size", "%dx%d" % (cellsize, cellsize),
                    "radial-gradient:%s-black" % inner, ")", "-alpha", "off", "-compose", "copy_opacity", "-composite", ")"]
        row += ["+append", ")"]
        rows += row
    convert(out, *rows, "-append")


def main():
    p = "packages/particles/"
    for name in ["base", "ball1", "ball2", "ball3", "spark", "smoke", "steam", "explosion", "plasma"]:
        glow(p + name + ".png")
    glowatlas(p + "lensflares.png", 4, SIZE // 4)
    # blood and snow and flames show one quarter each
    atlas(p + "blood.png", QUARTERS, 2, SIZE // 2)
    atlas(p + "snow.png", QUARTERS, 2, SIZE // 2)
    atlas(p + "flames.png", QUARTERS, 2, SIZE // 2)
    for name in ["flare", "lightning", "muzzleflash1", "muzzleflash2", "muzzleflash3"]:
        flatjpg(p + name + ".jpg", "white")
    # a scorch is a black disc fading out at its rim
    glow(p + "scorch.png", "black")
    # a bullet hole: mid grey (no change under the overbright blend), dark at the centre
    convert(p + "bullet.png", "-size", "%dx%d" % (SIZE, SIZE), "radial-gradient:black-#808080", "-alpha", "set")
    # a blob shadow: black, its alpha a radial grey gradient, opaque at the
    # centre and clear at the rim
    glow(p + "blob.png", "black")


main()
