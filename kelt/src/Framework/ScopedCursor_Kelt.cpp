/*
 * Maps small ids to cursor handles and lets a guard show one for a scope. Guards without a control
 * go through SetGlobal, which notes the id in currentId; guards for a control pass the handle to
 * that control and leave currentId alone. The cursor shown before is not remembered, so a guard
 * ends on the arrow.
 */
#include "kelt/src/Framework/ScopedCursor_Kelt.h"

#include "kelt/src/Controls/Control_Kelt.h"

#include "platform/window/PF_Input.h"

#include <array>

namespace
{
std::array<platform::CursorHandle, ScopedCursor::COUNT> table{};
bool loaded = false;
int32_t currentId = 0;

platform::CursorHandle System(uint32_t id)
{
    return platform::LoadCursor(nullptr, id);
}

void SetGlobal(int32_t id)
{
    // A lookup in the unfilled table would give an empty handle, so the first use fills it.
    if (!loaded)
        LoadCursors();
    currentId = id;
    platform::SetCursor(GetTableCursor_Kelt(id));
}
} // namespace

void LoadCursors()
{
    if (loaded)
        return;
    table[0] = platform::CursorHandle{};
    table[1] = System(platform::IDC_ARROW);
    table[2] = System(platform::IDC_SIZENWSE);
    table[3] = System(platform::IDC_SIZENESW);
    table[4] = System(platform::IDC_SIZENS);
    table[5] = System(platform::IDC_SIZEWE);
    table[6] = System(platform::IDC_SIZEALL);
    table[7] = System(platform::IDC_CROSS);
    // 8 to 10 are cursors of the module's own, which it does not have.
    table[8] = table[9] = table[10] = platform::CursorHandle{};
    table[11] = System(platform::IDC_WAIT);
    loaded = true;
}

platform::CursorHandle GetTableCursor_Kelt(int32_t id)
{
    return id >= 0 && id < ScopedCursor::COUNT ? table[static_cast<size_t>(id)] : platform::CursorHandle{};
}

platform::CursorHandle GetControlCursor_Kelt(int32_t id)
{
    if (id < 1 || id >= ScopedCursor::COUNT)
        return platform::CursorHandle{};
    // Slot 10 of the table is empty, so the hand is requested from the platform instead.
    if (id == 10)
        return System(platform::IDC_HAND);
    if (id == 8 || id == 9)
        return table[static_cast<size_t>(id)];
    return GetTableCursor_Kelt(id);
}

int32_t GetCurrentCursorId_Kelt()
{
    return currentId;
}

ScopedCursor::ScopedCursor(int32_t id, Control_Kelt* target) : control(target)
{
    if (control == nullptr)
    {
        if (id != currentId)
            SetGlobal(id);
    }
    else if (id >= 1 && id < COUNT)
    {
        // This path does not fill the table itself, so LoadCursors has to have run before.
        control->SetCursor(GetControlCursor_Kelt(id));
    }
}

ScopedCursor::~ScopedCursor()
{
    if (control == nullptr)
    {
        // With two nested guards of id 11, the inner end sets the arrow; the outer end then finds
        // currentId at 1 and does nothing.
        if (currentId != ARROW)
            SetGlobal(ARROW);
    }
    else
    {
        control->SetCursor(GetControlCursor_Kelt(ARROW));
    }
}
