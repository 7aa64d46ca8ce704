#!/usr/bin/env python3
# Makes the client's own start-up images (and, through tools/makeguidata.py,
# the font, the GUI's images and the title pictures): the loading screens'
# frame and bar are flat colour areas, so that screenshots can be checked by
# region colours.
# Run from anywhere: sh tools/client.sh runs the client on what this writes.
import os
import subprocess
import sys

import pngfile

# The repository, or the directory given as the first argument.
ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def writepng(path, width, height, pixel):
    """Writes an 8-bit RGBA PNG under the root."""
    pngfile.writepng(os.path.join(ROOT, path), width, height, pixel)

def flat(colour):
    return lambda x, y: colour


# The colours tests look for.
FRAME = (0, 255, 0, 255)
LEFTCAP = (255, 255, 0, 255)
MIDDLE = (255, 0, 255, 255)
RIGHTCAP = (0, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def loadingbar(x, y):
    # u 0..0.21875 left cap, ..0.71875 middle, ..0.9375 right cap (of 128)
    if x < 28:
        return LEFTCAP
    if x < 92:
        return MIDDLE
    if x < 120:
        return RIGHTCAP
    return CLEAR


def mapshotframe(x, y):
    return (255, 255, 255, 255) if x < 2 or y < 2 or x >= 62 or y >= 62 else CLEAR


def main():
    writepng("packages/textures/notexture.png", 64, 64, flat((128, 128, 128, 255)))
    writepng("data/mapshot_frame.png", 64, 64, mapshotframe)
    writepng("data/loading_frame.png", 64, 16, flat(FRAME))
    writepng("data/loading_bar.png", 128, 32, loadingbar)
    # the font, the GUI's images, the logo and the background
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "makeguidata.py"), ROOT], check=True)
    # the HUD's crosshairs, cursor and damage flash
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "makehuddata.py"), ROOT], check=True)

main()
