/*
 * Generates a program's system scripts from its settings and rebuilds its script slots. The
 * settings are first copied into a plain description, from which the generator makes three texts
 * for slots 5 to 7. The rebuild then runs in passes over all slots: replace the script objects,
 * compile them, and finally restore saved values and run the init callback. The rebuildPending
 * flag of each source links the steps, set when a text is written and cleared after init has run.
 */
#include "engine/core/SystemScripts.h"

#include "engine/base/EventRecords.h"
#include "engine/model/Group.h"
#include "engine/model/ModelServices.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int32_t FIRST_SYSTEM_SLOT = 5;

// The first zone of the group that has slices; -1 when none has.
int32_t FirstSlicedZone(const Program& program, int32_t group) noexcept
{
    for (int32_t z = 0; z < program.GetZoneCount(); ++z)
    {
        const Zone* zone = program.GetZone(z);
        if (zone != nullptr && zone->groupIdx == group && zone->slices.HasData())
            return z;
    }
    return -1;
}
} // namespace

SystemScriptProgram DescribeSystemScripts(const Program& program)
{
    SystemScriptProgram description;
    description.transpose = program.transpose;
    description.defaultKeyKeySwitch = program.defaultKeyKeySwitch;
    description.cc64Mode = static_cast<int16_t>(program.cc64Mode);
    // There is one entry per group, and a null group keeps its default entry, so an index into the
    // description equals the group index.
    description.groups.resize(static_cast<size_t>(std::max(program.GetGroupCount(), 0)));
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
    {
        const Group* group = program.GetGroup(g);
        if (group == nullptr)
            continue;
        SystemScriptGroup& out = description.groups[static_cast<size_t>(g)];
        out.releaseTrigger = group->releaseTrigger != 0;
        out.releaseTriggerNoteMonophonic = group->releaseTriggerNoteMonophonic != 0;
        // Slices are sequenced by script only in slice machine mode with auto play off; the zone
        // search below is skipped otherwise.
        out.sliceSequencer = group->playback.mode == static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE) &&
                             !group->playback.sliceAutoPlay;
        if (out.sliceSequencer)
            out.sliceZone = FirstSlicedZone(program, g);
        // Bounded by both array sizes, so neither the description nor the group's criteria is read
        // or written past its end.
        for (int32_t c = 0; c < SystemScriptGroup::CRITERIA && c < START_CRITERIA_COUNT; ++c)
        {
            const StartCriteria& in = group->startCriteria[c];
            SystemScriptCriterion& criterion = out.criteria[c];
            criterion.mode = in.mode;
            criterion.keyMin = in.key_min;
            criterion.keyMax = in.key_max;
            criterion.controller = in.controller;
            criterion.ccMin = in.cc_min;
            criterion.ccMax = in.cc_max;
            criterion.sliceZoneIdx = in.sliceZoneIdx;
            criterion.sliceZoneSliceIdx = in.sliceZoneSliceIdx;
            criterion.sequencerOnly = in.sequencerOnly;
            criterion.cycleClass = in.cycleClass;
            criterion.nextCriteria = in.nextCriteria;
        }
    }
    return description;
}

void WriteSystemScripts(Program& program)
{
    const SystemScriptTexts texts = SystemScriptGenerator::Generate(DescribeSystemScripts(program));
    const std::string* slots[] = {&texts.slot5, &texts.slot6, &texts.slot7};
    for (int32_t i = 0; i < 3; ++i)
    {
        ScriptSource& source = program.scriptSources[FIRST_SYSTEM_SLOT + i];
        source.sourceText = String(slots[i]->c_str());
        // Set even when the new text equals the old one, so the three system slots are recreated
        // on each call.
        source.rebuildPending = 1;
    }
}

void RebuildProgramScripts(Program& program)
{
    bool rebuilt[SCRIPT_SLOTS] = {};
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
    {
        const ScriptSource& source = program.scriptSources[s];
        // An empty source also counts as rebuilt, which removes a script left from an earlier
        // text. Slots with text and no pending mark keep their running script object.
        rebuilt[s] = source.sourceText.IsEmpty() || source.rebuildPending != 0;
        if (!rebuilt[s])
            continue;
        if (program.scripts[s] != nullptr)
        {
            // The slot is set to null at once, so it does not point to a destroyed script if
            // creation below is skipped or yields none.
            program.Services().DestroyScript(program.scripts[s]);
            program.scripts[s] = nullptr;
        }
        if (!source.sourceText.IsEmpty())
            program.CreateScript(s);
    }
    program.conditionNames.clear();

    // A separate pass, so that the script objects of all slots are in place before the first one
    // compiles. A source touched but not applied keeps its new object uncompiled.
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
    {
        const ScriptSource& source = program.scriptSources[s];
        if (rebuilt[s] && program.scripts[s] != nullptr && !source.sourceText.IsEmpty() &&
            source.touchedButNotApplied == 0)
            program.scripts[s]->ScriptCompile(source.sourceText.CStr());
    }

    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
    {
        ScriptSource& source = program.scriptSources[s];
        ScriptProgram* script = program.scripts[s];
        // A slot without a script keeps its pending mark, so if creating it failed, the next
        // rebuild tries again.
        if (script == nullptr)
            continue;
        // This script was not rebuilt and keeps its own state; the saved values are dropped so
        // they cannot overwrite it later.
        if (source.rebuildPending == 0)
        {
            source.persistentValues.clear();
            continue;
        }
        // The saved values must be handed over before the init callback runs, so that they are
        // there for it. The clear that follows gives the moved-from vector a defined, empty state.
        script->pendingPersistentValues = std::move(source.persistentValues);
        source.persistentValues.clear();
        EventRecord none;
        script->RunCallback(callbacktype::INIT, &none);
        // Cleared last, because the passes above and the test in this loop still read the flag.
        source.rebuildPending = 0;
    }
}
