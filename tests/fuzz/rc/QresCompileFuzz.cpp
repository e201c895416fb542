// Resource sources are typed by people: the compiler takes any text and
// either compiles it or reports faults, each at a line of the source, and
// then produces nothing.
#include "tools/rc/ResourceCompiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    rc::ResourceCompiler compiler;
    compiler.AddSourceText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.qres");
    const bool ok = compiler.Compile();
    if (ok == compiler.GetDiagnostics().HasErrors())
        std::abort();
    if (!ok && !compiler.GetOutputs().empty())
        std::abort();
    for (const std::string& message : compiler.GetDiagnostics().Messages())
        if (message.rfind("fuzz.qres:", 0) != 0)
            std::abort();
    return 0;
}
