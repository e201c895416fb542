// Compile time of script texts: a note callback of n statements of the kinds
// scripts use most (assignments with expressions, ifs, built-in calls,
// messages), through the scanner, the parser and the node factories, with
// the tree freed by the next compile's clear. Control thread work: it runs
// when patches load and when system scripts are regenerated.
#include "engine/script/ScriptProgram.h"
#include "tests/engine/script/ScriptTestEngine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string NoteScript(int64_t statements)
{
    std::string text = "on init\ndeclare $x\ndeclare $id\nend on\non note\n";
    for (int64_t i = 0; i < statements; ++i)
    {
        switch (i % 4)
        {
        case 0:
            text += "  $x := ($EVENT_NOTE + " + std::to_string(i) + ") * 2 - %CC[1] / 3\n";
            break;
        case 1:
            text += "  if ($x > 64 and in_range($EVENT_VELOCITY, 1, 100))\n    ignore_event($EVENT_ID)\n  "
                    "end if\n";
            break;
        case 2:
            text += "  $id := play_note($EVENT_NOTE + 12, $EVENT_VELOCITY, 0, -1) { a comment }\n";
            break;
        default:
            text += "  message(\"note \" & $EVENT_NOTE & \" velocity \" & $EVENT_VELOCITY)\n";
            break;
        }
    }
    return text + "end on\n";
}

void BM_CompileNoteCallback(benchmark::State& state)
{
    scripttest::BoundProgram b;
    const std::string text = NoteScript(state.range(0));
    for (auto _ : state)
    {
        b.program.Clear();
        b.program.ScriptCompile(text.c_str());
        benchmark::DoNotOptimize(b.program.callbacks);
    }
    if (!b.program.errorText.IsEmpty())
        state.SkipWithError(b.program.errorText.CStr());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CompileNoteCallback)->RangeMultiplier(4)->Range(16, 256);
} // namespace
