#!/usr/bin/env python3
"""Render race: quaverly-render against FluidSynth's fast render on one SoundFont.

Renders every song of the set with FluidSynth (`fluidsynth -ni -F OUT -r 44100
SF2 SONG`) and with quaverly-render on one render thread and on two, RUNS
times each, the three interleaved song by song, and prints per song and in
total each one's real-time factor (seconds of audio per second of wall time,
from the median run), our one-thread factor over FluidSynth's, and the peak
resident size of every renderer (`/usr/bin/time -v`). Exit status: 0 when our
one-thread total is at least --min-ratio times FluidSynth's; 1 when it is
not; 2 when the race could not be run (missing content, tools or songs); 3
when it ran without the General MIDI content (--without-content), whose
figures compare nothing.

Our side plays the General MIDI content that `quaverly-gm-content --sf2 SF2
--out DIR` makes from the same SoundFont: the script records DIR as the
content folder in a private settings store of its own (QUAVERLY_CONFIG_DIR)
and never touches the user's. FluidSynth, the `time` program and the
SoundFont (Debian `timgm6mb-soundfont`) are installed with apt-get when
missing; they serve this benchmark only.
"""

import argparse
import glob
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SF2 = "/usr/share/sounds/sf2/TimGM6mb.sf2"
DEFAULT_RENDER = os.path.join(ROOT, "build", "release", "tools", "quaverly-render")
SETUP_FOLDERS = os.path.join(ROOT, "build", "release", "engine", "content", "quaverly-setup-folders")
TONE_NOTE = "Quaverly Tone"  # quaverly-render names the built-in tone when it plays instead of the content


def fail(message, status=2):
    print(f"render-race: {message}", file=sys.stderr)
    sys.exit(status)


def install(packages):
    """apt-get install, as root or through sudo; the benchmark's own tools."""
    command = ["apt-get", "install", "-y", "--no-install-recommends"] + packages
    if os.geteuid() != 0:
        if shutil.which("sudo") is None:
            fail("needs " + ", ".join(packages) + ": run as root or install them first")
        command = ["sudo"] + command
    print("render-race: installing " + ", ".join(packages) + " for the benchmark", file=sys.stderr)
    if subprocess.run(command).returncode != 0:
        fail("could not install " + ", ".join(packages))


def ensure_tools(sf2, default_sf2):
    missing = []
    if shutil.which("fluidsynth") is None:
        missing.append("fluidsynth")
    if not os.access("/usr/bin/time", os.X_OK):
        missing.append("time")
    if not os.path.exists(sf2) and sf2 == default_sf2:
        missing.append("timgm6mb-soundfont")
    if missing:
        install(missing)
    if not os.path.exists(sf2):
        fail(f"no SoundFont at {sf2}")


