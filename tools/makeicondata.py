#!/usr/bin/env python3
# Makes the game's GUI icons with ImageMagick: the server browser's server
# states, the spectator mark and the three icons of each player model (plain,
# blue team, red team). Flat colours, so screenshots can be checked by region.
# Run from anywhere; the first argument may name another root directory.
import os
import subprocess
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BACK = "rgb(40,50,80)"


def icon(name, draws):
    path = os.path.join(ROOT, "packages/icons/%s.jpg" % name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    command = ["convert", "-size", "64x64", "xc:" + BACK]
    for fill, shape in draws:
        command += ["-fill", fill, "-draw", shape]
    subprocess.run(command + ["-quality", "92", path], check=True)


def server(name, colour, mark):
    # a server box with a status mark below it
    draws = [("rgb(200,200,210)", "rectangle 12,10 52,40"), (colour, "rectangle 16,14 48,36")]
    icon(name, draws + mark)


def main():
    server("server", "rgb(60,200,90)", [])
    server("serverlock", "rgb(230,200,40)", [("rgb(230,200,40)", "rectangle 26,44 38,56")])
    server("serverpriv", "rgb(220,60,50)", [("rgb(220,60,50)", "rectangle 20,44 44,56")])
    server("serverfull", "rgb(240,130,30)", [("rgb(240,130,30)", "rectangle 14,44 50,56")])
    server("serverunk", "rgb(120,120,130)", [("rgb(200,200,210)", "circle 32,50 32,55")])
    icon("spectator", [("rgb(230,230,240)", "ellipse 32,32 24,12 0,360"), ("rgb(40,50,80)", "circle 32,32 32,40")])
    models = {
        "varodiv": "rgb(200,170,120)",
        "rizudi10d": "rgb(150,200,120)",
        "dava": "rgb(190,140,200)",
        "zore": "rgb(120,190,200)",
        "daziradazuzed": "rgb(210,200,110)",
    }
    for name, skin in models.items():
        for suffix, body in (("", "rgb(200,200,210)"), ("_blue", "rgb(60,90,230)"), ("_red", "rgb(220,60,50)")):
            icon(name + suffix, [(body, "rectangle 16,38 48,62"), (skin, "circle 32,22 32,36")])


main()
