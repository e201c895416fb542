// The automation maps of the instrument slots and the engine's side of the
// automation objects: building the maps, finding host-parameter bindings,
// the channel filter of controller messages, writing automated values
// through the parameter setter and keeping the objects' current values in
// step with the parameters.

#include "engine/core/Engine.h"
#include "engine/core/ProgramMaintenance.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/params/EngineParamTable.h"
#include "gp/src/Common/GP_Error.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace
{
constexpr int32_t FIRST_SLOT_TAG = 142; // the slot's volume, pan and aux sends
constexpr int32_t LAST_SLOT_TAG = 147;

// Both ends are included. SyncAutomationValues uses this to look in the slot's own list rather
// than in a program's or group's.
bool IsSlotTag(int32_t tag)
{
    return tag >= FIRST_SLOT_TAG && tag <= LAST_SLOT_TAG;
}

// The map entry of an address in a slot's maps; null for an unknown mode or
// an address outside the map.
int32_t* MapEntry(Container& container, int32_t mode, int32_t address)
{
    // An entry holds the index in automationLinks of the first link for that address, or a
    // negative number when nothing is assigned. The pointer leads into the container itself, so
    // writing through it changes the map.
    if (mode == AutObj::MODE_MIDI_CONTROLLER && address >= 0 && address < Container::CONTROLLER_MAP_SIZE)
        return &container.controllerMap[address];
    if (mode == AutObj::MODE_HOST_PARAMETER && address >= 0 && address < Container::HOST_MAP_SIZE)
        return &container.hostMap[address];
    return nullptr;
}

// Visits the lists of a slot in map order: the slot's own, then per program
// (in the slot's order) the program's and its groups' in group order.
template <typename Visit> void ForEachAutomationList(Container& container, Visit&& visit)
{
    // This order is also the order within a chain, since a rebuild appends links as it visits: for
    // the same address, the slot's own objects come before those of programs and groups.
    visit(container.automation);
    for (int16_t number : container.GetProgramNumbers())
    {
        Program* program = container.GetProgram(number);
        if (program == nullptr)
            continue;
        visit(program->automation);
        for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            visit(program->GetGroup(g)->automation);
    }
}
} // namespace

// A negative slot clears the maps of all slots.
void Engine::ClearAutomationMaps(int32_t slot)
{
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
        if (slot < 0 || s == slot)
            rack.GetContainer(s)->ClearAutomationMaps();
}

// Refills the maps of one slot, or of all when slot is negative. With underEngineLock set the
// method takes the lock itself; otherwise locking is left to the caller. The links store the
// addresses of the automation objects, so after a change that moves or removes objects in a list
// the maps must be rebuilt before anyone walks them.
void Engine::RebuildAutomationMaps(int32_t slot, bool underEngineLock)
{
    if (underEngineLock)
        engineLock.Enter();
    ClearAutomationMaps(slot);
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        if (slot >= 0 && s != slot)
            continue;
        Container& container = *rack.GetContainer(s);
        ForEachAutomationList(container, [&](AutomationList& list) {
            for (AutObj& object : list)
            {
                // The object's own slot must be the one rebuilt: a link in
                // the maps of another slot would outlive that slot's next
                // rebuild.
                if (object.programIndex < 0)
                {
                    GP_DebugPrint("automation object of slot %d has program index %d; left out of the maps\n", s,
                                  object.programIndex);
                    continue;
                }
                // Unused slots keep the empty maps that the clearing above left them.
                if (SlotOfProgram(object.programIndex) != s || !container.IsUsed())
                    continue;
                int32_t* entry = MapEntry(container, object.adressMode, object.adress);
                // An unknown mode or an address outside the map simply gets no link; the object
                // itself stays in its list.
                if (entry == nullptr)
                    continue;
                // The size before the push is the index the new link will have. It starts with
                // next -1, which marks the end of a chain.
                const auto n = static_cast<int32_t>(container.automationLinks.size());
                container.automationLinks.push_back(AutomationLink{&object, -1});
                if (*entry < 0)
                {
                    *entry = n;
                    continue;
                }
                // The end of the chain; a chain never holds more links than
                // the array, so the walk ends.
                int32_t link = *entry;
                for (int32_t steps = 0; steps < n; ++steps)
                {
                    AutomationLink& at = container.automationLinks[static_cast<size_t>(link)];
                    if (at.next < 0)
                    {
                        // Appending at the end keeps the visiting order. If links 0, 3 and 5 share
                        // a controller, its entry holds 0, link 0 points to 3, link 3 to 5, and
                        // link 5 ends with -1.
                        at.next = n;
                        break;
                    }
                    link = at.next;
                }
            }
        });
    }
    if (underEngineLock)
        engineLock.Leave();
}

