#!/usr/bin/env python3
"""Writes examples/songs/*.mid: four General MIDI songs shaped like real ones.

Each song is three to five minutes long and plays 8 to 14 channels, drums on
channel 10 among them: bass, chords with the sustain pedal, held pads,
arpeggios, a lead line with pitch bends and vibrato from the modulation
wheel, stabs and counter-lines. Sections (intro, verse, chorus, bridge,
outro) change programs on some channels; volume, expression, pan, reverb and
chorus controllers move along. Between 20 and 60 notes sound at once for
most of each song (the script prints the figures it measures, counting a
note as sounding from its note-on until its note-off or, with the pedal
down, until the pedal is lifted).

The songs are made from a seeded random generator, so every run writes the
same bytes. Format 1, a tempo track and one track per channel, 480 ticks
per quarter note. Usage: make_songs.py [FOLDER] (default: songs/ beside this
script).
"""

import os
import random
import struct
import sys

# The Standard MIDI File pieces (variable-length numbers, tracks, meta
# events) are the demo song's.
sys.dont_write_bytecode = True  # no cache folder left beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_demo import meta, track  # noqa: E402

TICKS = 480  # per quarter note
BAR = 4 * TICKS


class Part:
    """The events of one channel."""

    def __init__(self, channel):
        self.channel = channel
        self.events = []

    def note(self, start, length, key, velocity):
        key = max(0, min(127, key))
        velocity = max(1, min(127, velocity))
        self.events.append((start, bytes([0x90 | self.channel, key, velocity])))
        self.events.append((start + max(1, length), bytes([0x80 | self.channel, key, 64])))

    def control(self, tick, number, value):
        self.events.append((tick, bytes([0xB0 | self.channel, number, max(0, min(127, value))])))

    def program(self, tick, number):
        self.events.append((tick, bytes([0xC0 | self.channel, number])))

    def bend(self, tick, value):
        value = max(0, min(16383, value))
        self.events.append((tick, bytes([0xE0 | self.channel, value & 0x7F, value >> 7])))


# Chords as semitones above the key's root, by scale degree (major key).
DEGREES = {1: (0, 4, 7), 2: (2, 5, 9), 3: (4, 7, 11), 4: (5, 9, 12), 5: (7, 11, 14), 6: (9, 12, 16)}
PROGRESSIONS = [(1, 5, 6, 4), (6, 4, 1, 5), (1, 6, 2, 5), (4, 5, 3, 6), (1, 4, 5, 1)]
SCALE = (0, 2, 4, 5, 7, 9, 11)


