#pragma once

// quaverly-rc: compiles QRES sources into the binary records of the
// module's resources, for quaverly_resources() (cmake/QuaverlyResources.cmake):
//
//   quaverly-rc [options] SOURCE.qres...
//
// Each resource becomes a file TYPE_ID.tga (pictures) or TYPE_ID.bin in the
// output folder, and the manifest lists them, one "TYPE|ID|FILE" line each.
// A fault in any source is printed as "file:line: error: message" and
// nothing is written. The program body lives here, apart from main(), so
// that it can be run and checked in-process.

#include <iosfwd>
#include <span>
#include <string>

namespace rc
{

enum class ExitCode
{
    OK = 0,
    FAULTS = 1,     // a source cannot be read or has faults
    USAGE = 2,      // a bad command line
    BAD_OUTPUT = 3, // an output cannot be written
};

// Runs the program with its arguments (without the program name). A summary
// goes to `out`, faults to `err`.
ExitCode RunRcProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The --help text.
std::string RcProgramUsage();

} // namespace rc
