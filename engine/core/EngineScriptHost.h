#pragma once

// What the engine asks of the script language while it processes events:
// running a callback of a compiled script on an event record, the
// polyphonic-variable slots, the held-key marks and the resumption of
// waiting callbacks.
//
// The script language sits beside the engine and fills this interface
// (Engine::SetScriptHost). This base class stands in until it exists: a
// script program is never created (CreateProgramScript answers what it was
// given), and every callback does nothing, so events pass through unignored.
//
// Threads: the callback operations run on the audio thread inside event
// processing, under the engine lock and the event lock (noexcept, no
// allocation); Create/Destroy run on the control thread.

#include <cstdint>

class Program;
class ScriptProgram;
struct EventHeader;
struct ResumeRecord;

// Callback types of RunCallback.
enum class ScriptCallback : int32_t
{
    NOTE = 1,
    RELEASE = 2,
    CONTROLLER = 3,
    INIT = 4,
    UI_CONTROL = 5,
    MIDI_IN = 6,
    RPN = 7,
    NRPN = 8,
};

class EngineScriptHost
{
public:
    virtual ~EngineScriptHost() = default;

    // Runs the script's callback of that type for the record. A callback may
    // change the record and append records; one that ignores the event
    // stores its script slot in record.ignoredBy.
    virtual void RunCallback(ScriptProgram&, ScriptCallback, EventHeader&) noexcept {}
    // Copies every polyphonic variable of slot from (defaults when from < 0)
    // into slot to (0..8191).
    virtual void CopyPolyphonicSlot(ScriptProgram&, int32_t, int32_t) noexcept {}
    // Sets or clears bit key (0..127) of the script's held-key array.
    virtual void SetKeyHeld(ScriptProgram&, int32_t, bool) noexcept {}
    // Resumes the waiting callback the record names.
    virtual void Resume(ScriptProgram&, ResumeRecord&) noexcept {}

    // The script program of a program's slot (created or reused), and of a
    // multi-script slot; freeing either. Control thread.
    virtual ScriptProgram* CreateProgramScript(Program&, int32_t, ScriptProgram* existing)
    {
        return existing;
    }
    virtual ScriptProgram* CreateMultiScript(int32_t, ScriptProgram* existing) { return existing; }
    virtual void DestroyScript(ScriptProgram*) {}
    // Regenerates and recompiles the program's system scripts (they depend
    // on its zones' key and velocity ranges, trigger rules and pedal
    // settings). The engine suspends the program's slot around the call.
    // Control thread.
    virtual void RegenerateSystemScripts(Program&) {}
};
