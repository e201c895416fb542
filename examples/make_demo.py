#!/usr/bin/env python3
"""Writes examples/demo.mid: a short phrase in C major for three instruments.

Five bars at 96 beats per minute (about 12.5 seconds): a melody (channel 1,
flute), chords (channel 2, piano) and a bass line (channel 3, acoustic bass)
over C - Am - F - G - C. Format 1, a tempo track and one track per
instrument, 480 ticks per quarter note. Run it from anywhere; the file is
written beside this script.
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


def main():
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
    tracks = [conductor, notes(0, 73, 96, melody), notes(1, 0, 68, chords), notes(2, 32, 84, bass)]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.mid")
    with open(path, "wb") as f:
        f.write(header + b"".join(tracks))


if __name__ == "__main__":
    main()
