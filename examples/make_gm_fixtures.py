#!/usr/bin/env python3
"""Writes small General MIDI songs, one per controller behaviour, into
examples/gm-fixtures/ (run it from anywhere). The player's tests render them
with the General MIDI sound set and measure what they hear, so the times
below are part of what the tests expect: change them together.

Every song is format 0 at 120 beats per minute, 480 ticks per quarter note,
so one second is 960 ticks. Times are in seconds; "note K a-b" is key K on
from a to b at velocity 100 unless said; channel 1 unless said.

bend.mid (program 1)
    0.0  note 69 0.0-1.0, wheel centred          -> 440 Hz
    1.5  wheel full up, note 69 1.5-2.5          -> +200 cents
    3.0  wheel full down, note 69 3.0-4.0        -> -200 cents
    4.5  bend range 12 semitones (RPN 0 by CC 101/100/6/38), wheel full
         up, note 69 4.5-5.5                     -> +1200 cents
    6.0  wheel centred, note 69 6.0-7.0          -> 0 cents
    7.5  coarse tuning +1 (RPN 2, CC 6 = 65), note 69 7.5-8.5 -> +100
    9.0  data increment (CC 96), note 69 9.0-10.0 -> +200
   10.5  RPN null (CC 101 = 127, CC 100 = 127), then CC 6 = 70, which
         must change nothing, note 69 10.5-11.5  -> +200
   12.0  fine tuning +50 cents (RPN 1, CC 6 = 96, CC 38 = 0), note 69
         12.0-13.0                               -> +250
   13.5  data decrement (CC 97) on the fine tuning: one step of 100/8192
         cent, note 69 13.5-14.5                 -> +250

levels.mid (program 1, key 60, each note 0.8 s)
    0.0  volume 127, expression 127, velocity 127 (the reference)
    1.5  volume 64                               -> -11.9 dB
    3.0  volume 0                                -> below -60 dB
    4.5  volume 127, expression 64               -> -11.9 dB
    6.0  volume 64, expression 64                -> -23.8 dB
    7.5  volume 127, expression 127, velocity 32 -> at least 10 dB down

pan.mid (program 1, key 60, each note 0.8 s)
    0.0  pan 0 (hard left), 1.5 pan 127 (hard right), 3.0 pan 64 (centre)

sustain.mid (program 20, Church Organ, which holds its level)
    0.0  note 60 on; 0.5 pedal down (CC 64 = 127); 1.0 note 60 off;
         2.0 pedal up                            -> sounds until 2.0
    3.5  pedal down; 4.0 note 64 on; 4.5 note 64 off; 5.5 pedal up
                                                 -> sounds until 5.5
    7.0  pedal down; note 67 7.0-7.3; 7.8 reset all controllers (CC 121)
                                                 -> ends at 7.8
    8.5  note 72 8.5-9.0                         -> ends at 9.0

vibrato.mid (program 1)
    0.0  modulation wheel 0, note 69 0.0-1.5     -> no vibrato
    2.0  modulation wheel 127, note 69 2.0-3.5   -> vibrato

resets.mid
    0.0  note 69 0.0-1.0 on program 1 at the defaults (the reference)
    1.5  wheel full up, expression 64, modulation 127, pedal down, then
         reset all controllers (CC 121); note 69 2.0-3.0 -> as the
         reference
    3.5  program 41, volume 30, pan 0, bend range 12 and wheel full up on
         channels 1 and 2; note 60 on channel 2 3.6-3.9
    4.0  General MIDI System On (F0 7E 7F 09 01 F7); note 69 4.5-5.5 on
         channel 1 -> as the reference
    6.0  note 60 on program 20 (channel 3, reverb depth 0) held from 6.0; all notes off
         (CC 123) at 7.0 -> silent within 50 ms plus the release

smooth.mid (program 20, Church Organ)
    0.0  note 69 held to 4.0; 1.0 volume 127 -> 40; 2.0 pan 64 -> 0;
         3.0 pan 0 -> 127: each change glides, none steps

all16.mid
    The behaviours above at once on all sixteen channels (channel 10 the
    drum kit): program changes, bends with bend ranges, volume,
    expression, pan, modulation, the pedal, resets. Two renders of it
    must be identical.
"""

