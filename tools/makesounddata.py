#!/usr/bin/env python3
# Makes the game's sound samples (packages/sounds/*.wav) and data/sounds.cfg,
# which registers them in the order of the game's sound numbers. Every sample
# is synthesised here from tones, noise and envelopes (seeded, so each run
# writes the same bytes): 22050 Hz, 8-bit mono, short, so the set stays small.
# Run from anywhere: python3 tools/makesounddata.py [root]
import math
import os
import random
import struct
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RATE = 22050


# ---- building blocks: each returns a list of floats in -1..1 ------------------------------

def seconds(n):
    return int(RATE * n)


def tone(freq, length, shape="sine", sweep=None):
    """A tone of length seconds; sweep, when given, is the end frequency."""
    out = []
    phase = 0.0
    n = seconds(length)
    for i in range(n):
        f = freq if sweep is None else freq + (sweep - freq) * i / max(1, n - 1)
        phase += f / RATE
        p = phase % 1.0
        if shape == "square":
            v = 1.0 if p < 0.5 else -1.0
        elif shape == "saw":
            v = 2.0 * p - 1.0
        elif shape == "triangle":
            v = 4.0 * abs(p - 0.5) - 1.0
        else:
            v = math.sin(2 * math.pi * p)
        out.append(v)
    return out


def noise(length, seed, smooth=0.0):
    """White noise; smooth (0..1) low-passes it, toward a rumble."""
    r = random.Random(seed)
    out = []
    last = 0.0
    for _ in range(seconds(length)):
        v = r.uniform(-1.0, 1.0)
        last = last * smooth + v * (1.0 - smooth)
        out.append(last)
    if smooth > 0:
        peak = max(1e-6, max(abs(v) for v in out))
        out = [v / peak for v in out]
    return out


def envelope(samples, attack=0.005, decay=None, hold=0.0):
    """A quick attack, then an exponential decay with the given time constant."""
    n = len(samples)
    a = max(1, seconds(attack))
    h = seconds(hold)
    out = []
    for i, v in enumerate(samples):
        if i < a:
            g = i / a
        elif decay is None or i < a + h:
            g = 1.0
        else:
            g = math.exp(-(i - a - h) / (RATE * decay))
        # a short fade at the very end, so nothing clicks
        tail = min(1.0, (n - i) / (RATE * 0.004))
        out.append(v * g * tail)
    return out


def mix(*parts):
    n = max(len(p) for p, _ in parts)
    out = [0.0] * n
    for p, gain in parts:
        for i, v in enumerate(p):
            out[i] += v * gain
    return out


