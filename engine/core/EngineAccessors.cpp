// Access by numeric key to values deep inside a program: zone values, group
// output routing and the voice monitor; and the regeneration of system
// scripts that a zone range change asks for.

#include "engine/core/Engine.h"
#include "engine/core/SystemScripts.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/model/VoiceMonitor.h"
#include "engine/params/ParamConversion.h"
#include "engine/script/ScriptProgram.h"

#include <bit>
#include <cmath>

namespace
{
constexpr int32_t LAST_INTEGER_KEY = 8; // keys 0..8 take integers, 9..11 floats
} // namespace

// Stores a zone value given as a raw 32-bit pattern: for keys 0..8 that is the integer itself, for
// the float keys the bits of a float. An unknown program or zone leaves everything as it was.
// Scripts are refreshed only when SetValue returns true and the caller asks for it, and then for
// this one program.
void Engine::SetZoneValue(int32_t programIndex, int32_t zoneIndex, int32_t key, int32_t value,
                          bool refreshScripts)
{
    Program* program = rack.GetProgram(programIndex);
    Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
    if (zone == nullptr)
        return;
    if (zone->SetValue(key, static_cast<uint32_t>(value)) && refreshScripts)
        RefreshSystemScripts(programIndex, false);
}

void Engine::SetZoneValue(int32_t programIndex, int32_t zoneIndex, int32_t key, float value,
                          bool refreshScripts)
{
    // Integer keys need a real conversion to a whole number. Other keys, including negative ones,
    // skip this branch and pass their bits on unchanged.
    if (key >= 0 && key <= LAST_INTEGER_KEY)
    {
        // With the default rounding mode, halves go to the even neighbour: 2.5 becomes 2 and 3.5
        // becomes 4.
        const float rounded = std::nearbyint(value);
        // The range is tested before the cast, because converting a float that does not fit the
        // integer type is undefined. 40000.0 becomes 32767 and -40000.0 becomes -32768; a NaN
        // fails both comparisons and so also ends at -32768.
        const int32_t whole = rounded >= -32768.0f && rounded <= 32767.0f ? static_cast<int32_t>(rounded)
                              : rounded > 0.0f                            ? 32767
                                                                          : -32768; // and not a number
        SetZoneValue(programIndex, zoneIndex, key, whole, refreshScripts);
        return;
    }
    // The bits travel through the integer overload untouched: 1.0f arrives at the zone as
    // 0x3F800000, not as 1.
    SetZoneValue(programIndex, zoneIndex, key, std::bit_cast<int32_t>(value), refreshScripts);
}

int32_t Engine::GetGroupOutRouting(int32_t programIndex, int32_t groupIndex, int32_t source,
                                   int32_t output) noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    const Group* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return 0;
    const int32_t n = program->GetOutputChannelCount();
    // There is one routing table per channel count, and the table for n channels sits at index n -
    // 1, so six channels use outRouting[5]. A count without a table reads as 0, the same result as
    // for a missing group.
    if (n < 1 || n > ROUTING_TABLE_COUNT)
        return 0;
    return group->outRouting[n - 1].Get(source, output);
}

void Engine::SetGroupOutRouting(int32_t programIndex, int32_t groupIndex, int32_t source, int32_t output,
                                int32_t level) noexcept
{
    Program* program = rack.GetProgram(programIndex);
    Group* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    const int32_t n = program->channelCount;
    if (n < 1 || n > ROUTING_TABLE_COUNT)
        return;
    group->outRouting[n - 1].Set(source, output, level);
}

// Returns the normalised value of a monitored parameter, or -1 when there is none: an unmonitored
// tag, a slot index out of range, no voice of the group in the voice list, or a monitor slot not
// yet marked valid.
float Engine::GetMonitoredValue(int32_t programIndex, int32_t groupIndex, int32_t slotIndex,
                                int32_t tag) noexcept
{
    const VoiceMonitor::Place* place = VoiceMonitor::FindPlace(tag);
    if (place == nullptr || programIndex < 0 || groupIndex < 0)
        return -1.0f;
    int32_t offset = 0; // only an indexed tag takes the slot index, which must fall in its range
    if (place->count > 1)
    {
        if (slotIndex < 0 || slotIndex >= place->count)
            return -1.0f;
        offset = slotIndex;
    }
    // The voice list belongs to the audio thread: it is walked under the
    // engine lock (between blocks).
    GP_Lock lock(engineLock);
    const Voice* watched = nullptr;
    // The walk ends at the first voice of the group; which of several voices it is does not
    // matter, as it only proves that the group has one.
    for (const Voice* v = voices.first; v != nullptr && watched == nullptr; v = v->next)
        if (v->programIndex == programIndex && v->groupIndex == groupIndex)
            watched = v;
    if (watched == nullptr)
        return -1.0f;
    // Watch comes before the valid test, so the group is named to the monitor even when this call
    // still has to answer -1.
    rack.monitor.Watch(programIndex, groupIndex);
    // The places of an indexed tag lie side by side: first 4 with slot index 2 reads monitor slot
    // 6. The lock is still held here and covers these reads too.
    const int32_t slot = place->first + offset;
    if (rack.monitor.valid[slot] == 0)
        return -1.0f;
    return ConvertParameterValue(tag, ParamForm::NATIVE, ParamForm::NORMALISED, rack.monitor.values[slot],
                                 nullptr, 0);
}

