// The user interface's access to the controls a script declared: counts,
// fields, the user's changes and the ui_control events that tell the script.
// Values are read and written on the user interface's thread without a lock
// (the script reads them when it runs); only the event append takes the
// engine lock, the event lists belonging to the audio thread.

#include "engine/core/Engine.h"

#include "engine/base/EventRecords.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>

namespace
{
// These numbers select one of the script's control lists. The count, field, change and event calls
// below all go by them, so renumbering one changes which control a caller reaches.
constexpr int32_t KIND_BUTTON = 0;
constexpr int32_t KIND_KNOB = 1;
constexpr int32_t KIND_MENU = 2;
constexpr int32_t KIND_VALUE_EDIT = 3;
constexpr int32_t KIND_LABEL = 4;
constexpr int32_t KIND_TABLE = 5;

// The result points into the vector itself, so it must not be kept across anything that adds or
// removes controls.
template <typename Control> Control* At(std::vector<Control>& list, int32_t control) noexcept
{
    return control >= 0 && static_cast<size_t>(control) < list.size() ? &list[static_cast<size_t>(control)]
                                                                      : nullptr;
}

// The control of a kind, or null.
ScriptUiControl* Control(ScriptProgram& script, int32_t kind, int32_t control) noexcept
{
    // Each case answers from a different list, and the result is handed back as the common base.
    // Callers may cast it down again only according to the same kind they passed in.
    switch (kind)
    {
    case KIND_BUTTON:
        return At(script.buttons, control);
    case KIND_KNOB:
        return At(script.knobs, control);
    case KIND_MENU:
        return At(script.menus, control);
    case KIND_VALUE_EDIT:
        return At(script.valueEdits, control);
    case KIND_LABEL:
        return At(script.labels, control);
    case KIND_TABLE:
        return At(script.tables, control);
    default:
        return nullptr;
    }
}

// The text travels as its address inside the integer result. No copy is made, so the string keeps
// ownership and the address is good only while that string stays unchanged.
intptr_t Text(const String& text) noexcept
{
    return reinterpret_cast<intptr_t>(text.CStr());
}

intptr_t RangeField(const ScriptUiRange& range, int32_t field) noexcept
{
    switch (field)
    {
    case 9:
        return range.minimum;
    case 10:
        return range.maximum;
    case 11:
        return range.displayRatio;
    default:
        return 0;
    }
}

// Field 6 ignores item. Fields 7 and 8 need an item inside the list: with three items, item 2 is
// the last that answers and item 3 gives 0.
intptr_t MenuField(const ScriptUiMenu& menu, int32_t field, int32_t item) noexcept
{
    const bool inside = item >= 0 && static_cast<size_t>(item) < menu.items.size();
    switch (field)
    {
    case 6:
        return static_cast<intptr_t>(menu.items.size());
    case 7:
        return inside ? Text(menu.items[static_cast<size_t>(item)].first) : 0;
    case 8:
        return inside ? menu.items[static_cast<size_t>(item)].second : 0;
    default:
        return 0;
    }
}

intptr_t TableField(const ScriptUiTable& table, int32_t field, int32_t entry) noexcept
{
    switch (field)
    {
    case 1:
        // The index is checked against both the declared size and the fixed cell array, so a table
        // declared larger than MAX_CELLS is not read past its storage. Field 12 still reports the
        // declared size.
        return entry >= 0 && entry < std::min(table.size, ScriptUiTable::MAX_CELLS) ? table.cells[entry] : 0;
    case 4:
        return table.height;
    case 5:
        return table.range;
    case 12:
        return table.size;
    case 13:
        return table.width;
    default:
        return 0;
    }
}
// The script of a program's slot or (index < 0) of the multi's slot.
ScriptProgram* FindScript(const Rack& rack, int32_t index, int32_t slot) noexcept
{
    // A negative index selects the multi, whose slot is range-checked here because it indexes a
    // plain array.
    if (index < 0)
        return slot >= 0 && slot < MULTI_SCRIPT_SLOTS ? rack.multiScriptPrograms[slot] : nullptr;
    const Program* program = rack.GetProgram(index);
    return program != nullptr ? program->GetScript(slot) : nullptr;
}
} // namespace

// Counts controls of one kind. Indexes from 0 up to this count minus one are those that Control
// accepts for the same kind.
int32_t Engine::GetScriptUiControlCount(int32_t index, int32_t slot, int32_t kind) const noexcept
{
    const ScriptProgram* script = FindScript(rack, index, slot);
    if (script == nullptr)
        return 0;
    switch (kind)
    {
    case KIND_BUTTON:
        return static_cast<int32_t>(script->buttons.size());
    case KIND_KNOB:
        return static_cast<int32_t>(script->knobs.size());
    case KIND_MENU:
        return static_cast<int32_t>(script->menus.size());
    case KIND_VALUE_EDIT:
        return static_cast<int32_t>(script->valueEdits.size());
    case KIND_LABEL:
        return static_cast<int32_t>(script->labels.size());
    case KIND_TABLE:
        return static_cast<int32_t>(script->tables.size());
    default:
        return 0;
    }
}

