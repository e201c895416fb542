#!/usr/bin/env python3
"""Writes the example songs beside this script (run it from anywhere).

examples/demo.mid: a short phrase in C major for three instruments. Five
bars at 96 beats per minute (about 12.5 seconds): a melody (channel 1,
flute), chords (channel 2, piano) and a bass line (channel 3, acoustic bass)
over C - Am - F - G - C.

examples/gm-demo.mid: a General MIDI piece of 14 bars at 110 beats per
minute (about 30.5 seconds) in A minor, Am - F - C - G. The melody (channel
1) moves from piano to violin to flute by program changes in the song; a
string pad (channel 2), a finger bass (channel 3), a nylon guitar (channel
4) and a square lead (channel 5) whose solo bends its notes with the pitch
wheel; drums on channel 10, the standard kit and, from bar 9, the room kit,
with a fill before the last chord. Each channel sets its volume, pan and
reverb send at the start.

Both are format 1: a tempo track and one track per instrument, 480 ticks
per quarter note.
"""

import os
import struct

TICKS = 480  # per quarter note
Q, H, W, E = TICKS, 2 * TICKS, 4 * TICKS, TICKS // 2
GAP = 12  # ticks of air before the next note, so repeated notes re-strike


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in any order; written sorted, note-offs first at a tick."""
    body = b""
    now = 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        body += vlq(tick - now) + data
        now = tick
    body += vlq(0) + b"\xFF\x2F\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def meta(kind, data):
    return bytes([0xFF, kind]) + vlq(len(data)) + data


def notes(channel, program, velocity, line):
    """line: (start tick, length, keys) entries."""
    events = [(0, bytes([0xC0 | channel, program]))]
    for start, length, keys in line:
        for key in keys:
            events.append((start, bytes([0x90 | channel, key, velocity])))
            events.append((start + length - GAP, bytes([0x80 | channel, key, 64])))
    return track(events)


def sequence(parts):
    """parts: (length, keys) in order from tick 0."""
    out, now = [], 0
    for length, keys in parts:
        out.append((now, length, keys))
        now += length
    return out


def write(name, tracks):
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "wb") as f:
        f.write(header + b"".join(tracks))


def demo():
    tempo = 60_000_000 // 96
    conductor = track([
        (0, meta(0x03, b"Quaverly demo")),
        (0, meta(0x51, tempo.to_bytes(3, "big"))),
        (0, meta(0x58, bytes([4, 2, 24, 8]))),
    ])
    melody = sequence([
        (Q, [76]), (Q, [79]), (H, [84]),             # C
        (Q, [81]), (Q, [79]), (H, [76]),             # Am
        (Q, [77]), (Q, [81]), (Q, [84]), (Q, [81]),  # F
        (H + Q, [79]), (E, [77]), (E, [74]),         # G
        (W, [72]),                                   # C
    ])
    chords = sequence([
        (H, [60, 64, 67]), (H, [60, 64, 67]),
        (H, [57, 60, 64]), (H, [57, 60, 64]),
        (H, [53, 57, 60]), (H, [53, 57, 60]),
        (H, [55, 59, 62]), (H, [55, 59, 62]),
        (W, [55, 60, 64]),
    ])
    bass = sequence([
        (H, [48]), (H, [43]),
        (H, [45]), (H, [52]),
        (H, [41]), (H, [48]),
        (H, [43]), (H, [47]),
        (W, [36]),
    ])
    write("demo.mid", [conductor, notes(0, 73, 96, melody), notes(1, 0, 68, chords), notes(2, 32, 84, bass)])


# ---------------------------------------------------------------------------
# The General MIDI piece

BAR = 4 * TICKS
BARS = 14
DRUMS = 9  # channel 10


def controls(channel, volume, pan, reverb):
    return [(0, bytes([0xB0 | channel, 7, volume])), (0, bytes([0xB0 | channel, 10, pan])),
            (0, bytes([0xB0 | channel, 91, reverb]))]


# The piece's velocities are scaled by this, which leaves headroom below
# full scale when every part plays at once.
LEVEL = 0.75


def played(channel, velocity, line):
    """line: (start tick, length, keys); the note-offs leave GAP ticks of air."""
    velocity = max(1, round(velocity * LEVEL))
    events = []
    for start, length, keys in line:
        for key in keys:
            events.append((start, bytes([0x90 | channel, key, velocity])))
            events.append((start + length - GAP, bytes([0x80 | channel, key, 64])))
    return events


def bend(channel, tick, value):
    """Pitch wheel, -8192..8191 (two semitones each way)."""
    word = value + 8192
    return (tick, bytes([0xE0 | channel, word & 0x7F, word >> 7]))


def program(channel, tick, number):
    """number: the General MIDI program, 1..128 (kits: the kit's program)."""
    return (tick, bytes([0xC0 | channel, number - 1]))


# Am - F - C - G, one chord a bar: root (bass octave) and triad.
PROGRESSION = [(45, [57, 60, 64]), (41, [53, 57, 60]), (48, [55, 60, 64]), (43, [55, 59, 62])]


def chord(bar):
    return PROGRESSION[bar % 4]


def melody_line():
    """Bars 0..11: two-bar phrases over the progression, then a held ending."""
    phrases = [
        [(Q, 76), (Q, 72), (Q, 69), (Q, 72), (H, 77), (Q, 76), (Q, 74)],
        [(Q, 72), (Q, 76), (Q, 79), (Q, 76), (H + Q, 74), (Q, 71)],
    ]
    line, now = [], 0
    for bar in range(0, 12, 2):
        for length, key in phrases[(bar // 2) % 2]:
            line.append((now, length, [key]))
            now += length
    line.append((12 * BAR, 2 * BAR, [69]))
    return line


def gm_demo():
    tempo = 60_000_000 // 110
    conductor = track([
        (0, meta(0x03, b"Quaverly General MIDI demo")),
        (0, meta(0x51, tempo.to_bytes(3, "big"))),
        (0, meta(0x58, bytes([4, 2, 24, 8]))),
    ])

    # Channel 1: the melody, piano, violin from bar 5 (sliding into its
    # first notes with the wheel), flute from bar 9.
    lead = controls(0, 88, 64, 40) + [program(0, 0, 1), program(0, 4 * BAR, 41), program(0, 8 * BAR, 74)]
    lead += played(0, 96, melody_line())
    for bar in (4, 6):
        lead += [bend(0, bar * BAR, -4096), bend(0, bar * BAR + E // 2, -2048), bend(0, bar * BAR + E, 0)]

    # Channel 2: the string pad, a chord a bar; the last chord held.
    pad = controls(1, 68, 40, 70) + [program(1, 0, 49)]
    pad += played(1, 64, [(bar * BAR, BAR, chord(bar)[1]) for bar in range(12)] + [(12 * BAR, 2 * BAR, [57, 60, 64])])

    # Channel 3: the bass, root and fifth in quarter notes.
    bass = controls(2, 88, 64, 10) + [program(2, 0, 34)]
    line = []
    for bar in range(12):
        root = chord(bar)[0]
        for beat, key in enumerate([root, root, root + 7, root + 12]):
            line.append((bar * BAR + beat * Q, Q, [key]))
    line.append((12 * BAR, 2 * BAR, [33]))
    bass += played(2, 96, line)

    # Channel 4: nylon guitar arpeggios in eighths, bars 3 to 10.
    guitar = controls(3, 74, 88, 50) + [program(3, 0, 25)]
    line = []
    for bar in range(2, 10):
        keys = chord(bar)[1]
        pattern = [keys[0], keys[1], keys[2], keys[1] + 12, keys[2], keys[1], keys[0] + 12, keys[1]]
        for step, key in enumerate(pattern):
            line.append((bar * BAR + step * E, E, [key]))
    guitar += played(3, 72, line)

    # Channel 5: a square-lead solo over bars 9 and 10, bending up into its
    # notes and with a vibrato of the wheel on the long ones.
    solo = controls(4, 74, 24, 50) + [program(4, 0, 81)]
    line = [(8 * BAR, Q, [81]), (8 * BAR + Q, Q, [84]), (8 * BAR + H, H, [88]),
            (9 * BAR, Q, [86]), (9 * BAR + Q, Q, [84]), (9 * BAR + H, H, [83])]
    solo += played(4, 90, line)
    for start, length, _ in line:
        solo += [bend(4, start, -6144), bend(4, start + TICKS // 16, -3072), bend(4, start + TICKS // 8, 0)]
        if length >= H:
            for k in range(1, 8):
                solo.append(bend(4, start + TICKS // 4 + k * TICKS // 8, 1024 if k % 2 else -1024))
            solo.append(bend(4, start + length - GAP, 0))

    # Channel 10: drums. Kick on 1 and 3, snare on 2 and 4, closed hats in
    # eighths with an open hat at the end of each bar, a crash on each
    # section; a snare and tom fill in bar 12, a crash on the last chord.
    drums = controls(DRUMS, 96, 64, 30) + [program(DRUMS, 0, 1), program(DRUMS, 8 * BAR, 9)]
    hits = []
    for bar in range(11):
        start = bar * BAR
        hits += [(start, 36, 110), (start + H, 36, 100), (start + Q, 38, 100), (start + H + Q, 38, 104)]
        hits += [(start + step * E, 42, 70 if step % 2 else 84) for step in range(7)]
        hits.append((start + 7 * E, 46, 80))
        if bar % 4 == 0:
            hits.append((start, 49, 100))
    fill = 11 * BAR
    hits += [(fill, 36, 110), (fill + Q, 38, 96), (fill + H, 38, 100)]
    hits += [(fill + H + step * (Q // 4), key, 90 + 2 * step)
             for step, key in enumerate([38, 38, 48, 48, 45, 45, 43, 43])]
    hits += [(12 * BAR, 36, 120), (12 * BAR, 49, 110), (12 * BAR, 57, 90)]
    for tick, key, velocity in hits:
        drums += [(tick, bytes([0x90 | DRUMS, key, max(1, round(velocity * LEVEL))])),
                  (tick + E, bytes([0x80 | DRUMS, key, 64]))]

    write("gm-demo.mid", [conductor, track(lead), track(pad), track(bass), track(guitar), track(solo), track(drums)])


def main():
    demo()
    gm_demo()


if __name__ == "__main__":
    main()