// Calls each for the programs that index selects: a negative index means all used slots, with
// slotFlag set it is a slot number, otherwise a global program index. An index that names nothing
// calls nothing. The callback runs while the engine or the slot is suspended, so it may rebuild
// what playback reads.
template <typename Each> void Engine::ForEachProgramInRange(int32_t index, bool slotFlag, Each each)
{
    // A negative only lets every program of the container through; otherwise just the one with
    // that global index.
    auto programs = [&each](Container& container, int32_t only)
    {
        for (int16_t number : container.GetProgramNumbers())
            if (Program* program = container.GetProgram(number))
                if (only < 0 || program->globalIndex == only)
                    each(*program);
    };
    if (index < 0)
    {
        Suspend(false);
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
            if (Container* container = rack.GetContainer(slot); container != nullptr && container->IsUsed())
                programs(*container, -1);
        Resume();
        return;
    }
    const int32_t slot = slotFlag ? index : SlotOfProgram(index);
    Container* container = IsValidSlot(slot) ? rack.GetContainer(slot) : nullptr;
    // The program check applies only when index is a program; with slotFlag set, the slot check
    // above has already covered it.
    if (container == nullptr || (!slotFlag && !IsValidGlobalProgram(index)))
        return;
    // For a single slot or program only the slot concerned is suspended, so the other slots need
    // not stop.
    SuspendSlot(slot);
    programs(*container, slotFlag ? -1 : index);
    ResumeSlot(slot);
}

// The full refresh after a change of zone ranges: the zone lists and the key table are brought up
// to date first, then the scripts are regenerated from the program in that state.
void Engine::RefreshSystemScripts(int32_t index, bool slotFlag)
{
    ForEachProgramInRange(index, slotFlag,
                          [this](Program& program)
                          {
                              program.RebuildGroupZoneLists();
                              program.RebuildKeyTable();
                              scriptHost->RegenerateSystemScripts(program);
                          });
}

// The lighter variant: it regenerates the scripts but leaves the zone lists and the key table as
// they are.
void Engine::RebuildSystemScript(int32_t index, bool slotFlag)
{
    ForEachProgramInRange(index, slotFlag, [this](Program& program) { scriptHost->RegenerateSystemScripts(program); });
}

void Engine::GenerateSystemScripts(int32_t programIndex)
{
    if (Program* program = rack.GetProgram(programIndex))
        WriteSystemScripts(*program);
}

void Engine::RebuildMultiScripts()
{
    // The scripts read the folders as they are now (a content folder chosen
    // since the engine started).
    RefreshScriptFolders(-1);
    Suspend(false);
    // Resumes the engine however the method is left, also when a compile or callback below throws.
    struct Resumer
    {
        Engine& engine;
        ~Resumer() { engine.Resume(); }
    } resumer{*this};

    // Three passes, so that every outdated script is cleared before the first one compiles, and
    // all are compiled before the first init callback runs. A script whose text is empty is
    // cleared even without a pending rebuild.
    for (int32_t k = 0; k < MULTI_SCRIPT_SLOTS; ++k)
    {
        const ScriptSource& source = rack.multiScripts[k];
        ScriptProgram* script = rack.multiScriptPrograms[k];
        if (script != nullptr && (source.sourceText.IsEmpty() || source.rebuildPending != 0))
            script->Clear();
    }
    for (int32_t k = 0; k < MULTI_SCRIPT_SLOTS; ++k)
    {
        const ScriptSource& source = rack.multiScripts[k];
        ScriptProgram* script = rack.multiScriptPrograms[k];
        // Text that was edited but not applied is not compiled; such a script was cleared above
        // and stays so.
        if (script != nullptr && source.rebuildPending != 0 && !source.sourceText.IsEmpty() &&
            source.touchedButNotApplied == 0)
            script->ScriptCompile(source.sourceText.CStr());
    }
    for (int32_t k = 0; k < MULTI_SCRIPT_SLOTS; ++k)
    {
        ScriptSource& source = rack.multiScripts[k];
        ScriptProgram* script = rack.multiScriptPrograms[k];
        if (source.rebuildPending == 0 || script == nullptr)
        {
            // Stored values belong to one rebuild only; without one they are dropped, so that they
            // cannot turn up in a later one.
            source.persistentValues.clear();
            continue;
        }
        // The stored values replace what the init callback sets, in order.
        script->pendingPersistentValues = std::move(source.persistentValues);
        // A moved-from container may still hold something, so it is emptied explicitly.
        source.persistentValues.clear();
        script->RunCallback(callbacktype::INIT, nullptr);
        // The flag falls last because all three passes read it.
        source.rebuildPending = 0;
    }
}
