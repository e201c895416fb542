#pragma once

// The engine's script host over the script language: callbacks, slots,
// held keys and resumes go to the ScriptProgram concerned; script programs
// are created, cleared and bound to their engine, program and slot here.
//
// It holds no state: one instance (Shared) serves every engine.
//
// Threads: as EngineScriptHost.

#include "engine/core/EngineScriptHost.h"

class ProgramScriptHost : public EngineScriptHost
{
public:
    static ProgramScriptHost& Shared() noexcept;

    void RunCallback(ScriptProgram& script, ScriptCallback type, EventHeader& record) noexcept override;
    void CopyPolyphonicSlot(ScriptProgram& script, int32_t from, int32_t to) noexcept override;
    void SetKeyHeld(ScriptProgram& script, int32_t key, bool held) noexcept override;
    void Resume(ScriptProgram& script, ResumeRecord& record) noexcept override;

    // Also gives every script of the program a %GROUPS_AFFECTED buffer with
    // room for the program's groups, exchanged under the engine lock.
    ScriptProgram* CreateProgramScript(Engine& engine, Program& program, int32_t scriptSlot,
                                       ScriptProgram* existing) override;
    ScriptProgram* CreateMultiScript(Engine& engine, int32_t scriptSlot, ScriptProgram* existing) override;
    void DestroyScript(ScriptProgram* script) override;
    // Placeholder for the system scripts (sustain pedal, release triggers,
    // key select, start criteria, slices, transposition): none is
    // generated yet.
    void RegenerateSystemScripts(Program& program) override;
    void WritePersistentValues(const ScriptProgram& script, std::vector<String>& lines) override;
};
