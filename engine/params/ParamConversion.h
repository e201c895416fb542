#pragma once

// Conversion of a tagged parameter's value between its three forms, and its
// display text.
//
// Every parameter of tags 2 to 192 exists as its native value (what the
// engine's records hold: a linear gain, a frequency ratio, milliseconds,
// hertz), as a normalised value 0..1 (what hosts, scripts and automation
// exchange) and as a display value (decibels, semitones, percent -100..100).
// The descriptor's kind and range (EngineParamTable.h) pick the curve.
//
// Safe on every thread, the audio thread included: nothing allocates or
// locks. The text goes into a caller's buffer through snprintf and is always
// terminated.

#include <cstddef>
#include <cstdint>

// The forms of a value. As a source, DISPLAY is decibels for kinds 0 to 3,
// semitones for kinds 4 and 5, percent -100..100 for kind 6 and the native
// value for the other kinds. As a target, every form other than NATIVE and
// NORMALISED produces text (callers pass DISPLAY or TEXT).
enum class ParamForm : int32_t
{
    TEXT = 0,
    NATIVE = 1,
    NORMALISED = 2, // as a source used unchanged, not clamped
    DISPLAY = 3,
};

// A buffer of this size holds every text ConvertParameterValue writes for
// values within the float range.
constexpr size_t PARAM_TEXT_SIZE = 64;

// Converts value of the tag from one form to another. For NATIVE and
// NORMALISED targets it returns the converted value; for a text target it
// writes the display text into text (when text is not null and textSize is
// above 0) and returns 0. Kinds without a curve (7, 8, 10) leave the buffer
// unchanged. Tags outside 0..192 and tags without a parameter behave as kind 0
// with range 0..0.
float ConvertParameterValue(int32_t tag, ParamForm from, ParamForm to, float value, char* text,
                            size_t textSize) noexcept;
