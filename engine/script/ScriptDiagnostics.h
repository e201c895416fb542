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
// Every text is formatted into a bounded buffer with the C library's
// vsnprintf: nothing here allocates, so the run-time statements may report
// errors and warnings on the audio thread. The script's error and warning
// texts are fixed buffers (ScriptDiagnosticText) for the same reason, and so
// that the user interface, which reads them, never meets a freed buffer.
//
// Threads: ScriptError and ScriptCompileWarning run where the script
// compiles, or on the thread that runs the script (the run-time errors of
// declarations); ScriptWarning and ScriptWarningFormat on the thread that
// runs the script. None allocates.

#include "engine/content/String.h"

#include <cstddef>
#include <cstdint>

class ScriptProgram;

constexpr const char* SCRIPT_WARNING_PREFIX = "SCRIPT WARNING: ";
constexpr size_t SCRIPT_WARNING_MAX_CHARS = 239; // 255 less the prefix

// A compile error or warning text of a script: at most CAPACITY - 1
// characters, longer texts are cut.
class ScriptDiagnosticText
{
public:
    static constexpr size_t CAPACITY = 1024;

    const char* CStr() const noexcept { return text; }
    bool IsEmpty() const noexcept { return text[0] == '\0'; }
    void Clear() noexcept { text[0] = '\0'; }
    void Format(const char* format, ...) noexcept QUAVERLY_PRINTF_FORMAT(2, 3);

private:
    char text[CAPACITY] = {};
};

// A run-time warning into the engine's message text.
void ScriptWarning(ScriptProgram& program, const char* text) noexcept;
// The same with printf formatting, cut at the message text's length.
QUAVERLY_PRINTF_FORMAT(2, 3)
void ScriptWarningFormat(ScriptProgram& program, const char* format, ...) noexcept;
// "WARNING (line %d): %s", unless the program already has a warning.
void ScriptCompileWarning(ScriptProgram& program, const char* text) noexcept;
// "ERROR (line %d): %s", replacing the previous error.
void ScriptError(ScriptProgram& program, const char* text) noexcept;
// ScriptError of a printf-formatted text (cut at 255 characters), for the
// messages that name a variable.
QUAVERLY_PRINTF_FORMAT(2, 3)
void ScriptErrorFormat(ScriptProgram& program, const char* format, ...) noexcept;
// The parser's error entry: the message as an error, and the syntax-error
// clean-up of ScriptProgram::ReportSyntaxError.
void ScriptParseErrorSink(ScriptProgram& program, const char* message);
