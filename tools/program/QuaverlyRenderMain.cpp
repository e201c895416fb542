// quaverly-render: renders a Standard MIDI File to a WAV file (see
// tools/render/RenderProgram.h).
#include "tools/render/RenderProgram.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return static_cast<int>(renderprogram::RunRenderProgram(args, std::cout, std::cerr));
}
