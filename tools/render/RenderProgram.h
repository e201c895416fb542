#pragma once

// quaverly-render: renders a Standard MIDI File to a WAV file through the
// player's render command, exactly as the player's "render to file" does:
//
//   quaverly-render [options] SONG.mid OUT.wav
//
// The program makes one player instance at the chosen rate, switches it on,
// loads the song and runs the render command (VODivevoUI/Dialogs/
// RenderCommand.h): the song's last bar plus one and five seconds of decay,
// in blocks of 1024 frames. The program body lives here, apart from main(),
// so that it can be run and checked in-process.

#include <chrono>
#include <iosfwd>
#include <span>
#include <string>

namespace renderprogram
{

enum class ExitCode
{
    OK = 0,
    RENDER_FAILED = 1, // the render or a write of the output failed
    USAGE = 2,         // a bad command line
    BAD_INPUT = 3,     // the song cannot be read or is not a Standard MIDI File
    BAD_OUTPUT = 4,    // the output cannot be created or written
};

// How the progress bar is drawn on `err`.
struct ConsoleOptions
{
    // On a terminal the bar is redrawn in place on one line ('\r'); anywhere
    // else (a file, a pipe) it is written as plain lines, one for each tenth
    // of the render.
    bool errorIsTerminal = false;
    // The bar appears once a render has run this long (unless -q).
    std::chrono::milliseconds progressDelay{1000};
};

// Called once a render has succeeded and nothing of the run is left to do
// but shut down: the WAV file holds every frame under its name, the summary
// is on `out` (flushed, as is `err`), and the built-in instrument's tone
// file is removed. The player, its engine and the modules are still up; a
// handler that returns lets the run tear them down as usual. The
// command-line program ends the process here, so that the system takes back
// its memory whole instead of the engine freeing it piece by piece.
using OutputCompleteHandler = void (*)(ExitCode code);

// Runs the program with its arguments (without the program name). The
// summary goes to `out`; errors and the progress bar go to `err`. Any
// exception (out of memory, a failing stream) ends the run with
// RENDER_FAILED and a message on `err`.
//
// The WAV file is written under a temporary name in the output's folder and
// renamed to the output's name only when every frame is on disk: a render
// that fails leaves no output that passes for a whole one, and an older
// file of that name as it was.
ExitCode RunRenderProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                          const ConsoleOptions& console = ConsoleOptions(),
                          OutputCompleteHandler outputComplete = nullptr);

// The --help text.
std::string RenderProgramUsage();

} // namespace renderprogram
