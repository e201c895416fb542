#pragma once

// What the script language needs of the engine that owns its scripts. The
// engine implements it; the script library reaches the engine through
// nothing else.
//
// The engine owns one source scanner and one built-in name scanner for all
// its scripts, and the one message text of all its scripts. The run-time
// services that callbacks use join this interface as the statements that
// need them arrive.

#include <cstdint>

class BuiltinNameScanner;
class ScriptMessageText;
class ScriptScanner;

class ScriptEngine
{
public:
    virtual ~ScriptEngine() = default;

    // ---- Compile time (control thread)

    // The engine's source scanner; ScriptProgram::ScriptCompile takes its
    // lock for a whole compile.
    virtual ScriptScanner& GetSourceScanner() noexcept = 0;
    // The engine's built-in name scanner (stateless: any thread).
    virtual const BuiltinNameScanner& GetBuiltinNameScanner() const noexcept = 0;

    // ---- Run time (audio thread, under the engine lock, no allocation)

    // The engine's script message text.
    virtual ScriptMessageText& GetScriptMessageText() noexcept = 0;
    // Fills buffer (room for capacity entries) with the groups of the
    // program (global index) that a note on that engine channel with that
    // velocity would start, in order of first appearance and without
    // repeats, and sets count. A negative note stands for the program's
    // lowest mapped key, a negative velocity for any velocity. Leaves count
    // alone when the program has no key table.
    virtual void FillNoteCallbackEvent(int32_t programIndex, int32_t channel, int32_t note, int32_t velocity,
                                       int16_t& count, int16_t* buffer, int32_t capacity) noexcept = 0;
    // Fills buffer (room for capacity entries) with the instrument slots, in
    // slot order, that listen on the engine channel, and sets count.
    virtual void FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                                       int32_t capacity) noexcept = 0;
};
