// quaverly-snapshot: draws one form record as a PNG (see
// tools/snapshot/SnapshotProgram.h).
#include "tools/snapshot/SnapshotProgram.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return static_cast<int>(snapshotprogram::RunSnapshotProgram(args, std::cout, std::cerr));
}
