#pragma once

// The instrument every channel plays while no default multi is installed
// (the first activation of a plug-in, the command-line renderer):
// "Quaverly Tone", a soft organ-like tone made in code. Its sample is one A4 (440 Hz) tone at 44100 Hz, mono,
// 16 bits: a sine with its second and third harmonics 10 dB and 20 dB below, a 10 ms attack, a sustain
// section of exactly 44 periods (4410 frames) that loops while the key is held, and after it a 300 ms fade to
// silence, so that the tone ends cleanly wherever playback leaves the loop. Pitch follows the key from the
// root key 69.
//
// Control thread; the program and the sample are the caller's.

#include <cstdint>
#include <string>

class Engine;
class Path;
class Program;
class Sample;

namespace defaultinstrument
{

inline constexpr const char* NAME = "Quaverly Tone";
inline constexpr int32_t RATE = 44100;
inline constexpr int32_t ROOT_KEY = 69;
inline constexpr double ROOT_HZ = 440.0;
// The partials' amplitudes add up to this part of full scale, so that a
// handful of voices together stay below it.
inline constexpr double LEVEL = 0.2;
inline constexpr int32_t ATTACK_FRAMES = 441;
inline constexpr int32_t LOOP_START = 4410;
inline constexpr int32_t LOOP_FRAMES = 4410; // 44 periods of 440 Hz
inline constexpr int32_t RELEASE_FRAMES = 13230;
inline constexpr int32_t SILENT_FRAMES = 441; // after the fade
inline constexpr int32_t FRAMES = LOOP_START + LOOP_FRAMES + RELEASE_FRAMES + SILENT_FRAMES;

// The tone's value at frame n, −1..1 (what the sample holds, before its
// 16-bit rounding).
double ToneAt(int32_t frame);

// The tone as the bytes of a 16-bit mono WAV file.
std::string ToneWaveFile();

// Imports the generated tone into the sample; 0, or the import's SampleError
// code (the sample is then left as the import leaves it).
int32_t MakeTone(Sample& sample);

// Turns an empty program into the instrument: named NAME, one group, one
// zone over every key and velocity rooted at ROOT_KEY on the sample, whose
// loop 0 repeats the sustain section until the release; the zones are marked
// playable and the program loaded. The zone points at the sample without a
// reference of the engine's sample pool: the caller keeps the sample alive
// while the program is. False when the program already has groups or cannot
// take a group or a zone.
bool FillProgram(Program& program, Sample& sample);

// Gives each of the 16 MIDI channels of input port 0 the instrument: slot c
// listens on channel c and holds program 0, filled as above over the tone
// file (written by the caller from ToneWaveFile), which each zone takes
// through the engine's sample pool. Then the engine's voice count follows.
// Runs under the engine lock while no block is rendered. False when the file
// cannot be loaded or a slot cannot take a program.
bool InstallInEngine(Engine& engine, const Path& toneFile);

// The tone's WAV file, written on the first call into a folder of the
// process's own (a fresh temporary folder, removed when the process ends);
// an empty path when it cannot be written. Thread-safe.
Path GetToneFile();

// Removes the tone's file and its folder now, as the process's end would (for
// a process that ends without running its static destructors); a later
// GetToneFile writes the file again, in a fresh folder. Samples loaded from
// it keep their data. Thread-safe.
void RemoveToneFile();

// Installs the instrument on every channel over GetToneFile when no slot of
// the engine holds a program; false when the rack was not empty or the tone
// could not be installed.
bool InstallWhenRackEmpty(Engine& engine);

} // namespace defaultinstrument
