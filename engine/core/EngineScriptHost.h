#pragma once

// What the engine asks of the script language while it processes events and
// edits its programs: running a callback of a compiled script on an event
// record, the polyphonic-variable slots, the held-key marks, the resumption
// of waiting callbacks, and the script programs of the programs' and the
// multi's script slots.
//
// ProgramScriptHost fills it over the script language's ScriptProgram and
// is what every engine uses unless a test sets another (Engine::SetScriptHost).
//
// Threads: the callback operations run on the audio thread inside event
// processing, under the engine lock and the event lock (noexcept, no
// allocation); Create/Destroy and the system scripts run on the control
// thread.

#include <cstdint>
#include <vector>

class Engine;
class String;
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
    virtual void RunCallback(ScriptProgram&, ScriptCallback, EventHeader&) noexcept = 0;
    // Copies every polyphonic variable of slot from (defaults when from < 0)
    // into slot to (0..8191).
    virtual void CopyPolyphonicSlot(ScriptProgram&, int32_t, int32_t) noexcept = 0;
    // Sets or clears bit key (0..127) of the script's held-key array.
    virtual void SetKeyHeld(ScriptProgram&, int32_t, bool) noexcept = 0;
    // Resumes the waiting callback the record names.
    virtual void Resume(ScriptProgram&, ResumeRecord&) noexcept = 0;

    // The script program of a program's slot (created or reused, cleared and
    // bound to the engine), and of a multi-script slot; freeing either.
    // Null when none can be had. Control thread.
    virtual ScriptProgram* CreateProgramScript(Engine&, Program&, int32_t, ScriptProgram* existing) = 0;
    virtual ScriptProgram* CreateMultiScript(Engine&, int32_t, ScriptProgram* existing) = 0;
    virtual void DestroyScript(ScriptProgram*) = 0;
    // Regenerates and recompiles the program's system scripts (they depend
    // on its zones' key and velocity ranges, trigger rules and pedal
    // settings). The engine suspends the program's slot around the call.
    // Control thread.
    virtual void RegenerateSystemScripts(Program&) = 0;
    // The script's persistent variables with their current values, one
    // "name value" line each, in place of lines: what a patch file saves.
    // Control thread, under the engine lock.
    virtual void WritePersistentValues(const ScriptProgram&, std::vector<String>& lines) = 0;
};
