// quaverly-render: renders a Standard MIDI File to a WAV file (see
// tools/render/RenderProgram.h).
#include "tools/render/RenderProgram.h"

#include "platform/kernel/PF_Console.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try
    {
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        renderprogram::ConsoleOptions console;
        console.errorIsTerminal = platform::IsTerminal(platform::StandardStream::ERROR_OUTPUT);
        return static_cast<int>(renderprogram::RunRenderProgram(args, std::cout, std::cerr, console));
    }
    catch (...)
    {
        // The program's own handler reports on standard error; this one only
        // keeps a failure there from ending the process without a status.
        return static_cast<int>(renderprogram::ExitCode::RENDER_FAILED);
    }
}
