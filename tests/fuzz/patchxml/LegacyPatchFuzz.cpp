// Older text patches and drum kits come from files and host projects, so
// any bytes may reach the legacy scanner and grammar. Parses any bytes,
// handed out in pieces whose size the first byte picks (its low bit also
// decides whether the loader lets the parse recover after an error), and
// checks what the loader relies on: a result of 0, 1 or 2, a report behind
// every failed parse, an accepted file without reports leaving no pending
// text behind, and a scanner that can be drained afterwards.
#include "engine/patchxml/LegacyPatchGrammar.h"
#include "tests/engine/patchxml/LegacyTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t piece = 1 + data[0] / 2 % 64 * 97;
    legacytest::Recorder recorder(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), piece);
    recorder.recover = (data[0] & 1) != 0;
    const int32_t result = ParseLegacyPatch(recorder);
    Require(result >= LEGACY_PARSE_ACCEPTED && result <= LEGACY_PARSE_STACK_OVERFLOW);
    size_t reports = 0;
    for (const std::string& line : recorder.trace)
        reports += line.rfind("Error ", 0) == 0 ? 1 : 0;
    if (result != LEGACY_PARSE_ACCEPTED)
        Require(reports > 0);
    if (!recorder.recover)
        Require(reports <= 1 && (reports == 0 || recorder.trace.back().rfind("Error ", 0) == 0));
    if (result == LEGACY_PARSE_ACCEPTED && reports == 0)
        Require(recorder.pending.empty());
    // The loader drains the scanner up to its next 0 (the end, or a NUL byte).
    const char* value = nullptr;
    while (recorder.Scan(value) != LEGACY_END)
    {
    }
    return 0;
}