def then(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def silence(length):
    return [0.0] * seconds(length)


def note(freq, length, shape="sine", decay=0.08):
    return envelope(tone(freq, length, shape), decay=decay)


# ---- the sounds, by game sound number ----------------------------------------------------

def jump():
    return envelope(tone(220, 0.18, "triangle", 440), decay=0.08)


def land():
    return envelope(mix((noise(0.12, 1, 0.9), 1.0), (tone(90, 0.12), 0.6)), decay=0.03)


def gunshot(seed, length, body, decay, smooth=0.5):
    return envelope(mix((noise(length, seed, smooth), 1.0), (tone(body, length, "sine", body * 0.5), 0.5)), decay=decay)


def rifle():
    return then(gunshot(2, 0.08, 900, 0.015, 0.2), envelope(noise(0.4, 3, 0.95), decay=0.12))


def punch():
    return envelope(mix((noise(0.1, 4, 0.8), 0.7), (tone(140, 0.1, "sine", 60), 0.8)), decay=0.03)


def shotgun():
    return envelope(mix((noise(0.5, 5, 0.7), 1.0), (tone(120, 0.5, "sine", 50), 0.7)), decay=0.12)


def chaingun():
    return gunshot(6, 0.12, 500, 0.025, 0.4)


def rocketfire():
    return envelope(mix((noise(0.5, 7, 0.85), 0.8), (tone(300, 0.5, "saw", 80), 0.4)), attack=0.02, decay=0.2)


def explosion(seed, length=1.0):
    return envelope(mix((noise(length, seed, 0.97), 1.0), (tone(60, length, "sine", 30), 0.6)), attack=0.005, decay=length / 3)


def weaponswitch():
    return then(note(700, 0.04, "square", 0.015), note(1000, 0.05, "square", 0.02))


def pickup(freqs, shape="triangle"):
    return then(*[note(f, 0.07, shape, 0.05) for f in freqs])


def itemspawn():
    return envelope(tone(300, 0.4, "sine", 1200), attack=0.05, decay=0.15)


def teleport():
    return envelope(mix((tone(200, 0.6, "sine", 1600), 0.6), (tone(203, 0.6, "triangle", 1610), 0.4)), attack=0.02, decay=0.3)


def noammo():
    return then(note(180, 0.05, "square", 0.02), silence(0.03), note(150, 0.05, "square", 0.02))


def puff():
    return envelope(tone(600, 0.4, "sine", 150), attack=0.01, decay=0.15)


def pain(base, seed):
    wobble = tone(base, 0.3, "saw", base * 0.7)
    grit = noise(0.3, seed, 0.6)
    return envelope(mix((wobble, 0.7), (grit, 0.25)), attack=0.01, decay=0.12)


def death(base, seed):
    return envelope(mix((tone(base, 0.8, "saw", base * 0.4), 0.7), (noise(0.8, seed, 0.8), 0.3)), attack=0.01, decay=0.35)


def grenadefire():
    return envelope(mix((tone(250, 0.2, "sine", 120), 0.8), (noise(0.2, 8, 0.7), 0.5)), decay=0.06)


def splash(seed, length):
    return envelope(noise(length, seed, 0.4), attack=0.01, decay=length / 3)


def growl(base, seed, length=0.5):
    return envelope(mix((tone(base, length, "saw", base * 1.2), 0.6), (noise(length, seed, 0.85), 0.4)), attack=0.03, decay=length / 2)


def rumble():
    return envelope(noise(1.0, 9, 0.985), attack=0.1, decay=0.5)


def magicball(freq, seed):
    return envelope(mix((tone(freq, 0.4, "sine", freq * 0.5), 0.6), (noise(0.4, seed, 0.9), 0.4)), decay=0.15)


def bite():
    return envelope(mix((noise(0.12, 10, 0.3), 0.8), (tone(400, 0.12, "square", 200), 0.3)), decay=0.03)


def jumppad():
    return envelope(tone(150, 0.35, "sine", 900), attack=0.01, decay=0.2)


def pistol():
    return gunshot(11, 0.15, 700, 0.03, 0.3)


def fanfare(freqs, length=0.12, shape="square"):
    return then(*[note(f, length, shape, length * 0.8) for f in freqs])


def fight():
    return mix((fanfare([220, 220, 330], 0.2, "saw"), 0.6), (explosion(12, 0.6), 0.3))


def chainsawloop(idle):
    base = 55 if idle else 90
    return mix((tone(base, 0.5, "saw"), 0.5), (tone(base * 2.02, 0.5, "square"), 0.2), (noise(0.5, 13, 0.7), 0.2))


def hit():
    return note(1500, 0.06, "sine", 0.02)


def chat():
    return then(note(1320, 0.05, "sine", 0.03), note(1760, 0.07, "sine", 0.04))


def menuclick():
    return mix((note(2400, 0.06, "square", 0.004), 0.5), (envelope(noise(0.06, 46, 0.2), decay=0.003), 0.5))


# ---- the mix ------------------------------------------------------------------------------
# Each sample peaks at its class's level (dBFS of the file). At the game's
# default volume (100) the mixer plays a sample at 50/128 of it, all of that
# on one side for a sound fully to the left or right, about half on each side
# for one straight ahead. So four of the loudest class at once beside the
# player, in the same mixer buffer (they start sample-aligned there) and
# beside the fist's idle loop, peak at about -1 dBFS, inside full scale. The
# classes keep a fight's balance: shots and explosions loudest, bodies and
# the world's noises below them, pickups and announcements (steady tones,
# loud for their peak) lower still.
LOUD = -5.0   # shots and explosions
BLOW = -9.0   # the fist's blows; its attack loop is steady, so it sits low
VOICE = -9.0  # pains, deaths, monsters, water, lava, teleports
CALL = -7.0   # the invasion's start
CUE = -14.0   # pickups, announcements, the interface
# The fist's idle loop plays whenever the fist is held: a steady hum kept
# far below the shots (about -40 dBFS RMS as its holder hears it), through
# its volume rather than its level, so its 8-bit samples keep their
# resolution.
IDLE = -8.0
IDLEVOLUME = 30

# name, volume (0 keeps the game's default of 100), level, samples
SOUNDS = [
    ("jump", 0, CUE, jump),                                          # 0
    ("land", 0, CUE, land),                                          # 1
    ("rifle", 0, LOUD, rifle),                                       # 2
    ("punch", 0, BLOW, punch),                                       # 3
    ("shotgun", 0, LOUD, shotgun),                                   # 4
    ("chaingun", 0, LOUD, chaingun),                                 # 5
    ("rocketfire", 0, LOUD, rocketfire),                             # 6
    ("explosion", 0, LOUD, lambda: explosion(14)),                   # 7 rocket and barrel
    ("weaponswitch", 0, CUE, weaponswitch),                          # 8
    ("pickupammo", 0, CUE, lambda: pickup([660, 880])),              # 9 ammunition, own skull taken
    ("pickuphealth", 0, CUE, lambda: pickup([520, 660, 780])),       # 10 health, enemy skull taken
    ("pickuparmour", 0, CUE, lambda: pickup([400, 600], "square")),  # 11
    ("pickupquad", 0, CUE, lambda: pickup([440, 550, 660, 880], "saw")),  # 12 also the quad's attack
    ("itemspawn", 0, CUE, itemspawn),                                # 13 item, skull and base ammunition
    ("teleport", 0, VOICE, teleport),                                # 14
    ("noammo", 0, CUE, noammo),                                      # 15
    ("quadover", 0, CUE, puff),                                      # 16
    ("pain1", 0, VOICE, lambda: pain(300, 15)),                      # 17..21 a body the player hit
    ("pain2", 0, VOICE, lambda: pain(340, 16)),
    ("pain3", 0, VOICE, lambda: pain(260, 17)),
    ("pain4", 0, VOICE, lambda: pain(380, 18)),
    ("pain5", 0, VOICE, lambda: pain(230, 19)),
    ("painself", 0, VOICE, lambda: pain(200, 20)),                   # 22 the player hit
    ("die1", 0, VOICE, lambda: death(260, 21)),                      # 23, 24
    ("die2", 0, VOICE, lambda: death(200, 22)),
    ("grenadefire", 0, LOUD, grenadefire),                           # 25 also the fireball
    ("grenadeexplosion", 0, LOUD, lambda: explosion(23, 0.8)),       # 26 also a monster missile's splash
    ("splashout", 0, VOICE, lambda: splash(24, 0.3)),                # 27 leaving water
    ("splashin", 0, VOICE, lambda: splash(25, 0.5)),                 # 28 into water
    ("monsteralert1", 0, VOICE, lambda: growl(110, 26)),             # 29, 30 a monster noticed the player
    ("monsteralert2", 0, VOICE, lambda: growl(140, 27)),
    ("rumble", 0, VOICE, rumble),                                    # 31 a triggered map model moves
    ("davapain", 0, VOICE, lambda: pain(420, 28)),                   # 32..46 monster pains and deaths
    ("rhinopain", 0, VOICE, lambda: growl(80, 29, 0.3)),
    ("rhinodie", 0, VOICE, lambda: death(70, 30)),
    ("ratpain", 0, VOICE, lambda: pain(600, 31)),
    ("ratdie", 0, VOICE, lambda: death(500, 32)),
    ("slithpain", 0, VOICE, lambda: growl(180, 33, 0.3)),
    ("slithdie", 0, VOICE, lambda: death(160, 34)),
    ("bauulpain", 0, VOICE, lambda: growl(60, 35, 0.4)),
    ("bauuldie", 0, VOICE, lambda: death(50, 36)),
    ("hellpigpain", 0, VOICE, lambda: pain(700, 37)),
    ("hellpigdie", 0, VOICE, lambda: death(650, 38)),
    ("knightpain", 0, VOICE, lambda: pain(240, 39)),
    ("knightdie", 0, VOICE, lambda: death(220, 40)),
    ("goblinpain", 0, VOICE, lambda: pain(520, 41)),
    ("goblindie", 0, VOICE, lambda: death(480, 42)),
    ("bite", 0, VOICE, bite),                                        # 47
    ("iceball", 0, VOICE, lambda: magicball(900, 43)),               # 48
    ("slimeball", 0, VOICE, lambda: magicball(300, 44)),             # 49
    ("jumppad", 0, CUE, jumppad),                                    # 50
    ("pistol", 0, LOUD, pistol),                                     # 51
    ("basecapture", 0, CUE, lambda: fanfare([523, 659, 784])),       # 52
    ("baselost", 0, CUE, lambda: fanfare([784, 659, 523])),          # 53
    ("fight", 0, CALL, fight),                                       # 54 the invasion begins
    ("healthboost", 0, CUE, lambda: pickup([520, 660, 780, 1040])),  # 55
    ("healthboostsoon", 0, CUE, lambda: fanfare([660, 660], 0.1, "triangle")),  # 56
    ("quadpickup", 0, CUE, lambda: fanfare([440, 554, 659, 880], 0.1, "saw")),  # 57
    ("quadsoon", 0, CUE, lambda: fanfare([880, 880], 0.1, "saw")),   # 58
    ("respawnpoint", 0, CUE, lambda: fanfare([600, 900], 0.08, "triangle")),  # 59
    ("flagpickup", 0, CUE, lambda: fanfare([392, 523])),             # 60
    ("flagdrop", 0, CUE, lambda: fanfare([523, 392])),               # 61 also a stolen skull
    ("flagreturn", 0, CUE, lambda: fanfare([440, 440, 660])),        # 62
    ("flagscore", 0, CUE, lambda: fanfare([523, 659, 784, 1046])),   # 63 own team scored
    ("flagreset", 0, CUE, lambda: fanfare([330, 330], 0.15, "triangle")),  # 64
    ("lava", 0, VOICE, lambda: envelope(noise(0.6, 45, 0.97), attack=0.05, decay=0.25)),  # 65 into lava
    ("chainsawattack", 0, BLOW, lambda: chainsawloop(False)),        # 66 loops
    ("chainsawidle", IDLEVOLUME, IDLE, lambda: chainsawloop(True)),  # 67 loops
    ("hit", 0, CUE, hit),                                            # 68
    ("enemyscore", 0, CUE, lambda: fanfare([659, 523, 392, 330])),   # 69 the enemy team scored
]

# Sounds the game itself never asks for by number, played by the scripts:
# registered after the game's, each number kept in the alias beside it.
SCRIPTSOUNDS = [
    ("chat", 0, CUE, chat, "chatsound"),                             # a chat line sent (data/defaults.cfg)
    ("menuclick", 0, CUE, menuclick, "menuclicksound"),              # a menu button pressed (data/menus.cfg)
]


def writewav(path, samples, level):
    peak = max(1e-6, max(abs(v) for v in samples))
    gain = 10 ** (level / 20) / peak
    data = bytes(max(0, min(255, int(128 + 127 * v * gain))) for v in samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    directory = os.path.join(ROOT, "packages", "sounds")
    os.makedirs(directory, exist_ok=True)
    lines = [
        "// The game's sounds, registered in the order of the game's sound numbers",
        "// (the comment after each line); tools/makesounddata.py makes the samples",
        "// and writes this file.",
    ]
    for number, (name, volume, level, make) in enumerate(SOUNDS):
        writewav(os.path.join(directory, name + ".wav"), make(), level)
        lines.append("registersound %s %d // %d" % (name, volume, number))
    for name, volume, level, make, alias in SCRIPTSOUNDS:
        writewav(os.path.join(directory, name + ".wav"), make(), level)
        lines.append("%s = (registersound %s %d)" % (alias, name, volume))
    os.makedirs(os.path.join(ROOT, "data"), exist_ok=True)
    with open(os.path.join(ROOT, "data", "sounds.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
