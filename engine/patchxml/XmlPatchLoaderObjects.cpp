// The object element actions of the XML patch loader: Z2_Bank,
// Z2_Container, Z2_Program, Z2_Group and Z2_Zone create or prepare their
// object at the start tag and make it current; their end tags finish it.

#include "engine/patchxml/XmlPatchLoader.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

void XmlPatchLoader::BeginBank(const char* name, const char* version)
{
    if (!IsBuilding())
        return;
    Rack& rack = GetRack();
    rack.Reset();
    rack.ResetOutputs();
    rack.name = String(name);
    rack.version = ReadXmlVersion(version);
    baseSlot = -1;
    currentProgram = -1;
    currentGroup = -1;
    currentZone = -1;
}

void XmlPatchLoader::EndBank()
{
    if (!IsBuilding())
        return;
    Rack& rack = GetRack();
    // The outputs read since BeginBank get their places in the rack's output
    // buffers (the render copies only placed channels to the host).
    rack.PlaceOutputChannels();
    rack.UpdateOutputEffects(false, false);
    rack.UpdateEffectiveMute();
}

void XmlPatchLoader::BeginContainer(const char* index, const char* name, const char* type, const char* version)
{
    if (!IsBuilding())
        return;
    const SlotState state = std::strcmp(type, "single_program") == 0  ? SlotState::SINGLE
                            : std::strcmp(type, "multi_program") == 0 ? SlotState::BANK
                                                                      : SlotState::EMPTY;
    switch (mode)
    {
    case PatchLoadMode::INSTRUMENT:
        baseSlot = SlotOfProgram(target);
        break;
    case PatchLoadMode::BANK:
        baseSlot = target;
        break;
    case PatchLoadMode::MULTI:
        baseSlot = ReadXmlInt(index);
        break;
    default:
        break;
    }
    // A slot outside the rack: the container and everything in it are
    // passed over.
    if (!IsValidSlot(baseSlot))
    {
        baseSlot = -1;
        return;
    }
    if (state != SlotState::BANK)
        return;
    Rack& rack = GetRack();
    rack.ActivateSlot(baseSlot);
    Container* container = rack.GetContainer(baseSlot);
    container->name = String(name);
    container->version = ReadXmlVersion(version);
}

void XmlPatchLoader::EndContainer()
{
    if (!IsBuilding())
        return;
    baseSlot = -1;
}

void XmlPatchLoader::BeginProgram(const char* index, const char* name, const char* version)
{
    if (!IsBuilding())
        return;
    zoneDeleted = false;
    bytesLoaded = 0.0;
    ++programsRead;
    switch (mode)
    {
    case PatchLoadMode::INSTRUMENT:
        currentProgram = target;
        break;
    case PatchLoadMode::MULTI:
    case PatchLoadMode::BANK:
    {
        // A program number or a slot outside the rack: the program and
        // everything in it are passed over.
        const int32_t number = ReadXmlInt(index);
        currentProgram = IsValidSlot(baseSlot) && IsValidProgramNumber(number)
                             ? MakeGlobalProgramIndex(baseSlot, number)
                             : -1;
        break;
    }
    default:
        break;
    }
    Program* program =
        IsValidGlobalProgram(currentProgram) ? GetRack().PrepareEmptyProgram(currentProgram) : nullptr;
    if (program == nullptr)
    {
        currentProgram = -1;
        return;
    }
    program->name = String(name);
    program->version = ReadXmlVersion(version);
}

void XmlPatchLoader::EndProgram()
{
    if (!IsBuilding())
        return;
    Program* program = CurrentProgram();
    if (program == nullptr)
    {
        currentProgram = -1;
        return;
    }
    for (int32_t g = 0; g < program->GetGroupCount(); ++g)
    {
        Group& group = *program->GetGroup(g);
        // With its zones loaded, a streaming group is checked once more:
        // a sample that is not a plain file or a container member cannot
        // stream, and the group plays from memory.
        if (group.playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING) &&
            engine->GroupHasUnstreamableSample(currentProgram, g))
        {
            group.playback.mode = static_cast<int32_t>(PlaybackModeId::SAMPLER);
            engine->ReloadProgramSamples(currentProgram, g, false, true);
        }
        engine->ValidateModulationAssignments(group);
        group.beingLoaded = 0;
        group.RebuildModules(false);
    }
    program->ValidateActiveGroup();
    engine->RemoveStaleAutomation(*program);
    program->ApplyGroupSettingsToSamples();
    if (Container* container = GetRack().GetContainer(SlotOfProgram(currentProgram)))
        container->SetOutput(container->outputIndex, true);
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    if (program->masterZoneIdx >= program->GetZoneCount() || zoneDeleted)
        engine->ClearZoneSelection(currentProgram);
    program->MarkZonesChanged();
    currentProgram = -1;
}

void XmlPatchLoader::BeginGroup(const char*, const char* name, const char* version)
{
    if (!IsBuilding())
        return;
    currentGroup = -1;
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    const int32_t index = program->AddGroup(-1);
    Group* group = program->GetGroup(index);
    if (group == nullptr)
        return;
    currentGroup = index;
    group->beingLoaded = 1;
    group->name = String(name);
    group->version = ReadXmlVersion(version);
}

void XmlPatchLoader::EndGroup()
{
    if (!IsBuilding())
        return;
    currentGroup = -1;
}

void XmlPatchLoader::BeginZone(const char*, const char* groupIdx, const char* version)
{
    if (!IsBuilding())
        return;
    currentZone = -1;
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    const int32_t index = program->AddZone(ReadXmlInt(groupIdx));
    Zone* zone = program->GetZone(index);
    if (zone == nullptr)
        return;
    currentZone = index;
    zone->version = ReadXmlVersion(version);
}

void XmlPatchLoader::EndZone()
{
    if (!IsBuilding())
        return;
    Program* program = CurrentProgram();
    Zone* zone = CurrentZone();
    if (program != nullptr && zone != nullptr)
    {
        if (zone->sample != nullptr)
            ReportZoneProgress(*program, *zone->sample);
        else
        {
            program->DeleteZone(currentZone);
            zoneDeleted = true;
        }
    }
    currentZone = -1;
}

void XmlPatchLoader::BeginPreset(const char*)
{
    // A module preset is never loaded into an object: the load that meets
    // one is undone.
    if (!IsBuilding())
        return;
    discard = true;
}

void XmlPatchLoader::SetCurrentOutput(int32_t index)
{
    currentOutput = index;
}