import os
import struct
import sys

sys.dont_write_bytecode = True  # no cache beside the examples
from make_demo import vlq  # noqa: E402 -- the variable-length numbers of MIDI files

TICKS = 480  # per quarter note
SECOND = 2 * TICKS  # at 120 beats per minute
TEMPO = 500_000  # microseconds per quarter note


def at(seconds):
    return round(seconds * SECOND)


class Song:
    """Events of one format-0 track; entries at one tick keep their order."""

    def __init__(self):
        self.events = [(0, 0, b"\xFF\x51\x03" + TEMPO.to_bytes(3, "big"))]

    def add(self, seconds, data):
        self.events.append((at(seconds), len(self.events), bytes(data)))

    def cc(self, seconds, controller, value, channel=0):
        self.add(seconds, [0xB0 | channel, controller, value])

    def program(self, seconds, program, channel=0):
        """program: the General MIDI number 1..128."""
        self.add(seconds, [0xC0 | channel, program - 1])

    def wheel(self, seconds, value, channel=0):
        """value: 0..16383, 8192 centred."""
        self.add(seconds, [0xE0 | channel, value & 0x7F, value >> 7])

    def note(self, start, end, key, velocity=100, channel=0):
        self.add(start, [0x90 | channel, key, velocity])
        self.add(end, [0x80 | channel, key, 64])

    def rpn(self, seconds, number, msb, lsb=None, channel=0):
        self.cc(seconds, 101, number >> 7, channel)
        self.cc(seconds, 100, number & 0x7F, channel)
        self.cc(seconds, 6, msb, channel)
        if lsb is not None:
            self.cc(seconds, 38, lsb, channel)

    def system_on(self, seconds):
        body = bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7])
        self.add(seconds, b"\xF0" + vlq(len(body)) + body)

    def write(self, name):
        body = b""
        now = 0
        for tick, _, data in sorted(self.events):
            body += vlq(tick - now) + data
            now = tick
        body += vlq(0) + b"\xFF\x2F\x00"
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gm-fixtures")
        os.makedirs(folder, exist_ok=True)
        header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(header + b"MTrk" + struct.pack(">I", len(body)) + body)


FULL_UP, CENTRE, FULL_DOWN = 16383, 8192, 0


def bend():
    s = Song()
    s.program(0, 1)
    s.note(0.0, 1.0, 69)
    s.wheel(1.5, FULL_UP)
    s.note(1.5, 2.5, 69)
    s.wheel(3.0, FULL_DOWN)
    s.note(3.0, 4.0, 69)
    s.rpn(4.5, 0, 12, 0)
    s.wheel(4.5, FULL_UP)
    s.note(4.5, 5.5, 69)
    s.wheel(6.0, CENTRE)
    s.note(6.0, 7.0, 69)
    s.rpn(7.5, 2, 65)
    s.note(7.5, 8.5, 69)
    s.cc(9.0, 96, 0)
    s.note(9.0, 10.0, 69)
    s.cc(10.5, 101, 127)
    s.cc(10.5, 100, 127)
    s.cc(10.5, 6, 70)
    s.note(10.5, 11.5, 69)
    s.rpn(12.0, 1, 96, 0)
    s.note(12.0, 13.0, 69)
    s.cc(13.5, 97, 0)
    s.note(13.5, 14.5, 69)
    s.write("bend.mid")


def levels():
    s = Song()
    s.program(0, 1)
    steps = [(127, 127, 127), (64, 127, 127), (0, 127, 127), (127, 64, 127), (64, 64, 127), (127, 127, 32)]
    for i, (volume, expression, velocity) in enumerate(steps):
        t = 1.5 * i
        s.cc(t, 7, volume)
        s.cc(t, 11, expression)
        s.note(t, t + 0.8, 60, velocity)
    s.write("levels.mid")


