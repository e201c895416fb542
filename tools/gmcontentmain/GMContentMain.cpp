// quaverly-gm-content: builds the General MIDI content from a SoundFont 2
// bank (see tools/gmcontent/GMContentTool.h).
#include "tools/gmcontent/GMContentTool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try
    {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return gmcontent::RunGMContentTool(args, std::cout, std::cerr);
    }
    catch (const std::exception& e)
    {
        std::cerr << "quaverly-gm-content: " << e.what() << "\n";
        return 1;
    }
}
