// Run time of script callbacks on the audio thread: a note callback whose
// statements are the kinds scripts run per note (arithmetic on variables and
// built-ins, conditions, array reads and writes, string joins for a
// message), and a while loop of n passes, the interpreter's inner loop.
#include "engine/base/EventRecords.h"
#include "engine/script/ScriptProgram.h"
#include "tests/engine/script/ScriptTestEngine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
void BM_RunNoteCallback(benchmark::State& state)
{
    scripttest::BoundProgram b;
    std::string text = "on init\ndeclare $x\ndeclare $y\ndeclare %a[128]\nend on\non note\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        switch (i % 4)
        {
        case 0:
            text += "$x := ($EVENT_NOTE + " + std::to_string(i) + ") * 2 - %CC[1] / 3\n";
            break;
        case 1:
            text += "if ($x > 64 and in_range($EVENT_VELOCITY, 1, 100))\n$y := $y + 1\nend if\n";
            break;
        case 2:
            text += "%a[$EVENT_NOTE] := %a[$EVENT_NOTE] + sh_right($x, 1)\n";
            break;
        default:
            text += "message(\"note \" & $EVENT_NOTE & \" x \" & $x)\n";
            break;
        }
    text += "end on\n";
    if (!b.Compile(text).empty())
        state.SkipWithError(b.program.errorText.CStr());
    EventRecord note;
    note.note = 60;
    note.velocity = 100;
    note.channel = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.program.RunCallback(callbacktype::NOTE, &note));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunNoteCallback)->RangeMultiplier(4)->Range(16, 256);

void BM_RunWhileLoop(benchmark::State& state)
{
    scripttest::BoundProgram b;
    const std::string text = "on init\ndeclare $i\ndeclare $s\nend on\non note\n$i := 0\n$s := 0\nwhile ($i < " +
                             std::to_string(state.range(0)) + ")\n$s := $s + $i * 3\ninc($i)\nend while\nend on\n";
    if (!b.Compile(text).empty())
        state.SkipWithError(b.program.errorText.CStr());
    EventRecord note;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.program.RunCallback(callbacktype::NOTE, &note));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunWhileLoop)->Arg(1000)->Arg(50000);
} // namespace
