// quaverly-host: renders a VST 2 plug-in to a WAV file (see host/HostProgram.h).
#include "host/HostProgram.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return static_cast<int>(host::RunHostProgram(args, std::cout, std::cerr));
}