// Steps through all objects bound to an address, one per call: null for previous starts the
// search, and the copy found last continues it. The result is a copy, so the caller can use it
// after the lock is released. False means that no further object was found.
bool Engine::FindAutomationObject(const AutomationLinkCopy* previous, int32_t address, int32_t mode,
                                  AutomationLinkCopy& found)
{
    // The cursor has three states: -2 means the slot's map entry has not been read yet, -1 that
    // the chain has ended, and anything from 0 up is the next link.
    constexpr int32_t UNSET = -2;
    GP_Lock lock(engineLock);
    int32_t slot = 0;
    int32_t cursor = UNSET;
    if (previous != nullptr)
    {
        slot = previous->slot;
        cursor = previous->next;
        if (!IsValidSlot(slot))
            return false;
    }
    // Moving to another slot resets the cursor, so that slot starts at its own map entry.
    // Continuing from slot 2 with next -1 skips slot 2 and reads the entry of slot 3.
    for (; slot < SLOT_COUNT; ++slot, cursor = UNSET)
    {
        Container& container = *rack.GetContainer(slot);
        if (!container.IsUsed() || cursor == -1)
            continue;
        if (cursor == UNSET)
        {
            const int32_t* entry = MapEntry(container, mode, address);
            // The mode and address are the same for every slot and so are the map sizes, so an
            // address refused here would be refused by the remaining slots as well.
            if (entry == nullptr)
                return false;
            cursor = *entry;
            if (cursor < 0)
                continue;
        }
        // The index may come from a copy made before a rebuild that left fewer links, so it is
        // checked before use.
        if (cursor >= static_cast<int32_t>(container.automationLinks.size()))
            return false;
        const AutomationLink& link = container.automationLinks[static_cast<size_t>(cursor)];
        if (link.object == nullptr)
            return false;
        found.object = *link.object;
        found.slot = slot;
        found.next = link.next;
        return true;
    }
    return false;
}

// Passes a value to an object if its channel filter lets it through. A negative engineChannel
// skips the filter, for values that did not come in on a channel.
void Engine::ApplyAutomation(Container& slot, AutObj* object, int32_t engineChannel, float value)
{
    if (object == nullptr)
        return;
    if (engineChannel >= 0)
    {
        // The slot's channel applies unless the object belongs to a group with its own setting. A
        // negative group channel means that the slot's is kept; a group channel of 0 replaces it
        // and accepts every channel.
        int32_t filter = rack.GetSlotMidiChannel(slot.GetSlot());
        if (object->groupIndex >= 0)
            if (const Program* program = slot.GetProgram(NumberOfProgram(object->programIndex)))
                if (const Group* group = program->GetGroup(object->groupIndex); group != nullptr &&
                                                                              group->midiChannel >= 0)
                    filter = group->midiChannel;
        // Filters count channels from 1 and engineChannel from 0: filter 3 accepts only
        // engineChannel 2, filter 0 accepts all.
        if (filter != 0 && filter != engineChannel + 1)
            return;
    }
    object->ApplyValue(value);
}

// Brings the objects assigned to a parameter up to date after the parameter was changed. A value
// below zero is not a value but a request to read the current one back through the getter.
void Engine::SyncAutomationValues(float value, int32_t programIndex, int32_t groupIndex, int32_t objIdx, bool flag,
                                  int32_t tag)
{
    const int32_t slot = SlotOfProgram(programIndex);
    if (programIndex < 0 || !IsValidSlot(slot))
        return;
    Container& container = *rack.GetContainer(slot);
    AutomationList* list = nullptr;
    // Slot parameters are kept in the slot's list whatever program index comes with them;
    // otherwise the group index chooses between the program's list and a group's.
    if (IsSlotTag(tag))
        list = &container.automation;
    else if (Program* program = container.GetProgram(NumberOfProgram(programIndex)))
    {
        if (groupIndex < 0)
            list = &program->automation;
        else if (Group* group = program->GetGroup(groupIndex))
            list = &group->automation;
    }
    if (list == nullptr)
        return;
    bool hostNotified = false;
    for (AutObj& object : *list)
    {
        // An object with a negative objIdx matches any index. The insert chain flag is compared
        // only for objects without a group, so a group's objects match whatever flag says.
        if ((object.objIdx >= 0 && object.objIdx != objIdx) || object.parTag != tag ||
            (object.groupIndex < 0 && (object.programSendFXIsInInsertChain != 0) != flag))
            continue;
        object.currentValue = value >= 0.0f ? value : ReadAutomatedParameter(object);
        // The stored value may have moved away from where the controller stands, so an earlier
        // takeover decision is dropped and has to be made again.
        object.takeoverState = AutObj::TAKEOVER_UNDECIDED;
        // At most one host notice goes out per call, for the first matching object bound to a host
        // parameter.
        if (object.adressMode == AutObj::MODE_HOST_PARAMETER && !hostNotified)
        {
            NotifyHostParameter(object.adress, value);
            hostNotified = true;
        }
    }
}

