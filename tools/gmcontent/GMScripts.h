#pragma once

// The scripts of the General MIDI multi ("GM.zqm"), written in the engine's
// script language. The content tool puts them into the multi's script slots;
// the player's forms bind their controls by the scripts' titles (section)
// and the controls' names.
//
//   slot 0 "Master Control"      master volume, tuning and transposition, the
//                                velocity curve, the master chorus, reverb
//                                and limiter
//   slot 1 "Load / MIDI-Filter"  program changes and the player's program
//                                choice load the instrument files of the
//                                content folder's "Default" folder into the
//                                channels' slots; the MIDI receive filters
//   slot 2 "Master Equalizer"    the three-band equaliser of the main output
//
// What the scripts expect of the multi (the content tool builds it so):
//   - slot c (0..15) holds the instrument of MIDI channel c + 1; slot 9 (the
//     drum channel) a drum kit;
//   - output 0 is the main output: an eq3band in insert MAIN_EQ_INSERT, a
//     limiter in insert MAIN_LIMITER_INSERT;
//   - the reverb and the chorus are insert RETURN_EFFECT_INSERT of the
//     outputs with the ids REVERB_OUTPUT_ID and CHORUS_OUTPUT_ID (the aux
//     outputs the slots' aux sends 0 and 1 play into). A multi without them
//     leaves the chorus and reverb controls without effect.
//
// Loading: a program change on MIDI channel c (1..16) loads the file of that
// General MIDI program into slot c - 1, from the content folder's "Default"
// folder, in the background; channel 10 loads the drum kit of the program
// (the kit with the highest program number not above it, else the first
// kit). MIDI for a slot that is loading waits for its load. The player's
// choice writes the value edits "Channel" (1..16) and "Instr" (the program
// number 1..128; on channel 10 the kit's program) and then presses the
// button "Load", which does the same.
//
// The receive filters of "Load / MIDI-Filter" (buttons, on by default):
//   "PM_On_Off"       the filters below apply; off, everything is received
//   "Program_C"       program changes
//   "Mixer_Setting"   volume, balance and pan (controllers 7, 8, 10)
//   "Perf_Setting"    modulation, breath, foot, portamento, expression and
//                     the pedals (1, 2, 4, 5, 11, 64..69, 84), pitch bend
//                     and aftertouch
//   "Sound_Setting"   sound controllers (70..79), RPN and NRPN
//   "Effect_Setting"  effect depths (91..95)
//   "Filter_Sys_Re"   all sound off and reset all controllers (120, 121)
//   "Auto_Prg_C", "Auto_Mixer_S" (off by default): once a channel has
//                     played a note, its program changes, respectively its
//                     mixer controllers, are ignored until the multi loads
//                     again.
//
// Master Control: "Volume" (knob 0..1000, the engine's master volume),
// "Tuning" (value edit, hundredths of a cent, -100.00..99.00 cents, the
// engine's master tune); these two show and change the process-wide master
// values the user's settings hold, so they are neither saved with the multi
// nor set by loading it.
// "Transp" (value edit, -24..24 semitones, not on the drum channel),
// "VelocityCurve" (menu "Soft 3" .. "Hard 3", "Medium" leaves velocities as
// they come); "Chorus", "Reverb", "Limiter" (buttons: the effect on),
// "ChorusType", "ReverbType", "LimiterType" (menus of presets), "C_Rate",
// "C_Depth", "C_Return", "R_Time", "R_Return", "IN_Gain", "Release",
// "OUT_Gain" (knobs 0..100), "Ba_Re" (knob 0..1: the reverb's colour, bright
// or dark) and its label "Ba_Re_label".
//
// Master Equalizer: "EQ_ON_OFF" (button), "EQPreset" (menu), "Bass", "Mid",
// "Treble" (knobs -120..120, tenths of a decibel), "B_Freq", "M_Freq",
// "T_Freq" (knobs 0..1000 over ten octaves from 21.5 Hz, the span the
// equaliser page draws), "B_Bw", "M_Bw", "T_Bw" (knobs 0..1000, a third of
// an octave to three octaves).
//
// Every other control but the load controls is persistent: it is saved with
// the multi (a player preset) and applied when the multi loads.
//
// Every instrument and drum kit carries a script of its own in its script
// slot PROGRAM_SETTINGS_SLOT, "General Settings", whose controls the
// player's mixer strip and quick pages show per channel:
//   "Volume"  knob 0..127, 100 at rest: the instrument's level, on the
//             engine's cubic volume curve (0 silent, 127 about +6 dB);
//   "Pan"     knob 0..127, 64 at rest: the pan of the instrument's groups
//             (the first 512), 0 hard left, 127 hard right;
//   "Reverb", "Chorus"  knobs 0..127, 127 at rest: the depths of the sends
//             to the multi's reverb and chorus (127 the instrument's own
//             amounts, 0 none);
//   "Transp"  value edit -24..24 semitones: notes are played that many keys
//             higher (a note moved beyond the keys is dropped);
//   "Tuning"  value edit -100..100 cents.
// At rest the script writes nothing: the instrument sounds as it was
// converted. Each control starts from the instrument's own value, read when
// the script first starts and kept (persistent) with the controls, so its
// rest position leaves the instrument as it is also after a save with a
// control away from rest. The controls are saved with the instrument and
// a multi.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gmcontent
{

// The file names of the General MIDI content, as the content tool writes
// them into the content folder's "Default" folder.
struct GMContentNames
{
    // programs[p] is the file of GM program p + 1, e.g. "001_Acoustic_Grand_Piano.zqi".
    std::array<std::string, 128> programs;
    // The drum kits: GM program number (1-based) and file name,
    // e.g. {1, "001_Standard_Set.zqi"}, in ascending program order.
    std::vector<std::pair<int32_t, std::string>> kits;
};

// One script of the General MIDI multi: the multi-script slot it goes to,
// its name (the section name the player binds to) and its source text.
struct MultiScriptSource
{
    int32_t slot = 0;
    std::string name;
    std::string source;
};

inline constexpr const char* MASTER_CONTROL_TITLE = "Master Control";
inline constexpr const char* LOAD_FILTER_TITLE = "Load / MIDI-Filter";
inline constexpr const char* MASTER_EQUALIZER_TITLE = "Master Equalizer";
inline constexpr const char* GENERAL_SETTINGS_TITLE = "General Settings";
inline constexpr int32_t PROGRAM_SETTINGS_SLOT = 0;
// The instruments' send effects that feed the reverb and the chorus.
inline constexpr int32_t REVERB_SEND_SLOT = 0;
inline constexpr int32_t CHORUS_SEND_SLOT = 1;

// The multi's layout the scripts address (see above).
inline constexpr int32_t MAIN_OUTPUT = 0;
inline constexpr int32_t MAIN_EQ_INSERT = 0;
inline constexpr int32_t MAIN_LIMITER_INSERT = 3;
inline constexpr int32_t REVERB_OUTPUT_ID = 0;
inline constexpr int32_t CHORUS_OUTPUT_ID = 1;
inline constexpr int32_t RETURN_EFFECT_INSERT = 0;

// The General MIDI multi's scripts, in slot order: the master controls, the
// program loader and MIDI filter, the master equaliser. A file name that
// cannot stand in a script's text (a double quote, a backslash, a control
// character, or longer than 200 characters) is left out: its program then
// loads nothing.
std::vector<MultiScriptSource> GMMultiScripts(const GMContentNames& names);

// The source text of the instruments' and kits' "General Settings" script.
std::string GeneralSettingsSource();

} // namespace gmcontent
