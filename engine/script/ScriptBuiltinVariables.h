#pragma once

// The 35 built-in variables of the script language: their numbers (the
// variable index of a built-in is its number 0..34), where an expression may
// name them, their array sizes, and what they read while a script runs.
//
// Reads take the engine's state through ScriptEngine and the current event
// of the run. The record the current event points at depends on the callback
// type: an EventRecord for note and release, a ControllerRecord for
// controller, rpn and nrpn, a MidiEventRecord for midi_in, a
// UiControlRecord for ui_control, none for init. Time values use the
// engine's sample rate and tempo: a sample rate of 0 or less reads 0, a tempo
// below 0.1 beats per minute counts as 120, and every conversion to an
// integer truncates and saturates.
//
// Threads: the compile-time rule check runs on the compiling thread; the
// reads on the thread that runs the script (audio thread, no allocation).

#include <cstdint>

class ScriptProgram;

namespace builtinvar
{
constexpr int32_t CC = 0;
constexpr int32_t CC_TOUCHED = 1;
constexpr int32_t EVENT_NOTE = 2;
constexpr int32_t EVENT_VELOCITY = 3;
constexpr int32_t CC_NUM = 4;
constexpr int32_t EVENT_ID = 5;
constexpr int32_t EVENT_PAR = 6;
constexpr int32_t GROUPS_AFFECTED = 7;
constexpr int32_t SLOTS_AFFECTED = 8;
constexpr int32_t NOTE_HELD = 9;
constexpr int32_t KEY_DOWN = 10;
constexpr int32_t KEY_DOWN_OCT = 11;
constexpr int32_t NOTE_DURATION = 12;
constexpr int32_t DISTANCE_BAR_START = 13;
constexpr int32_t DURATION_BAR = 14;
constexpr int32_t SIGNATURE_NUM = 15;
constexpr int32_t SIGNATURE_DENOM = 16;
constexpr int32_t DURATION_QUARTER = 17;
constexpr int32_t DURATION_EIGHTH = 18;
constexpr int32_t DURATION_SIXTEENTH = 19;
constexpr int32_t DURATION_QUARTER_TRIPLET = 20;
constexpr int32_t DURATION_EIGHTH_TRIPLET = 21;
constexpr int32_t DURATION_SIXTEENTH_TRIPLET = 22;
constexpr int32_t ENGINE_UPTIME = 23;
constexpr int32_t MIDI_CHANNEL = 24;
constexpr int32_t MIDI_COMMAND = 25;
constexpr int32_t MIDI_BYTE_1 = 26;
constexpr int32_t MIDI_BYTE_2 = 27;
constexpr int32_t RPN_ADDRESS = 28;
constexpr int32_t RPN_VALUE = 29;
constexpr int32_t SLOT_TYPE = 30;
constexpr int32_t NUM_GROUPS = 31;
constexpr int32_t NUM_ZONES = 32;
constexpr int32_t PLAYED_VOICES_TOTAL = 33;
constexpr int32_t PLAYED_VOICES_INST = 34;
constexpr int32_t COUNT = 35;
} // namespace builtinvar

// Null when an expression of a script of that kind may name built-in
// variable number in a callback of that type; otherwise the format of the
// compile error, with one %s for the variable's name.
const char* BuiltinVariableRule(int32_t number, int32_t callbackType, bool multiScript) noexcept;

// The element count of a built-in array: fixed for %CC (129), %CC_TOUCHED
// (129), %EVENT_PAR (4), %KEY_DOWN (128), %KEY_DOWN_OCT (12),
// %NOTE_DURATION (128) and %SLOT_TYPE (64); the current count for
// %GROUPS_AFFECTED and %SLOTS_AFFECTED; -1 for every other number.
int32_t ScriptBuiltinArraySize(const ScriptProgram& program, int32_t number) noexcept;

// Element i (0 <= i < ScriptBuiltinArraySize) of a built-in array, without
// any warning.
int32_t ScriptBuiltinElement(const ScriptProgram& program, int32_t number, int32_t i) noexcept;

// What built-in variable number reads, element being the array element (0
// for a scalar); out-of-range elements warn as each array does and read 0.
// line is the line of the warnings.
int32_t ScriptReadBuiltin(ScriptProgram& program, int32_t number, int32_t element) noexcept;
