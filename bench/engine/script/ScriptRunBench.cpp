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

// A multi script's midi_in callback of the kind that filters every MIDI
// event of a song: the event's fields into variables, switches (buttons)
// and range tests on the command and controller number, and a mark per
// channel. The script names no affected list, so a run asks the engine for
// none.
void BM_RunMidiInFilter(benchmark::State& state)
{
    scripttest::BoundProgram b(false);
    const std::string text =
        "on init\ndeclare ui_button $Perf\ndeclare ui_button $Sound\ndeclare $cmd\n"
        "declare $ch\ndeclare $cc\ndeclare $drop\ndeclare %played[16]\nend on\n"
        "on midi_in\n$cmd := $MIDI_COMMAND\n$ch := $MIDI_CHANNEL\n$drop := 0\n"
        "if (in_range($ch, 0, 15) and $cmd = $MIDI_COMMAND_NOTE_ON and $MIDI_BYTE_2 > 0)\n"
        "%played[$ch] := 1\nend if\n"
        "if ($cmd = $MIDI_COMMAND_CC)\n$cc := $MIDI_BYTE_1\n"
        "if ($Perf = 0 and (in_range($cc, 1, 2) or in_range($cc, 64, 69) or $cc = 84))\n"
        "$drop := 1\nend if\n"
        "if ($Sound = 0 and in_range($cc, 70, 79))\n$drop := 1\nend if\nend if\n"
        "if ($drop = 1)\nignore_midi\nend if\nend on\n";
    if (!b.Compile(text).empty())
        state.SkipWithError(b.program.errorText.CStr());
    b.program.RunCallback(callbacktype::INIT, nullptr);
    b.engine.slots = {0, 1, 2, 3};
    MidiEventRecord events[2];
    events[0].status = 0x90;
    events[0].data1 = 60;
    events[0].data2 = 100;
    events[1].status = 0xB0;
    events[1].data1 = 66;
    events[1].data2 = 127;
    int32_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(b.program.RunCallback(callbacktype::MIDI_IN, &events[i]));
        i ^= 1;
        if (b.engine.runtime.calls.size() >= 4096) // the recorded ignore_midi statements
            b.engine.runtime.calls.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunMidiInFilter);
} // namespace
