// Sample purge and reload: purging the data of samples no note uses and
// loading them again, the used marks, the memory the samples take, and
// dropping and reloading the samples of a program's zones.
//
// Samples change only while no voice can read them: the slot (or the whole
// engine) is suspended for the whole operation, including a task the UI
// service runs, and a purge whose samples other slots share suspends the
// whole engine.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleLoadError.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int32_t PURGE_UNUSED = 1; // purge the unused samples, load the used ones
constexpr int32_t PURGE_ALL = 2;
constexpr int32_t RELOAD_ALL = 3;

// The argument record of a purge run as a task.
struct PurgeTaskArgs
{
    Engine* engine;
    int32_t index;
    bool isProgram;
    int32_t mode;
    int32_t zoneCount;
};

// The argument record of a reload run as a task.
struct ReloadTaskArgs
{
    Engine* engine;
    int32_t programIndex;
    int32_t group;
    bool selectedGroups;
};

// One zone whose sample is reloaded.
struct ReloadRecord
{
    Path path;
    int32_t zone = 0;
    bool wasVolatile = false;
    bool pending = true; // until the zone's sample is loaded again
};

int32_t RunPurgeTask(TaskProgress* progress, void* record)
{
    const auto& args = *static_cast<PurgeTaskArgs*>(record);
    args.engine->PurgeSamplesTask(args.index, args.isProgram, args.mode, args.zoneCount, progress);
    return 0;
}

int32_t RunReloadTask(TaskProgress* progress, void* record)
{
    const auto& args = *static_cast<ReloadTaskArgs*>(record);
    args.engine->ReloadSamplesTask(args.programIndex, args.group, args.selectedGroups, progress);
    return 0;
}

// The slots and programs a selection visits: index < 0 every slot and its
// used programs; a slot (isProgram false) its used programs; a global
// program index (isProgram true) that program. Programs in each slot's order
// of program numbers.
struct Selection
{
    std::vector<int32_t> slots;
    std::vector<Program*> programs;
};

Selection Select(const Rack& rack, int32_t index, bool isProgram)
{
    Selection selection;
    auto addSlot = [&](int32_t slot)
    {
        selection.slots.push_back(slot);
        const Container* container = rack.GetContainer(slot);
        for (int16_t number : container->GetProgramNumbers())
            if (Program* program = container->GetProgram(number))
                selection.programs.push_back(program);
    };
    if (index < 0)
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
            addSlot(slot);
    else if (!isProgram)
    {
        if (IsValidSlot(index))
            addSlot(index);
    }
    else if (IsValidGlobalProgram(index))
    {
        selection.slots.push_back(SlotOfProgram(index));
        if (Program* program = rack.GetProgram(index))
            selection.programs.push_back(program);
    }
    return selection;
}

bool GroupStreams(const Program& program, const Zone& zone) noexcept
{
    const Group* group = program.GetGroup(zone.groupIdx);
    return group != nullptr && group->playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING);
}

// A volatile sample holds the only copy of its data, so it is never purged.
bool WantsPurge(const Sample& sample, int32_t mode) noexcept
{
    if (sample.purged != 0 || sample.volatileMark != 0)
        return false;
    return mode == PURGE_ALL || (mode == PURGE_UNUSED && sample.touched == 0);
}

bool WantsReload(const Sample& sample, int32_t mode) noexcept
{
    if (sample.purged == 0)
        return false;
    return mode == RELOAD_ALL || (mode == PURGE_UNUSED && sample.touched != 0);
}

// Reads the sample's file again, keeping its used mark (used marks last until
// the next usage reset, a reload does not clear them). A failure leaves what
// Sample::LoadFile leaves and the pass goes on.
void LoadAgain(Sample& sample, bool purge)
{
    const uint8_t used = sample.touched;
    const Path path(sample.path);
    sample.LoadFile(path, sample.channelCount, purge, sample.loadFlags);
    sample.touched = used;
}

// The display text of the file name of a path.
String FileNameText(const Path& path)
{
    return path.GetName().GetDisplayString();
}

