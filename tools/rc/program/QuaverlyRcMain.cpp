// quaverly-rc: compiles QRES resource sources (see tools/rc/RcProgram.h).
#include "tools/rc/RcProgram.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return static_cast<int>(rc::RunRcProgram(args, std::cout, std::cerr));
}