// Rereads the stored values of assignments from the parameters. A negative program index covers
// all slots, wholeSlot the slot the program is in, and otherwise only the program and its groups
// are done.
void Engine::RefreshSlotAssignmentValues(int32_t programIndex, bool wholeSlot)
{
    auto refresh = [this](AutomationList& list) {
        for (AutObj& object : list)
        {
            object.currentValue = ReadAutomatedParameter(object);
            object.takeoverState = AutObj::TAKEOVER_UNDECIDED;
        }
    };
    if (programIndex < 0 || wholeSlot)
    {
        const int32_t only = programIndex < 0 ? -1 : SlotOfProgram(programIndex);
        for (int32_t s = 0; s < SLOT_COUNT; ++s)
            if (only < 0 || s == only)
                ForEachAutomationList(*rack.GetContainer(s), refresh);
        return;
    }
    // In this case the slot's own list is left alone; it is reached only through the branch above.
    Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return;
    refresh(program->automation);
    for (int32_t g = 0; g < program->GetGroupCount(); ++g)
        refresh(program->GetGroup(g)->automation);
}

// The program's own list goes to the free function of the same name, which needs the leading ::
// because the member would otherwise hide it. Links in the maps point into these lists, so the
// maps must be rebuilt after a removal before they are walked again.
void Engine::RemoveStaleAutomation(Program& program)
{
    ::RemoveStaleAutomation(program, program.automation);
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
        ValidateGroupAutomation(*program.GetGroup(g));
}

// ---------------------------------------------------------------------------
// Host parameters. The host may ask and set on any thread; each call takes
// the engine lock, so that it never walks maps a rebuild is refilling nor
// runs the parameter setter beside the audio thread's.

bool Engine::FindHostParameter(int32_t id, HostParameterBinding& binding) const noexcept
{
    // The binding is filled from a copy, since the search has given up the lock by the time the
    // fields are read.
    AutomationLinkCopy found;
    // The search is not declared const, hence the cast. Without a previous link it returns the
    // first binding in slot order, so an id bound several times reports only that one. An id
    // outside the host map finds nothing.
    if (!const_cast<Engine*>(this)->FindAutomationObject(nullptr, id, AutObj::MODE_HOST_PARAMETER, found))
        return false;
    const AutObj& object = found.object;
    binding.slot = found.slot;
    binding.programIndex = object.programIndex;
    binding.groupIndex = object.groupIndex;
    binding.objIdx = object.objIdx;
    binding.sendInInsertChain = object.programSendFXIsInInsertChain != 0;
    binding.tag = object.parTag;
    // This is the value kept in the object; the parameter itself is not read here.
    binding.value = object.currentValue;
    const char* label = GetEngineParamName(object.parTag);
    binding.label = label != nullptr ? label : "";
    binding.unit = GetEngineParamDescriptor(object.parTag).unit;
    return true;
}

void Engine::GetBoundParameterText(const HostParameterBinding& binding, char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return;
    // The buffer is a valid empty string from here on, before the lock is taken and the text is
    // read.
    text[0] = '\0';
    GP_Lock lock(engineLock);
    ReadAutomatedParameterText(binding, text, capacity);
}

void Engine::ApplyHostParameter(int32_t id, float value) noexcept
{
    if (id < 0 || id >= Container::HOST_MAP_SIZE)
        return;
    GP_Lock lock(engineLock);
    // The method is noexcept, so a bad_alloc that got out would end the program.
    try
    {
        // One host parameter can be bound in several slots, so every used slot receives the value.
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
            if (Container* container = rack.GetContainer(slot); container != nullptr && container->IsUsed())
                container->SetHostParameter(id, value);
    }
    catch (const std::bad_alloc&)
    {
        // A rebuild after the change found no memory; the parameter keeps
        // what was stored.
    }
}

// ---------------------------------------------------------------------------
// Through the parameter setter and getter.

void Engine::WriteAutomationValue(const AutObj& object, float value)
{
    // The parameter is addressed by the object's own program, tag, index and group, just as in the
    // read below, so both reach the same parameter.
    SetEngineParameter(object.programIndex, object.parTag, 2, ParamValue::Float(value), object.objIdx,
                       object.groupIndex, object.programSendFXIsInInsertChain != 0 ? 1 : 0, true, false);
}

// The getter is asked for the same form, 2, that the setter above is given, so a value read here
// can be kept as currentValue and compared with automated ones.
float Engine::ReadAutomatedParameter(const AutObj& object)
{
    return GetEngineParameter(object.programIndex, object.parTag, 2, object.objIdx, object.groupIndex,
                              object.programSendFXIsInInsertChain != 0 ? 1 : 0)
        .f;
}

void Engine::ReadAutomatedParameterText(const HostParameterBinding& binding, char* text, size_t capacity)
{
    const ParamValue shown =
        GetEngineParameter(binding.programIndex, binding.tag, 3, binding.objIdx, binding.groupIndex, -1);
    // Text that does not fit is cut to capacity - 1 characters and still terminated. The "%s"
    // keeps a percent sign in the text, as in "50 %", from being taken as a format.
    std::snprintf(text, capacity, "%s", shown.text != nullptr ? shown.text : "");
}