// Whether a zone of a slot other than slot refers to one of the samples.
bool SharedWithOtherSlots(const Rack& rack, int32_t slot, const std::unordered_set<const Sample*>& samples)
{
    for (int32_t other = 0; other < SLOT_COUNT; ++other)
    {
        if (other == slot)
            continue;
        const Container* container = rack.GetContainer(other);
        for (int16_t number : container->GetProgramNumbers())
        {
            const Program* program = container->GetProgram(number);
            if (program == nullptr)
                continue;
            for (int32_t z = 0; z < program->GetZoneCount(); ++z)
                if (samples.count(program->GetZone(z)->sample) != 0)
                    return true;
        }
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// Purge.

void Engine::PurgeSamples(int32_t index, bool isProgram, int32_t mode)
{
    if (mode < PURGE_UNUSED || mode > RELOAD_ALL)
        return;
    const int32_t slot = index < 0 ? -1 : isProgram ? SlotOfProgram(index) : index;
    if (index >= 0 && !IsValidSlot(slot))
        return;
    Selection selection = Select(rack, index, isProgram);

    int32_t zoneCount = 0;
    int32_t work = 0;
    double bytesToLoad = 0.0;
    std::unordered_set<const Sample*> changing;
    for (Program* program : selection.programs)
        for (int32_t z = 0; z < program->GetZoneCount(); ++z)
        {
            const Zone* zone = program->GetZone(z);
            const Sample* sample = zone->sample;
            if (sample == nullptr)
                continue;
            ++zoneCount;
            const bool reload = WantsReload(*sample, mode);
            if (!reload && !WantsPurge(*sample, mode))
                continue;
            ++work;
            changing.insert(sample);
            if (reload)
                bytesToLoad += sample->GetMemoryBytes(false, GroupStreams(*program, *zone));
        }

    for (int32_t visited : selection.slots)
        rack.slotActivity[visited] = 0;
    // With nothing to do no voice needs to fade. A sample that another slot's
    // zones play cannot change under a slot suspend alone.
    if (work == 0)
        return;
    const bool wholeEngine = slot < 0 || SharedWithOtherSlots(rack, slot, changing);
    if (wholeEngine)
        Suspend(false);
    else
        SuspendSlot(slot);
    if (bytesToLoad <= PURGE_TASK_BYTES || uiService == nullptr)
        PurgeSamplesTask(index, isProgram, mode, zoneCount, nullptr);
    else
    {
        PurgeTaskArgs args{this, index, isProgram, mode, zoneCount};
        uiService->RunTask(&RunPurgeTask, &args);
    }
    if (wholeEngine)
        Resume();
    else
        ResumeSlot(slot);
}

void Engine::PurgeSamplesTask(int32_t index, bool isProgram, int32_t mode, int32_t zoneCount,
                              TaskProgress* progress)
{
    const char* const text = "reloading samples";
    if (progress != nullptr)
    {
        progress->SetSteps(1, 0);
        progress->SetTitle("sample purge");
    }
    const double step = zoneCount > 0 ? 1.0 / zoneCount : 0.0;
    int32_t done = 0;
    for (Program* program : Select(rack, index, isProgram).programs)
    {
        for (int32_t z = 0; z < program->GetZoneCount(); ++z)
        {
            const Zone* zone = program->GetZone(z);
            Sample* sample = zone->sample;
            if (sample == nullptr)
                continue;
            if (progress != nullptr)
            {
                const float fraction = static_cast<float>(step * done);
                progress->SetProgress(&fraction, &text, -1);
                progress->AddLine(FileNameText(sample->path).CStr());
            }
            if (WantsPurge(*sample, mode))
                LoadAgain(*sample, true);
            else if (WantsReload(*sample, mode))
            {
                sample->preloadSize = GroupStreams(*program, *zone) ? program->qsxChannelPreloadSize : 0;
                LoadAgain(*sample, false);
            }
            ++done;
        }
        // The machine modes' analysis of the program's groups (tone machine,
        // time machine 2) is prepared here once the playback modes provide it.
    }
}

void Engine::ResetSampleUsage(int32_t index, bool isProgram)
{
    const Selection selection = Select(rack, index, isProgram);
    for (int32_t slot : selection.slots)
        rack.slotActivity[slot] = 0;
    for (Program* program : selection.programs)
        for (int32_t z = 0; z < program->GetZoneCount(); ++z)
            if (Sample* sample = program->GetZone(z)->sample)
                sample->touched = 0;
}

double Engine::GetSampleMemory(int32_t index, bool isProgram)
{
    const Selection selection = Select(rack, index, isProgram);
    for (Program* program : selection.programs)
        program->ClearSampleCountedMarks();
    double total = 0.0;
    for (Program* program : selection.programs)
        total += program->ComputeSampleMemory(true, true, true);
    return total;
}

bool Engine::HasVolatileSamples(int32_t index, bool isProgram) const
{
    for (const Program* program : Select(rack, index, isProgram).programs)
        if (program->HasVolatileSample())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Reload.

int32_t Engine::ReloadProgramSamples(int32_t programIndex, int32_t group, bool selectedGroups,
                                     bool synchronous)
{
    if (!ProgramExists(programIndex))
        return 0;
    const int32_t slot = SlotOfProgram(programIndex);
    SuspendSlot(slot);
    if (!synchronous && uiService != nullptr)
    {
        ReloadTaskArgs args{this, programIndex, group, selectedGroups};
        uiService->RunTask(&RunReloadTask, &args);
    }
    else
    {
        if (uiService != nullptr)
            uiService->ShowBusyCursor(true);
        ReloadSamplesTask(programIndex, group, selectedGroups, nullptr);
        if (uiService != nullptr)
            uiService->ShowBusyCursor(false);
    }
    ResumeSlot(slot);
    return 0;
}

int32_t Engine::ReloadSamplesTask(int32_t programIndex, int32_t group, bool selectedGroups,
                                  TaskProgress* progress)
{
    Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return 0;
    if (progress != nullptr)
    {
        progress->SetSteps(1, 0);
        progress->SetTitle("reloading samples");
    }

    // Collect: every loaded sample of the chosen zones is let go, its loops
    // taken back to the file's scale (the load divides them again).
    std::vector<ReloadRecord> records;
    for (int32_t z = 0; z < program->GetZoneCount(); ++z)
    {
        Zone* zone = program->GetZone(z);
        bool chosen = group < 0;
        if (!chosen && !selectedGroups)
            chosen = zone->groupIdx == group;
        else if (!chosen)
        {
            const Group* owner = program->GetGroup(zone->groupIdx);
            chosen = owner != nullptr && owner->selectedForEdit != 0;
        }
        Sample* sample = zone->sample;
        if (!chosen || sample == nullptr || sample->purged != 0)
            continue;
        records.push_back({sample->path, z, sample->volatileMark != 0, true});
        zone->ScaleLoops(sample->loopScaleFactor, true);
        zone->sample = nullptr;
        samplePool.ReleaseSample(sample, true);
    }

    // Reload, until the user declines to go on.
    const int32_t n = static_cast<int32_t>(records.size());
    for (int32_t k = 0; k < n; ++k)
    {
        ReloadRecord& record = records[static_cast<size_t>(k)];
        if (progress != nullptr)
        {
            const float fraction = static_cast<float>(k * (1.0 / n));
            String text;
            text.Format("reloading sample %d / %d", k + 1, n);
            const char* const line = text.CStr();
            progress->SetProgress(&fraction, &line, -1);
            progress->AddLine(FileNameText(record.path).CStr());
        }
        const int32_t result = LoadZoneSample(programIndex, record.zone, record.path, nullptr);
        if (result == 0)
        {
            record.pending = false;
            program->GetZone(record.zone)->sample->volatileMark = record.wasVolatile ? 1 : 0;
        }
        else if (result == SAMPLE_LOAD_STOPPED)
            break;
    }

    // Drop the zones left without their sample, last first, so that the
    // indexes of the others stay valid.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->pending)
            program->DeleteZone(it->zone);
    return 0;
}

bool Engine::GroupHasNonFileSamples(int32_t programIndex, int32_t group) const
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return false;
    for (int32_t z = 0; z < program->GetZoneCount(); ++z)
    {
        const Zone* zone = program->GetZone(z);
        if (zone->groupIdx != group || zone->sample == nullptr)
            continue;
        const PathKind kind = zone->sample->path.GetKind();
        if (kind != PathKind::Plain && kind != PathKind::InMonolith)
            return true;
    }
    return false;
}