def wav_seconds(path):
    """Seconds of audio in a PCM or float WAV file, from its fmt and data chunks."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is no WAV file")
    at, rate, block, frames = 12, 0, 0, 0
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            rate = struct.unpack("<I", data[at + 12:at + 16])[0]
            block = struct.unpack("<H", data[at + 20:at + 22])[0]
        elif kind == b"data":
            frames = min(size, len(data) - at - 8) // max(block, 1)
        at += 8 + size + (size & 1)
    if rate == 0:
        raise ValueError(f"{path} has no format chunk")
    return frames / rate


def sample_bytes(sf2):
    """Bytes of 16-bit sample data in a SoundFont (its smpl chunk, and sm24 if any)."""
    with open(sf2, "rb") as f:
        data = f.read()
    total = 0

    def walk(at, end):
        nonlocal total
        while at + 8 <= end:
            kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            if kind == b"LIST":
                walk(at + 12, at + 8 + size)
            elif kind in (b"smpl", b"sm24"):
                total += size
            at += 8 + size + (size & 1)

    walk(12, len(data))
    return total


def timed(command, env=None):
    """(wall seconds, peak resident KiB, stderr) of one run; fails on a non-zero exit."""
    started = time.monotonic()
    run = subprocess.run(["/usr/bin/time", "-v"] + command, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, errors="replace")
    wall = time.monotonic() - started
    peak = 0
    for line in run.stderr.splitlines():
        if "Maximum resident set size" in line:
            peak = int(line.rsplit(":", 1)[1])
    if run.returncode != 0:
        fail(f"{' '.join(command)} failed ({run.returncode}):\n{run.stderr}")
    return wall, peak, run.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--content", help="the General MIDI content folder (quaverly-gm-content --out DIR)")
    parser.add_argument("--without-content", action="store_true",
                        help="run our side with the built-in tone when there is no content (exit status 3)")
    parser.add_argument("--sf2", default=DEFAULT_SF2, help=f"the SoundFont (default {DEFAULT_SF2})")
    parser.add_argument("--render", default=DEFAULT_RENDER, help="quaverly-render (default: the release build's)")
    parser.add_argument("--runs", type=int, default=3, help="runs of every song and renderer (default 3)")
    parser.add_argument("--min-ratio", type=float, default=3.0, help="least one-thread speed ratio (default 3)")
    parser.add_argument("songs", nargs="*", help="MIDI files (default: examples/*.mid and examples/songs/*.mid)")
    args = parser.parse_args()

    songs = args.songs or sorted(glob.glob(os.path.join(ROOT, "examples", "*.mid"))) + \
        sorted(glob.glob(os.path.join(ROOT, "examples", "songs", "*.mid")))
    if not songs:
        fail("no songs: run examples/make_songs.py, or name MIDI files")
    for song in songs:
        if not os.path.isfile(song):
            fail(f"no song at {song}")
    if not os.access(args.render, os.X_OK):
        fail(f"no quaverly-render at {args.render}: build the release tree first")
    if args.runs < 1:
        fail("--runs must be at least 1")

    with_content = not args.without_content
    if with_content:
        if not args.content:
            fail("no General MIDI content folder: make one with 'quaverly-gm-content --sf2 SF2 --out DIR' "
                 "and pass --content DIR (or --without-content for a dry run with the built-in tone)")
        multi = os.path.join(args.content, "Default", "GM.zqm")
        if not os.path.isfile(multi):
            fail(f"{args.content} holds no General MIDI content ({multi} is missing): make it with "
                 f"'quaverly-gm-content --sf2 {args.sf2} --out {args.content}'")
        if not os.access(SETUP_FOLDERS, os.X_OK):
            fail(f"no {SETUP_FOLDERS} to record the content folder: build the release tree first")
    ensure_tools(args.sf2, DEFAULT_SF2)

    work = tempfile.mkdtemp(prefix="render-race-")
    try:
        env = dict(os.environ)
        env["QUAVERLY_CONFIG_DIR"] = os.path.join(work, "config")
        os.makedirs(env["QUAVERLY_CONFIG_DIR"])
        if with_content:
            install_folder = os.path.join(work, "install")
            os.makedirs(install_folder)
            subprocess.run([SETUP_FOLDERS, install_folder, os.path.abspath(args.content)], env=env, check=True,
                           stdout=subprocess.DEVNULL)

        # Both renderers may sound as many voices at once: FluidSynth's
        # polyphony is 256 unless it is set, ours follows the player's voice
        # limit (50 unless it is set), so the race sets it to the same 256.
        voices = ["--voices", "256"]
        renderers = {
            "fluidsynth": lambda song, out: ["fluidsynth", "-ni", "-F", out, "-r", "44100", args.sf2, song],
            "quaverly 1 thread": lambda song, out: [args.render, "-q", "--threads", "1", *voices, song, out],
            "quaverly 2 threads": lambda song, out: [args.render, "-q", "--threads", "2", *voices, song, out],
        }
        walls = {(song, name): [] for song in songs for name in renderers}
        peaks = {(song, name): 0 for song in songs for name in renderers}
        seconds = {}
        for run in range(args.runs):
            for song in songs:
                for name, command in renderers.items():
                    out = os.path.join(work, "out.wav")
                    wall, peak, errors = timed(command(song, out), env)
                    if name.startswith("quaverly") and with_content and TONE_NOTE in errors:
                        fail(f"quaverly-render played the built-in tone instead of the content in {args.content}:\n"
                             + errors)
                    walls[(song, name)].append(wall)
                    peaks[(song, name)] = max(peaks[(song, name)], peak)
                    seconds[(song, name)] = wav_seconds(out)
                    os.remove(out)
                print(f"run {run + 1}/{args.runs}: {os.path.basename(song)} done", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    names = list(renderers)
    header = f"{'song':<22}" + "".join(f"{name + ' RTF':>24}{'peak MiB':>10}" for name in names) + f"{'ratio 1T':>10}"
    print(header)
    totals = {name: [0.0, 0.0] for name in names}
    for song in songs:
        line = f"{os.path.basename(song):<22}"
        factors = {}
        for name in names:
            wall = statistics.median(walls[(song, name)])
            audio = seconds[(song, name)]
            totals[name][0] += audio
            totals[name][1] += wall
            factors[name] = audio / wall
            line += f"{factors[name]:>24.1f}{peaks[(song, name)] / 1024:>10.1f}"
        line += f"{factors['quaverly 1 thread'] / factors['fluidsynth']:>10.2f}"
        print(line)
    total = {name: audio / wall for name, (audio, wall) in totals.items()}
    line = f"{'total':<22}"
    for name in names:
        line += f"{total[name]:>24.1f}{max(peaks[(s, name)] for s in songs) / 1024:>10.1f}"
    ratio = total["quaverly 1 thread"] / total["fluidsynth"]
    print(line + f"{ratio:>10.2f}")
    print(f"ratio, one thread: {ratio:.2f}; two threads: {total['quaverly 2 threads'] / total['fluidsynth']:.2f}")

    samples = sample_bytes(args.sf2)
    limit = 1.5 * samples + 64 * 1024 * 1024
    worst = max(peaks[(s, n)] for s in songs for n in names if n.startswith("quaverly")) * 1024
    print(f"peak memory of ours: {worst / 2**20:.1f} MiB; allowance 1.5 x {samples / 2**20:.1f} MiB of the "
          f"SoundFont's samples + 64 MiB = {limit / 2**20:.1f} MiB")

    if not with_content:
        print("render-race: our side played the built-in tone, not the General MIDI content; "
              "these figures compare nothing", file=sys.stderr)
        return 3
    if worst > limit:
        print("render-race: our peak memory is above the allowance", file=sys.stderr)
        return 1
    if ratio < args.min_ratio:
        print(f"render-race: the one-thread ratio {ratio:.2f} is under {args.min_ratio}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
