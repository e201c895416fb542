/*
 * Formats script problems into fixed buffers and sends them to one of two places. Run-time
 * warnings go through the program's engine to its message text, while compile warnings and errors
 * are written into the program with the scanner's current line. The printf variants build the
 * whole text first and hand it to the plain function.
 */
#include "engine/script/ScriptDiagnostics.h"

#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptMessageText.h"
#include "engine/script/ScriptProgram.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// The longest text a formatted message keeps before it goes on.
constexpr size_t MESSAGE_BUFFER = ScriptMessageText::CAPACITY;
} // namespace

void ScriptDiagnosticText::Format(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

void ScriptWarning(ScriptProgram& program, const char* text) noexcept
{
    // A program without an engine has nowhere to publish, so its warning is dropped.
    if (program.engine != nullptr)
        program.engine->GetScriptMessageText().Publish(SCRIPT_WARNING_PREFIX, text, SCRIPT_WARNING_MAX_CHARS);
}

void ScriptWarningFormat(ScriptProgram& program, const char* format, ...) noexcept
{
    char text[MESSAGE_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ScriptWarning(program, text);
}

void ScriptCompileWarning(ScriptProgram& program, const char* text) noexcept
{
    // Leaving before warningLine is set keeps the line and the text from the same warning.
    if (!program.warningText.IsEmpty())
        return;
    program.warningLine = program.CurrentLine();
    program.warningText.Format("WARNING (line %d): %s", program.warningLine, text != nullptr ? text : "");
}

void ScriptError(ScriptProgram& program, const char* text) noexcept
{
    program.errorLine = program.CurrentLine();
    program.errorText.Format("ERROR (line %d): %s", program.errorLine, text != nullptr ? text : "");
}

void ScriptErrorFormat(ScriptProgram& program, const char* format, ...) noexcept
{
    char text[MESSAGE_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text travels on as a %s argument, so a percent sign inside it is not read as a
    // conversion.
    ScriptError(program, text);
}

void ScriptParseErrorSink(ScriptProgram& program, const char* message)
{
    program.ReportSyntaxError(message);
}
