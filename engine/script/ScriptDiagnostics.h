#pragma once

// How scripts report problems.
//
// Compile-time problems, and the few run-time ones about declarations, go
// to the script's own texts: "ERROR (line %d): %s" (each error replaces the
// last, so the last stays) and "WARNING (line %d): %s" (the first warning
// since the last ScriptProgram::Clear stays), with the source scanner's
// line. Run-time warnings go to the engine's one message text, shared by
// all its scripts, as "SCRIPT WARNING: " and at most 239 characters of the
// warning (255 in all).
//
// Threads: ScriptError, ScriptCompileWarning and ScriptParseErrorSink run
// where the script compiles (they allocate). ScriptWarning and
// ScriptWarningFormat run on the audio thread: they format into a bounded
// local buffer and allocate nothing.

#include "engine/content/String.h"

#include <cstddef>

class ScriptProgram;

constexpr const char* SCRIPT_WARNING_PREFIX = "SCRIPT WARNING: ";
constexpr size_t SCRIPT_WARNING_MAX_CHARS = 239; // 255 less the prefix

// A run-time warning into the engine's message text.
void ScriptWarning(ScriptProgram& program, const char* text) noexcept;
// The same with printf formatting, cut at the message text's length.
QUAVERLY_PRINTF_FORMAT(2, 3)
void ScriptWarningFormat(ScriptProgram& program, const char* format, ...) noexcept;
// "WARNING (line %d): %s", unless the program already has a warning.
void ScriptCompileWarning(ScriptProgram& program, const char* text);
// "ERROR (line %d): %s", replacing the previous error.
void ScriptError(ScriptProgram& program, const char* text);
// The parser's error entry: the message as an error, and the syntax-error
// clean-up of ScriptProgram::ReportSyntaxError.
void ScriptParseErrorSink(ScriptProgram& program, const char* message);
