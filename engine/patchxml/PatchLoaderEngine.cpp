// The automation seams of the patch loaders: both formats add their
// automation objects to the lists of the rack they load into.

#include "engine/patchxml/PatchLoaderEngine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"

namespace
{
// The list an automation object of the owner goes into; null when the
// owner does not exist.
AutomationList* OwnerList(Rack& rack, AutomationOwner owner, int32_t programIndex, int32_t groupIndex, int32_t slot)
{
    switch (owner)
    {
    case AutomationOwner::CONTAINER:
    {
        Container* container = rack.GetContainer(slot);
        return container != nullptr ? &container->automation : nullptr;
    }
    case AutomationOwner::PROGRAM:
    {
        Program* program = rack.GetProgram(programIndex);
        return program != nullptr ? &program->automation : nullptr;
    }
    case AutomationOwner::GROUP:
    {
        Program* program = rack.GetProgram(programIndex);
        Group* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
        return group != nullptr ? &group->automation : nullptr;
    }
    }
    return nullptr;
}
} // namespace

bool PatchLoaderEngine::ReadAutomationObject(AutomationOwner owner, int32_t programIndex, int32_t groupIndex,
                                             int32_t slot, const ParameterSource& list)
{
    Rack& rack = GetRack();
    AutomationList* objects = OwnerList(rack, owner, programIndex, groupIndex, slot);
    if (objects == nullptr)
        return false;
    // A slot's own object is addressed by the slot (its program index
    // divided by 128), whatever program the loader read last; objects above
    // the group level address no group.
    if (owner == AutomationOwner::CONTAINER)
        programIndex = MakeGlobalProgramIndex(slot, 0);
    if (owner != AutomationOwner::GROUP)
        groupIndex = -1;
    AutObj& object = objects->Append();
    object.ReadXml(programIndex, groupIndex, list);
    object.engine = &rack.Services();
    if (object.parTag == 0)
    {
        objects->RemoveAt(objects->Count() - 1);
        return false;
    }
    return true;
}

bool PatchLoaderEngine::ReadLegacyAutomationObject(AutomationOwner owner, int32_t programIndex, int32_t groupIndex,
                                                   const ParameterSource& list, uint16_t /*version*/)
{
    if (owner == AutomationOwner::CONTAINER)
        return false;
    Rack& rack = GetRack();
    AutomationList* objects = OwnerList(rack, owner, programIndex, groupIndex, -1);
    if (objects == nullptr)
        return false;
    AutObj& object = objects->Append();
    object.ReadLegacyAssignment(list, owner == AutomationOwner::GROUP ? groupIndex : -1, programIndex);
    object.engine = &rack.Services();
    return true;
}