// Looks the control up, answers the fields shared by all kinds, then leaves the rest to the kind.
// A result of 0 can be a real value or mean that the script, control, field or item was not found.
intptr_t Engine::GetScriptUiValue(int32_t index, int32_t slot, int32_t kind, int32_t control, int32_t field,
                                  int32_t subIndex) const noexcept
{
    ScriptProgram* script = FindScript(rack, index, slot);
    ScriptUiControl* c = script != nullptr ? Control(*script, kind, control) : nullptr;
    if (c == nullptr)
        return 0;
    // Name and position come from the base part, so they are settled before any cast. Other field
    // numbers depend on the kind: 4 is a label's width but a table's height.
    switch (field)
    {
    case 0:
        return Text(c->name);
    case 2:
        return c->x;
    case 3:
        return c->y;
    default:
        break;
    }
    switch (kind)
    {
    case KIND_BUTTON:
        return field == 1 ? (c->value != 0 ? 1 : 0) : 0;
    case KIND_KNOB:
    case KIND_VALUE_EDIT:
        // The cast holds because Control took c from the knobs or value edits for these two kinds.
        // Field 1 is the current value and the limits come from RangeField.
        return field == 1 ? c->value : RangeField(static_cast<const ScriptUiRange&>(*c), field);
    case KIND_MENU:
        return field == 1 ? c->value : MenuField(static_cast<const ScriptUiMenu&>(*c), field, subIndex);
    case KIND_LABEL:
    {
        const auto& label = static_cast<const ScriptUiLabel&>(*c);
        return field == 1   ? reinterpret_cast<intptr_t>(label.text)
               : field == 4 ? label.width
               : field == 5 ? label.height
                            : 0;
    }
    case KIND_TABLE:
        return TableField(static_cast<const ScriptUiTable&>(*c), field, subIndex);
    default:
        return 0;
    }
}

// Only stores the value, fitted to the kind. The script's callback is not started here; that takes
// a separate PostUiControlEvent. Labels fall to the default and stay unchanged.
void Engine::SetScriptUiControl(int32_t index, int32_t slot, int32_t kind, int32_t control, int32_t value,
                                int32_t entry) noexcept
{
    ScriptProgram* script = FindScript(rack, index, slot);
    ScriptUiControl* c = script != nullptr ? Control(*script, kind, control) : nullptr;
    if (c == nullptr)
        return;
    switch (kind)
    {
    case KIND_BUTTON:
        c->value = value != 0 ? 1 : 0;
        break;
    case KIND_KNOB:
    case KIND_VALUE_EDIT:
    {
        const auto& range = static_cast<const ScriptUiRange&>(*c);
        // std::clamp needs its lower bound first, and a script may declare the limits in reverse.
        // With minimum 100 and maximum 0, a value of 150 becomes 100 and -5 becomes 0.
        c->value =
            std::clamp(value, std::min(range.minimum, range.maximum), std::max(range.minimum, range.maximum));
        break;
    }
    case KIND_MENU:
        // A menu's value is a position in its items. One outside the list is dropped and the old
        // choice kept, not moved to the nearest item.
        if (value >= 0 && static_cast<size_t>(value) < static_cast<const ScriptUiMenu&>(*c).items.size())
            c->value = value;
        break;
    case KIND_TABLE:
    {
        auto& table = static_cast<ScriptUiTable&>(*c);
        if (entry >= 0 && entry < std::min(table.size, ScriptUiTable::MAX_CELLS))
            table.cells[entry] = value;
        break;
    }
    default:
        break;
    }
}

bool Engine::TakeScriptUiChanged(int32_t index, int32_t slot) noexcept
{
    ScriptProgram* script = FindScript(rack, index, slot);
    if (script == nullptr)
        return false;
    // Both flags are exchanged before they are combined. Writing the two calls directly into the
    // || would skip the second whenever the first was set, and report the same change again on the
    // next call.
    const bool layout = script->uiLayoutChanged.exchange(false, std::memory_order_acq_rel);
    const bool values = script->uiValuesChanged.exchange(false, std::memory_order_acq_rel);
    return layout || values;
}

int32_t Engine::PostUiControlEvent(int32_t index, int32_t slot, int32_t kind, int32_t control) noexcept
{
    ScriptProgram* script = FindScript(rack, index, slot);
    // Labels never raise an event, and a control without a callback has nothing to run, so both
    // end here before an event id is used up.
    const ScriptUiControl* c =
        script != nullptr && kind != KIND_LABEL ? Control(*script, kind, control) : nullptr;
    if (c == nullptr || c->callback == nullptr)
        return 0;
    UiControlRecord record;
    record.time = 0;
    record.sendToMidiOut = 0;
    // The sign is tested before dividing because integer division rounds toward zero: index -1
    // would otherwise yield slot 0 and pass the multi off as the first slot.
    const int32_t programSlot = index >= 0 ? index / PROGRAMS_PER_SLOT : -1;
    // The slot's channel is lowered by one for the record, and anything below 1 ends up as 0:
    // channel 1 gives 0, channel 16 gives 15.
    record.channel = static_cast<int16_t>(std::max(GetSlotMidiChannel(programSlot) - 1, 0));
    record.id = NewEventId();
    record.programIndex = static_cast<int16_t>(index);
    record.scriptSlot = static_cast<int16_t>(slot);
    // Script slots count from 0, so -1 says that no script has ignored the event yet.
    record.ignoredBy = -1;
    record.processed = 0;
    record.holdCount = 0;
    record.scriptCallback = c->callback;
    GP_Lock lock(engineLock);
    AppendUiControlRecord(record);
    return 0;
}
