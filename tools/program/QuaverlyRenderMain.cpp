// quaverly-render: renders a Standard MIDI File to a WAV file (see
// tools/render/RenderProgram.h).
#include "tools/render/RenderProgram.h"

#include "platform/kernel/PF_Console.h"
#include "platform/kernel/PF_Process.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Once the output is complete the process ends at once: the system takes
// back the engine's memory, threads and files as a whole, which costs less
// than the engine's tear-down unmapping its pools, records and buffers one
// by one. Debug and sanitizer builds tear down in full, so that their leak
// checks see every allocation returned, and so does a release build run
// with QUAVERLY_FULL_TEARDOWN set (for a leak check under a memory tool).
#if defined(NDEBUG) && !defined(QUAVERLY_RENDER_FULL_TEARDOWN)
void EndWhenOutputComplete(renderprogram::ExitCode code)
{
    if (std::getenv("QUAVERLY_FULL_TEARDOWN") != nullptr)
        return;
    std::cout.flush();
    std::cerr.flush();
    platform::EndProcessNow(static_cast<int>(code));
}
constexpr renderprogram::OutputCompleteHandler OUTPUT_COMPLETE = &EndWhenOutputComplete;
#else
constexpr renderprogram::OutputCompleteHandler OUTPUT_COMPLETE = nullptr;
#endif
} // namespace

int main(int argc, char** argv)
{
    try
    {
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        renderprogram::ConsoleOptions console;
        console.errorIsTerminal = platform::IsTerminal(platform::StandardStream::ERROR_OUTPUT);
        return static_cast<int>(
            renderprogram::RunRenderProgram(args, std::cout, std::cerr, console, OUTPUT_COMPLETE));
    }
    catch (...)
    {
        // The program's own handler reports on standard error; this one only
        // keeps a failure there from ending the process without a status.
        return static_cast<int>(renderprogram::ExitCode::RENDER_FAILED);
    }
}
