#!/usr/bin/python3
# Makes the game's two music tracks (packages/music/menu.ogg for the menus,
# packages/music/game.ogg for the maps): synthesised here from tones, noise
# and envelopes, a whole number of bars long, with every note's tail that
# runs past the end folded back onto the start, so the loop joins without a
# gap or a click. 22050 Hz mono, encoded by oggenc with a fixed stream serial,
# so each run writes the same bytes.
# Run from anywhere: /usr/bin/python3 tools/makemusicdata.py [root]
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RATE = 22050


def midi(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


class track:
    """A loop of bars at a tempo; notes are added at beats and may ring past
    the end, where they wrap to the start."""

    def __init__(self, bpm, bars):
        self.beat = 60.0 / bpm
        self.length = int(round(bars * 4 * self.beat * RATE))
        self.out = np.zeros(self.length, dtype=np.float64)

    def add(self, at_beats, sound, gain):
        sound = faded(sound)
        start = int(round(at_beats * self.beat * RATE)) % self.length
        n = len(sound)
        pos = 0
        while pos < n:
            room = min(n - pos, self.length - start)
            self.out[start:start + room] += gain * sound[pos:pos + room]
            pos += room
            start = 0

    def samples(self, peak):
        top = np.max(np.abs(self.out))
        return self.out * (peak / top) if top > 0 else self.out


def faded(v):
    """The last 20 ms ramp down to silence, so no sound ends on a step."""
    n = min(len(v), int(0.02 * RATE))
    v = v.copy()
    v[len(v) - n:] *= np.linspace(1.0, 0.0, n)
    return v


def times(seconds):
    return np.arange(int(seconds * RATE)) / RATE


def envelope(t, attack, release, length):
    """Linear attack, hold, and an exponential release after length seconds."""
    e = np.minimum(1.0, t / max(attack, 1e-4))
    tail = t > length
    e[tail] *= np.exp(-(t[tail] - length) / release)
    return e


def pad(notes, seconds):
    """Soft chord: detuned sines and their octave, slow in and out."""
    t = times(seconds + 4.0)
    v = np.zeros_like(t)
    for n in notes:
        f = midi(n)
        for detune in (-0.15, 0.15):
            g = f * 2 ** (detune / 12)
            v += np.sin(2 * np.pi * g * t) + 0.3 * np.sin(2 * np.pi * 2 * g * t)
    return v / len(notes) * envelope(t, 0.8, 0.7, seconds)


def bell(note, seconds=1.6):
    """A struck tone with a faint inharmonic partial, decaying."""
    t = times(seconds)
    f = midi(note)
    return (np.sin(2 * np.pi * f * t) + 0.25 * np.sin(2 * np.pi * 2.76 * f * t)) * np.exp(-t * 3.0) * np.minimum(1.0, t / 0.004)


def sub(note, seconds):
    t = times(seconds + 1.2)
    return np.sin(2 * np.pi * midi(note) * t) * envelope(t, 0.05, 0.2, seconds)


def lowpass(v, cut):
    """One-pole low-pass at cut Hz."""
    a = np.exp(-2 * np.pi * cut / RATE)
    out = np.empty_like(v)
    last = 0.0
    for i, x in enumerate(v):
        last = (1 - a) * x + a * last
        out[i] = last
    return out


def bassnote(note, seconds):
    t = times(seconds + 0.05)
    f = midi(note)
    saw = 2.0 * ((f * t) % 1.0) - 1.0
    return lowpass(saw, 500) * envelope(t, 0.005, 0.03, seconds) * np.exp(-t * 2.0)


def kick():
    t = times(0.35)
    f = 45 + 75 * np.exp(-t * 30)
    phase = 2 * np.pi * np.cumsum(f) / RATE
    return np.sin(phase) * np.exp(-t * 9)


def snare(rng):
    t = times(0.22)
    noise = rng.uniform(-1, 1, len(t))
    return (0.7 * noise + 0.4 * np.sin(2 * np.pi * 185 * t)) * np.exp(-t * 18)


def hat(rng):
    t = times(0.06)
    noise = rng.uniform(-1, 1, len(t))
    # the difference of neighbours keeps the hiss and drops the body
    noise = np.diff(noise, prepend=0.0)
    return noise * np.exp(-t * 70)


def lead(note, seconds):
    t = times(seconds + 0.1)
    f = midi(note)
    square = np.sign(np.sin(2 * np.pi * f * t)) * 0.6 + np.sin(2 * np.pi * f * t) * 0.4
    return lowpass(square, 1800) * envelope(t, 0.01, 0.08, seconds)


def menu():
    """Slow and calm: four chords on pads, a bell arpeggio and a sub bass."""
    song = track(70, 20)
    # A minor, F, C, G (roots, then the chord's notes)
    chords = [(45, (57, 60, 64)), (41, (57, 60, 65)), (48, (55, 60, 64)), (43, (55, 59, 62))]
    for bar in range(20):
        root, notes = chords[bar % 4]
        song.add(bar * 4, pad(notes, 4 * song.beat), 0.5)
        song.add(bar * 4, sub(root, 4 * song.beat - 0.2), 0.35)
        # the arpeggio comes in after four bars and rests in the last four
        if 4 <= bar < 16:
            order = (0, 1, 2, 1, 0, 2, 1, 2)
            for k, i in enumerate(order):
                song.add(bar * 4 + k * 0.5, bell(notes[i] + 12), 0.18)
    return song.samples(0.7)


def game():
    """Driving: kick, snare and hats, an eighth-note bass and, in the second
    and fourth eight bars, a lead."""
    rng = np.random.default_rng(7)
    song = track(128, 32)
    # E minor, C, G, D
    roots = [40, 36, 43, 38]
    thirds = [(64, 67, 71), (64, 67, 72), (62, 67, 71), (62, 66, 69)]
    k, s = kick(), snare(rng)
    hats = [hat(rng) for _ in range(4)]
    for bar in range(32):
        b = bar * 4
        for beat in (0, 2, 2.5):
            song.add(b + beat, k, 0.9)
        for beat in (1, 3):
            song.add(b + beat, s, 0.45)
        for e in range(8):
            song.add(b + e * 0.5, hats[e % 4], 0.12 if e % 2 else 0.2)
        root = roots[(bar // 2) % 4]
        for e in range(8):
            song.add(b + e * 0.5, bassnote(root + (12 if e in (3, 7) else 0), 0.5 * song.beat * 0.9), 0.45)
        if (bar // 8) % 2 == 1:
            notes = thirds[(bar // 2) % 4]
            pattern = (0, 1, 2, 1, 2, 1, 0, 2)
            for e, i in enumerate(pattern):
                song.add(b + e * 0.5, lead(notes[i] + 12, 0.5 * song.beat * 0.8), 0.12)
    return song.samples(0.7)


def writeogg(name, samples):
    path = os.path.join(ROOT, "packages", "music", name + ".ogg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, name + ".wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        subprocess.run(["oggenc", "-Q", "-q", "2", "--serial", "20261231", "-t", name, "-o", path, wav], check=True)


def main():
    writeogg("menu", menu())
    writeogg("game", game())


if __name__ == "__main__":
    main()
