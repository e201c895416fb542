#pragma once

// The command-line host: renders a VST 2 plug-in to a 32-bit float WAV file.
//
//   quaverly-host PLUGIN [OUTPUT.wav] [options]
//
// The program body lives here, apart from main(), so it can be run and
// checked in-process.

#include <iosfwd>
#include <span>
#include <string>

namespace host
{

enum class ExitCode
{
    OK = 0,
    USAGE = 2, // bad command line, or an input the program cannot read
    LOAD_FAILED = 3, // the plug-in was not found or could not be loaded
    RENDER_FAILED = 4, // rendering or writing the output failed
};

// Runs the program with its arguments (without the program name). Reports go
// to `out`, errors to `err`.
ExitCode RunHostProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The --help text.
std::string HostProgramUsage();

} // namespace host
