/*
 * Connects the engine to the script language: most calls are handed straight to the ScriptProgram,
 * and the create functions prepare one for its engine and slot. Creation clears the script before
 * binding it, whether it is new or reused. For a program script it then resizes the group buffers
 * of all the program's scripts under the engine lock. Regenerating writes the system script
 * sources first and then rebuilds the scripts from them.
 */
#include "engine/core/ProgramScriptHost.h"

#include "engine/base/EventRecords.h"
#include "engine/core/Engine.h"
#include "engine/core/SystemScripts.h"
#include "engine/model/Program.h"
#include "engine/script/ScriptProgram.h"

#include <memory>
#include <new>

ProgramScriptHost& ProgramScriptHost::Shared() noexcept
{
    static ProgramScriptHost host;
    return host;
}

void ProgramScriptHost::RunCallback(ScriptProgram& script, ScriptCallback type, EventHeader& record) noexcept
{
    script.RunCallback(static_cast<int32_t>(type), &record);
}

void ProgramScriptHost::CopyPolyphonicSlot(ScriptProgram& script, int32_t from, int32_t to) noexcept
{
    script.CopyPolyphonicSlot(from, to);
}

void ProgramScriptHost::SetKeyHeld(ScriptProgram& script, int32_t key, bool held) noexcept
{
    script.SetKeyDown(key, held);
}

void ProgramScriptHost::Resume(ScriptProgram& script, ResumeRecord& record) noexcept
{
    // The engine's resume record holds its script pointers untyped. They are cast back to the
    // script types here, so they must have come from a wait of this same script language. The wait
    // record is a local and lives only until ScriptResume returns.
    ScriptWaitRecord wait;
    wait.dueTime = record.time;
    wait.event = record.event;
    wait.resumeAt = static_cast<const ScriptStmtNode*>(record.resumeAt);
    wait.callbackType = record.callbackType;
    wait.function = static_cast<ScriptFunction*>(const_cast<void*>(record.function));
    wait.programIndex = record.programIndex;
    wait.scriptSlot = record.scriptSlot;
    wait.script = static_cast<const ScriptProgram*>(record.script);
    wait.generation = record.generation;
    wait.active = 1;
    script.ScriptResume(wait);
}

ScriptProgram* ProgramScriptHost::CreateProgramScript(Engine& engine, Program& program, int32_t scriptSlot,
                                                      ScriptProgram* existing)
{
    // An existing object is reused at its address, so pointers to it stay valid; only a new one
    // can fail to allocate, which gives null.
    ScriptProgram* script = existing != nullptr ? existing : new (std::nothrow) ScriptProgram();
    if (script == nullptr)
        return nullptr;
    script->Clear();
    script->Bind(&engine, program.globalIndex, scriptSlot, &program.conditionNames);

    // Every script of the program gets room for one entry per group. The
    // buffers are made before and freed after the lock; only the exchange
    // happens under it, so that a running callback never sees half of it.
    ScriptProgram* scripts[SCRIPT_SLOTS] = {};
    // The slot being created uses the local pointer, because the program may not hold the new
    // script yet.
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
        scripts[s] = s == scriptSlot ? script : program.GetScript(s);
    const int32_t groups = program.GetGroupCount();
    std::unique_ptr<int16_t[]> buffers[SCRIPT_SLOTS];
    // With no groups the buffers stay null, and the exchange below still takes the old ones away
    // from the scripts.
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
        if (scripts[s] != nullptr && groups > 0)
            buffers[s].reset(new (std::nothrow) int16_t[static_cast<size_t>(groups)]);
    {
        GP_Lock lock(engine.engineLock);
        // Each call hands in the new buffer and gets the old one back into the same element. The
        // old buffers are therefore freed when the function returns, after the lock's scope has
        // closed.
        for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
            if (scripts[s] != nullptr)
                buffers[s] = scripts[s]->SetGroupsAffectedBuffer(std::move(buffers[s]), groups);
    }
    return script;
}

ScriptProgram* ProgramScriptHost::CreateMultiScript(Engine& engine, int32_t scriptSlot,
                                                    ScriptProgram* existing)
{
    ScriptProgram* script = existing != nullptr ? existing : new (std::nothrow) ScriptProgram();
    if (script == nullptr)
        return nullptr;
    script->Clear();
    // Program index -1 and a null condition list mark a script that belongs to no program.
    script->Bind(&engine, -1, scriptSlot, nullptr);
    return script;
}

void ProgramScriptHost::DestroyScript(ScriptProgram* script)
{
    delete script;
}

void ProgramScriptHost::WritePersistentValues(const ScriptProgram& script, std::vector<String>& lines)
{
    script.WritePersistentVariables(lines);
}

void ProgramScriptHost::RegenerateSystemScripts(Program& program)
{
    // The order matters: writing marks the system slots as pending, and the rebuild acts on that
    // mark.
    WriteSystemScripts(program);
    RebuildProgramScripts(program);
}