def pan():
    s = Song()
    s.program(0, 1)
    for i, position in enumerate([0, 127, 64]):
        t = 1.5 * i
        s.cc(t, 10, position)
        s.note(t, t + 0.8, 60)
    s.write("pan.mid")


def sustain():
    s = Song()
    s.program(0, 20)
    s.note(0.0, 1.0, 60)
    s.cc(0.5, 64, 127)
    s.cc(2.0, 64, 0)
    s.cc(3.5, 64, 127)
    s.note(4.0, 4.5, 64)
    s.cc(5.5, 64, 0)
    s.cc(7.0, 64, 127)
    s.note(7.0, 7.3, 67)
    s.cc(7.8, 121, 0)
    s.note(8.5, 9.0, 72)
    s.write("sustain.mid")


def vibrato():
    s = Song()
    s.program(0, 1)
    s.cc(0.0, 1, 0)
    s.note(0.0, 1.5, 69)
    s.cc(2.0, 1, 127)
    s.note(2.0, 3.5, 69)
    s.write("vibrato.mid")


def resets():
    s = Song()
    s.program(0, 1)
    s.program(0, 20, channel=2)
    s.note(0.0, 1.0, 69)
    s.wheel(1.5, FULL_UP)
    s.cc(1.5, 11, 64)
    s.cc(1.5, 1, 127)
    s.cc(1.5, 64, 127)
    s.cc(1.6, 121, 0)
    s.note(2.0, 3.0, 69)
    for channel in (0, 1):
        s.program(3.5, 41, channel)
        s.cc(3.5, 7, 30, channel)
        s.cc(3.5, 10, 0, channel)
        s.rpn(3.5, 0, 12, 0, channel)
        s.wheel(3.5, FULL_UP, channel)
    s.note(3.6, 3.9, 60, channel=1)
    s.system_on(4.0)
    s.note(4.5, 5.5, 69)
    s.program(5.8, 20, channel=2)
    # No reverb on this channel: its tail would outlast the note's end.
    s.cc(5.8, 91, 0, channel=2)
    s.note(6.0, 9.0, 60, channel=2)
    s.cc(7.0, 123, 0, channel=2)
    s.write("resets.mid")


def smooth():
    s = Song()
    s.program(0, 20)
    s.cc(0.0, 7, 127)
    s.note(0.0, 4.0, 69)
    s.cc(1.0, 7, 40)
    s.cc(2.0, 10, 0)
    s.cc(3.0, 10, 127)
    s.write("smooth.mid")


def all16():
    s = Song()
    s.system_on(0.0)
    programs = [1, 5, 20, 25, 33, 41, 49, 57, 66, 1, 74, 81, 89, 17, 12, 53]
    for channel, program in enumerate(programs):
        t = 0.05 * channel
        s.program(0.1, program, channel)
        s.cc(0.1, 7, 90 + channel, channel)
        s.cc(0.1, 10, (channel * 17) % 128, channel)
        key = 36 + 2 * channel if channel == 9 else 48 + channel
        for k in range(4):
            start = 0.5 + k * 0.6 + t
            s.note(start, start + 0.4, key + (k % 2) * 4, 60 + 15 * k, channel)
        if channel == 9:
            continue
        s.rpn(1.0, 0, 2 + channel % 5, 0, channel)
        for k in range(8):
            s.wheel(1.2 + 0.1 * k + t, (k * 2048) % 16384, channel)
        s.cc(1.5, 11, 127 - 5 * channel, channel)
        s.cc(1.7, 1, 8 * channel, channel)
        s.add(1.8 + t, [0xD0 | channel, 64])
        s.cc(2.0, 64, 127, channel)
        s.cc(2.6, 64, 0, channel)
        s.cc(2.9, 121, 0, channel)
    s.note(3.0, 3.5, 60, channel=0)
    s.cc(3.8, 123, 0, channel=0)
    s.write("all16.mid")


if __name__ == "__main__":
    bend()
    levels()
    pan()
    sustain()
    vibrato()
    resets()
    smooth()
    all16()
