#!/usr/bin/env python3
# Makes the client's own start-up images (and, through tools/makeguidata.py,
# the font, the GUI's images, the title pictures and the loading screens'
# frame and bar).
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


CLEAR = (0, 0, 0, 0)


def mapshotframe(x, y):
    return (255, 255, 255, 255) if x < 2 or y < 2 or x >= 62 or y >= 62 else CLEAR


def main():
    writepng("packages/textures/notexture.png", 64, 64, flat((128, 128, 128, 255)))
    writepng("data/mapshot_frame.png", 64, 64, mapshotframe)
    # the font, the GUI's images, the logo, the background and the progress bar
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "makeguidata.py"), ROOT], check=True)
    # the HUD's crosshairs, cursor, damage flash and item icons
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "makehuddata.py"), ROOT], check=True)

main()