class Song:
    """One song: its plan and its parts."""

    def __init__(self, name, seed, bpm, bars, root, programs, channels):
        self.name = name
        self.random = random.Random(seed)
        self.bpm = bpm
        self.bars = bars
        self.root = root
        self.programs = programs  # per role: (first program, program of the chorus)
        self.parts = {role: Part(channel) for role, channel in channels.items()}
        self.sections = self.plan()

    def plan(self):
        """(first bar, bars, kind) covering the song."""
        shape = ["intro", "verse", "chorus", "verse", "chorus", "bridge", "chorus", "chorus", "outro"]
        weights = {"intro": 4, "verse": 8, "chorus": 8, "bridge": 8, "outro": 4}
        total = sum(weights[s] for s in shape)
        sections, bar = [], 0
        for i, kind in enumerate(shape):
            length = max(2, round(weights[kind] * self.bars / total))
            if i == len(shape) - 1:
                length = self.bars - bar
            sections.append((bar, length, kind))
            bar += length
        return sections

    def chord(self, bar):
        """Root-relative semitones of the chord of a bar."""
        progression = PROGRESSIONS[(bar // 16) % len(PROGRESSIONS)]
        return DEGREES[progression[bar % 4]]

    def write(self, folder):
        rnd = self.random
        for first, length, kind in self.sections:
            loud = kind in ("chorus", "bridge")
            for bar in range(first, first + length):
                start = bar * BAR
                chord = self.chord(bar)
                self.section_controls(bar, first, kind)
                self.drums(start, kind, rnd)
                self.bass(start, chord, loud, rnd)
                self.keys(start, chord, loud, rnd)
                self.pad(start, chord, kind)
                if kind != "intro":
                    self.arpeggio(start, chord, rnd)
                if kind in ("chorus", "bridge", "verse"):
                    self.lead(start, chord, kind, rnd)
                if loud:
                    self.stabs(start, chord, rnd)
                self.extras(start, chord, kind, rnd)
        self.save(folder)

    def section_controls(self, bar, first, kind):
        start = bar * BAR
        if bar == first:
            chorus = kind in ("chorus", "bridge")
            for role, part in self.parts.items():
                programs = self.programs.get(role)
                if programs is not None:
                    part.program(start, programs[1] if chorus else programs[0])
                part.control(start, 7, 100 if chorus else 88)
                part.control(start, 91, 40 + 8 * (part.channel % 5))
                part.control(start, 93, 10 + 6 * (part.channel % 4))
                part.control(start, 10, 16 + (part.channel * 37) % 96)
        # Expression swells over every bar of the pads and strings.
        for role in ("pad", "strings"):
            part = self.parts.get(role)
            if part is not None:
                for step in range(8):
                    part.control(start + step * BAR // 8, 11, 70 + (step * 7 if step < 4 else (8 - step) * 7))

    def drums(self, start, kind, rnd):
        part = self.parts["drums"]
        busy = kind in ("chorus", "bridge")
        for eighth in range(8):
            t = start + eighth * TICKS // 2
            part.note(t, 60, 42 if eighth % 2 else 44 if busy else 42, 70 + rnd.randint(0, 20))
            if eighth in (0, 3) or (busy and eighth == 5):
                part.note(t, 120, 36, 100 + rnd.randint(0, 20))
            if eighth in (2, 6):
                part.note(t, 120, 38, 95 + rnd.randint(0, 25))
            if busy and eighth == 7 and rnd.random() < 0.5:
                part.note(t + TICKS // 4, 60, 38, 70)
        if busy and start % (4 * BAR) == 0:
            part.note(start, TICKS * 2, 49, 110)
        if kind == "intro":
            part.note(start, TICKS, 51, 80)

    def bass(self, start, chord, loud, rnd):
        part = self.parts["bass"]
        root = self.root - 24 + chord[0]
        pattern = (0, 0, 7, 0, 12, 0, 7, 5) if loud else (0, 0, 0, 7)
        step = BAR // len(pattern)
        for i, interval in enumerate(pattern):
            part.note(start + i * step, step - 20, root + interval, 90 + rnd.randint(0, 15))

    def keys(self, start, chord, loud, rnd):
        """Piano chords on beats, the sustain pedal down for the bar."""
        part = self.parts["keys"]
        part.control(start, 64, 0)
        part.control(start + 10, 64, 127)
        voicing = [self.root + c for c in chord] + [self.root + 12 + chord[0], self.root - 12 + chord[0]]
        hits = (0, 1, 2, 3) if loud else (0, 2)
        for beat in hits:
            for key in voicing:
                part.note(start + beat * TICKS, TICKS - 40, key, 70 + rnd.randint(0, 25))
        part.control(start + BAR - 20, 64, 0)

    def pad(self, start, chord, kind):
        """Held chords over the whole bar, doubled an octave up in strings."""
        for role, octave in (("pad", 0), ("strings", 12)):
            part = self.parts.get(role)
            if part is None:
                continue
            keys = [self.root + octave + c for c in chord] + [self.root + octave + 12 + chord[1]]
            for key in keys:
                part.note(start, BAR - 10, key, 60 if kind == "intro" else 75)

    def arpeggio(self, start, chord, rnd):
        part = self.parts.get("arp")
        if part is None:
            return
        keys = [self.root + 12 + c for c in chord] + [self.root + 24 + chord[0]]
        for i in range(16):
            # Sixteenths that ring for an eighth: two or three overlap.
            part.note(start + i * TICKS // 4, TICKS, keys[i % len(keys)], 60 + rnd.randint(0, 20))

    def lead(self, start, chord, kind, rnd):
        part = self.parts["lead"]
        t = start
        while t < start + BAR:
            length = rnd.choice((TICKS // 2, TICKS, TICKS, 3 * TICKS // 2))
            degree = rnd.choice(range(len(SCALE)))
            key = self.root + 12 + SCALE[degree] + (12 if kind == "chorus" and rnd.random() < 0.3 else 0)
            part.note(t, length - 30, key, 85 + rnd.randint(0, 25))
            if length >= TICKS and rnd.random() < 0.4:
                # A bend up into the note and back, vibrato from the wheel.
                for k in range(6):
                    part.bend(t + k * 20, 8192 - 1200 + 200 * k)
                part.bend(t + 140, 8192)
                part.control(t + length // 3, 1, 60)
                part.control(t + length - 40, 1, 0)
            t += length

    def stabs(self, start, chord, rnd):
        part = self.parts.get("brass")
        if part is None:
            return
        for beat in (1, 3):
            if rnd.random() < 0.8:
                for c in chord:
                    part.note(start + beat * TICKS + TICKS // 2, TICKS // 2, self.root + c, 95)

    def extras(self, start, chord, kind, rnd):
        """Counter-lines and colours of the larger songs."""
        guitar = self.parts.get("guitar")
        if guitar is not None and kind != "intro":
            for i, beat in enumerate((0, 1, 1.5, 2, 3, 3.5)):
                for c in chord[: 2 + i % 2]:
                    guitar.note(start + int(beat * TICKS), TICKS // 2, self.root - 12 + c + 12, 70)
        choir = self.parts.get("choir")
        if choir is not None and kind in ("chorus", "outro"):
            for c in chord:
                choir.note(start, BAR - 10, self.root + 12 + c, 70)
        bells = self.parts.get("bells")
        if bells is not None and kind in ("intro", "bridge", "outro"):
            for i in range(4):
                bells.note(start + i * TICKS, 2 * TICKS, self.root + 24 + chord[i % 3], 60)
        organ = self.parts.get("organ")
        if organ is not None and kind in ("verse", "bridge"):
            for c in chord:
                organ.note(start, BAR // 2 - 10, self.root + c, 65)
                organ.note(start + BAR // 2, BAR // 2 - 10, self.root + c + 12, 65)
        extra = self.parts.get("extra")
        if extra is not None and kind in ("chorus", "bridge"):
            extra.note(start, BAR - 10, self.root - 12 + chord[0], 60)
            extra.note(start + BAR // 2, BAR // 2 - 10, self.root + chord[2], 60)
        flute = self.parts.get("flute")
        if flute is not None and kind in ("verse", "outro"):
            for i in range(2):
                flute.note(start + i * BAR // 2, BAR // 2 - 40, self.root + 24 + SCALE[rnd.randint(0, 6)], 75)

    def save(self, folder):
        tempo = meta(0x51, (round(60_000_000 / self.bpm)).to_bytes(3, "big"))
        head = [(0, meta(0x03, self.name.encode())), (0, tempo), (0, meta(0x58, bytes([4, 2, 24, 8])))]
        tracks = [track(head)] + [track(part.events) for part in self.parts.values()]
        data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS) + b"".join(tracks)
        with open(os.path.join(folder, self.name + ".mid"), "wb") as f:
            f.write(data)

    def polyphony(self):
        """(largest, share of the song's sixteenths with 20 to 60) of sounding notes."""
        end = self.bars * BAR
        step = TICKS // 4
        counts = [0] * (end // step + 2)
        for part in self.parts.values():
            pedal_downs = []
            for tick, data in sorted(part.events, key=lambda e: e[0]):
                if data[0] & 0xF0 == 0xB0 and data[1] == 64:
                    pedal_downs.append((tick, data[2] >= 64))
            held = {}
            for tick, data in sorted(part.events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
                kind = data[0] & 0xF0
                if kind == 0x90:
                    held.setdefault(data[1], []).append(tick)
                elif kind == 0x80 and held.get(data[1]):
                    on = held[data[1]].pop(0)
                    off = tick
                    for when, down in pedal_downs:
                        if when <= off:
                            pedal = down
                        else:
                            break
                    else:
                        pedal = False
                    if pedal_downs and pedal:
                        later = [w for w, d in pedal_downs if w > off and not d]
                        off = later[0] if later else off
                    for s in range(on // step, min(len(counts), off // step)):
                        counts[s] += 1
        counts = counts[: end // step]
        inside = sum(1 for c in counts if 20 <= c <= 60)
        return max(counts), inside / len(counts)


SONGS = [
    # name, seed, bpm, bars, root, channels by role, programs by role (section, chorus)
    ("pop_ballad", 1, 76, 72, 60,
     {"drums": 9, "bass": 1, "keys": 0, "pad": 2, "strings": 3, "arp": 4, "lead": 5, "brass": 6},
     {"bass": (33, 33), "keys": (0, 0), "pad": (89, 88), "strings": (48, 49), "arp": (46, 11),
      "lead": (73, 65), "brass": (61, 61)}),
    ("rock_drive", 2, 128, 120, 64,
     {"drums": 9, "bass": 1, "keys": 0, "pad": 2, "strings": 3, "arp": 4, "lead": 5, "brass": 6,
      "guitar": 7, "organ": 8},
     {"bass": (34, 34), "keys": (2, 4), "pad": (50, 50), "strings": (48, 48), "arp": (27, 26),
      "lead": (29, 30), "brass": (61, 62), "guitar": (25, 29), "organ": (17, 18)}),
    ("film_theme", 3, 92, 96, 62,
     {"drums": 9, "bass": 1, "keys": 0, "pad": 2, "strings": 3, "arp": 4, "lead": 5, "brass": 6,
      "choir": 7, "bells": 8, "flute": 10, "guitar": 11},
     {"bass": (43, 43), "keys": (0, 0), "pad": (49, 48), "strings": (48, 44), "arp": (46, 46),
      "lead": (60, 56), "brass": (57, 60), "choir": (52, 53), "bells": (14, 9), "flute": (73, 73),
      "guitar": (24, 24)}),
    ("dance_floor", 4, 124, 136, 57,
     {"drums": 9, "bass": 1, "keys": 0, "pad": 2, "strings": 3, "arp": 4, "lead": 5, "brass": 6,
      "choir": 7, "bells": 8, "organ": 10, "flute": 11, "guitar": 12, "extra": 13},
     {"bass": (38, 39), "keys": (4, 5), "pad": (90, 94), "strings": (50, 51), "arp": (81, 80),
      "lead": (80, 81), "brass": (62, 63), "choir": (54, 91), "bells": (11, 98), "organ": (16, 16),
      "flute": (72, 79), "guitar": (27, 28), "extra": (99, 100)}),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "songs")
    os.makedirs(folder, exist_ok=True)
    for name, seed, bpm, bars, root, channels, programs in SONGS:
        song = Song(name, seed, bpm, bars, root, programs, channels)
        song.write(folder)
        most, share = song.polyphony()
        seconds = bars * 4 * 60 / bpm
        print(f"{name}.mid: {seconds / 60:.1f} min, {len(channels)} channels, "
              f"up to {most} notes at once, 20 to 60 for {100 * share:.0f} % of the song")


if __name__ == "__main__":
    main()
