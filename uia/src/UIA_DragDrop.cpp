/*
 * Runs one drag at a time over a single shared DragState, which holds the starter's descriptor and
 * the live info that receivers write to. Start fills both; RouteMouse then turns mouse events into
 * Move steps and finally calls Drop, NotifyFinished and End in that order, while DropFiles runs
 * the same steps by itself. Receivers called on the way may end the drag or go away, so active is
 * tested again after events and Forget clears pointers. Init has to come before Start for the
 * default cursors to exist.
 */
#include "uia/src/UIA_DragDrop.h"

#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_InputState.h"
#include "uia/src/UIA_WindowController.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "platform/kernel/PF_Files.h"
#include "platform/window/PF_Input.h"

#include <map>
#include <string>

namespace
{
struct DragState
{
    DragState() { descriptor.typeId = UIA_DRAG_TYPE_FILES; }

    bool active = false;
    bool dropped = false;
    UIA_DragDescriptor descriptor;
    UIA_DragInfo info;
    UIA_WindowController* lastCursorOwner = nullptr;

    std::map<std::string, uint32_t> types;
    uint32_t usedBits = 0;

    bool cursorsLoaded = false;
    platform::CursorHandle cursors[static_cast<size_t>(UIA_CursorId::COUNT)];
};

// Built on first use, so a RegisterType call made while other files' static objects are being
// built still finds the table ready.
DragState& D()
{
    static DragState state;
    return state;
}

bool CapturesMouse(uint32_t kind)
{
    return kind == UIA_DragDrop::KIND_CAPTURE || kind == UIA_DragDrop::KIND_CAPTURE_TOO;
}

UIA_DragNote Note()
{
    return UIA_DragNote{D().info.typeId, D().info.payload, 0};
}

// Shows a cursor on c: at most one controller besides the source shows a
// drag cursor at a time.
void ShowCursorOn(UIA_WindowController* c, platform::CursorHandle cursor)
{
    DragState& d = D();
    UIA_WindowController* previous = d.lastCursorOwner;
    // The source is not recorded here, because End resets its cursor separately.
    if (c != d.descriptor.source)
        d.lastCursorOwner = c;
    if (previous != nullptr && previous != c && previous->GetWindow() != nullptr)
        previous->ResetCursor();
    if (cursor)
        c->SetCursor(cursor);
    else
        c->ResetCursor();
}
} // namespace

platform::CursorHandle UIA_GetCursor(UIA_CursorId id)
{
    const auto index = static_cast<size_t>(id);
    if (index >= static_cast<size_t>(UIA_CursorId::COUNT))
        return {};
    return D().cursors[index];
}

bool UIA_DragDrop::Init()
{
    DragState& d = D();
    if (d.cursorsLoaded)
        return true;
    static const uint32_t ids[] = {platform::IDC_ARROW,    platform::IDC_CROSS,   platform::IDC_HAND,
                                   platform::IDC_IBEAM,    platform::IDC_NO,      platform::IDC_SIZEALL,
                                   platform::IDC_SIZENESW, platform::IDC_SIZENS,  platform::IDC_SIZENWSE,
                                   platform::IDC_SIZEWE,   platform::IDC_UPARROW, platform::IDC_WAIT};
    // The ids must stand in the order of UIA_CursorId, since the enum value is the index; this
    // check covers only their number, 12.
    static_assert(sizeof ids / sizeof ids[0] == static_cast<size_t>(UIA_CursorId::NONE));
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i)
        d.cursors[i] = platform::LoadCursor(nullptr, ids[i]);
    d.cursors[static_cast<size_t>(UIA_CursorId::NONE)] = platform::CursorHandle{};
    d.cursorsLoaded = true;
    return true;
}

void UIA_DragDrop::Exit()
{
    DragState& d = D();
    // System cursors are shared, so the handles are only forgotten, not destroyed. Registered
    // types keep their ids across Exit and a later Init.
    for (platform::CursorHandle& c : d.cursors)
        c = platform::CursorHandle{};
    d.cursorsLoaded = false;
}

void UIA_DragDrop::RegisterType(uint32_t& typeId, const char* name)
{
    DragState& d = D();
    const std::string key = name != nullptr ? name : "";
    auto it = d.types.find(key);
    if (it != d.types.end())
    {
        typeId = it->second;
        return;
    }
    // Takes the lowest free bit and skips 0x8000: the 15th name gets 0x4000, the 16th 0x10000, and
    // a 32nd finds none left.
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        const uint32_t id = 1u << bit;
        if (id == UIA_DRAG_TYPE_FILES || (d.usedBits & id) != 0)
            continue;
        d.usedBits |= id;
        d.types.emplace(key, id);
        typeId = id;
        return;
    }
    GP_Error(__FILE__, __LINE__, "No drag-and-drop type id is left for another type.");
}

bool UIA_DragDrop::HasTypes()
{
    return !D().types.empty();
}

void UIA_DragDrop::Start(const UIA_DragDescriptor& descriptor)
{
    DragState& d = D();
    d.descriptor = descriptor;
    d.active = true;
    d.dropped = false;
    // A drag of kind 0 without a cursor keeps none, and ShowCursorOn then resets the controller's
    // cursor instead of setting one.
    if (!d.descriptor.dragCursor && d.descriptor.kind != KIND_STARTER)
        d.descriptor.dragCursor = UIA_GetCursor(UIA_CursorId::HAND);
    if (!d.descriptor.refusedCursor)
        d.descriptor.refusedCursor = UIA_GetCursor(UIA_CursorId::NO_ENTRY);
    d.info = UIA_DragInfo{};
    d.info.typeId = descriptor.typeId;
    d.info.payload = descriptor.payload;
    d.info.x = descriptor.startX;
    d.info.y = descriptor.startY;
    UIA_WindowController* source = d.descriptor.source;
    if (d.descriptor.kind != KIND_STARTER && source != nullptr)
    {
        source->SetCursor(d.descriptor.dragCursor);
        // A button drag must not capture, or moves over other windows would go to the source
        // instead of the controller under the mouse.
        if (d.descriptor.kind != KIND_BUTTON)
            source->CaptureMouse();
    }
    d.lastCursorOwner = nullptr;
}

bool UIA_DragDrop::RouteMouse(UIA_WindowController* c, uint32_t id, void* record)
{
    DragState& d = D();
    if (c == nullptr || !d.active || d.descriptor.kind == KIND_STARTER)
        return false;
    if (CapturesMouse(d.descriptor.kind) && c != d.descriptor.source)
        return false;
    // A button event counts as taken whatever its action, but only action 2 finishes the drag. End
    // comes last because it clears the payload that the finished notes carry.
    if (id == UIA_Event::MOUSE_BUTTON)
    {
        const auto* m = static_cast<const UIA_MouseButtonEvent*>(record);
        if (m != nullptr && m->action == 2)
        {
            Drop(c);
            NotifyFinished(c);
            End();
        }
        return true;
    }
    if (id == UIA_Event::MOUSE_MOVE && record != nullptr)
    {
        const auto* m = static_cast<const UIA_MouseMoveEvent*>(record);
        return Move(c, m->x, m->y);
    }
    return false;
}

bool UIA_DragDrop::Move(UIA_WindowController* c, int32_t x, int32_t y)
{
    DragState& d = D();
    if (c == nullptr || c->GetWindow() == nullptr)
        return false;
    // Without capture the release can happen where no controller sees it. The first move with no
    // button down then cancels the drag, with no drop and no finished event.
    if (d.descriptor.kind == KIND_BUTTON && UIA_GetMouseButtons() == 0)
    {
        End();
        return true;
    }
    // Clearing the target makes receivers accept anew at every move; the old one is kept to tell
    // whether it has been left.
    UIA_EventReceiver* previous = d.info.target;
    d.info.x = x;
    d.info.y = y;
    d.info.target = nullptr;
    d.info.cursor = platform::CursorHandle{};
    const bool accepted = c->HandleEvent(UIA_Event::DRAG_OVER, &d.info);
    // The handler may have ended the drag; going on would show a drag cursor after End had put the
    // cursors back.
    if (!d.active)
        return accepted;
    if (previous != nullptr && previous != d.info.target)
    {
        UIA_DragNote note = Note();
        previous->HandleEvent(UIA_Event::DRAG_LEFT, &note);
        if (!d.active)
            return accepted;
    }
    if (d.info.target != nullptr)
        ShowCursorOn(c, d.info.cursor ? d.info.cursor : d.descriptor.dragCursor);
    else
        ShowCursorOn(c, d.descriptor.refusedCursor);
    return accepted;
}

bool UIA_DragDrop::Drop(UIA_WindowController* c)
{
    DragState& d = D();
    if (c == nullptr || c->GetWindow() == nullptr || d.info.target == nullptr)
        return false;
    // The owner's answer is written back to info before the target's copy is made, so a replaced
    // payload or a set flag reaches the drop.
    if (d.descriptor.owner != nullptr)
    {
        UIA_DragNote note = Note();
        d.descriptor.owner->HandleEvent(UIA_Event::DROP_TO_OWNER, &note);
        d.info.payload = note.payload;
        d.info.flag = note.flag;
    }
    ShowCursorOn(c, UIA_GetCursor(UIA_CursorId::WAIT));
    UIA_WindowController* source = d.descriptor.source;
    if (CapturesMouse(d.descriptor.kind) && source != nullptr && source->GetWindow() != nullptr)
        source->ReleaseCapture();
    d.dropped = true;
    UIA_EventReceiver* target = d.info.target;
    if (target == nullptr) // gone while the owner was asked
        return false;
    // The target gets its own record, which stays intact if its handler ends the drag; the payload
    // is still the shared object.
    UIA_DragInfo copy = d.info;
    copy.cursor = platform::CursorHandle{};
    target->HandleEvent(UIA_Event::DROP, &copy);
    return true;
}

bool UIA_DragDrop::NotifyFinished(UIA_WindowController* c)
{
    DragState& d = D();
    if (c == nullptr || c->GetWindow() == nullptr)
        return false;
    // Source and owner are remembered before the first event and compared with the descriptor
    // afterwards: Forget sets it to null when one goes away in a handler, and the stale pointer is
    // then not called.
    UIA_WindowController* source = d.descriptor.source;
    UIA_EventReceiver* owner = d.descriptor.owner;
    UIA_DragNote note = Note();
    c->HandleEvent(UIA_Event::DRAG_FINISHED, &note);
    if (source != nullptr && source != c && D().descriptor.source == source)
    {
        note = Note();
        source->HandleEvent(UIA_Event::DRAG_FINISHED, &note);
    }
    if (owner != nullptr && owner != c && owner != source && D().descriptor.owner == owner)
    {
        note = Note();
        owner->HandleEvent(UIA_Event::DRAG_FINISHED, &note);
    }
    return true;
}

void UIA_DragDrop::End()
{
    DragState& d = D();
    // Makes a second call harmless, as when a drop handler has already ended the drag before
    // RouteMouse does.
    if (!d.active)
        return;
    UIA_WindowController* source = d.descriptor.source;
    if (CapturesMouse(d.descriptor.kind) && source != nullptr && source->GetWindow() != nullptr)
        source->ReleaseCapture();
    d.active = false;
    d.dropped = false;
    UIA_WindowController* last = d.lastCursorOwner;
    d.lastCursorOwner = nullptr;
    if (last != nullptr && last != source && last->GetWindow() != nullptr)
        last->ResetCursor();
    if (source != nullptr)
        source->ResetCursor();
    // Taken from info, since the owner may have replaced it in Drop. Both stored pointers are
    // cleared before the delete, so the payload's destructor cannot find it through GetInfo or
    // GetDescriptor.
    UIA_DragPayload* payload = d.info.payload;
    const bool owned = d.descriptor.ownsPayload;
    d.info.payload = nullptr;
    d.descriptor.payload = nullptr;
    d.info.target = nullptr;
    if (owned)
        delete payload;
}

bool UIA_DragDrop::IsActive()
{
    return D().active;
}

bool UIA_DragDrop::IsDropped()
{
    return D().dropped;
}

bool UIA_DragDrop::IsButtonDrag()
{
    return D().active && D().descriptor.kind == KIND_BUTTON;
}

const UIA_DragInfo& UIA_DragDrop::GetInfo()
{
    return D().info;
}

const UIA_DragDescriptor& UIA_DragDrop::GetDescriptor()
{
    return D().descriptor;
}

// The pointers are only compared, not followed, so a receiver can call this while it is being
// destroyed. The drag itself stays active.
void UIA_DragDrop::Forget(const UIA_EventReceiver* receiver)
{
    DragState& d = D();
    if (receiver == nullptr)
        return;
    if (d.descriptor.source == receiver)
        d.descriptor.source = nullptr;
    if (d.descriptor.owner == receiver)
        d.descriptor.owner = nullptr;
    if (d.info.target == receiver)
        d.info.target = nullptr;
    if (d.lastCursorOwner == receiver)
        d.lastCursorOwner = nullptr;
}

void UIA_DragDrop::DropFiles(UIA_WindowController* controller, const std::vector<std::string>& names,
                             const GP_Point& point)
{
    UIA_FileList list;
    for (const std::string& name : names)
    {
        GP_Path path;
        if (platform::IsFolder(name))
        {
            path.SetFolder(name.c_str());
        }
        else
        {
            path.SetLenient(name.c_str());
            GP_DetectFileType(path);
        }
        list.paths.push_back(path);
    }
    UIA_DragDescriptor drag;
    drag.kind = KIND_STARTER;
    drag.typeId = UIA_DRAG_TYPE_FILES;
    drag.source = controller;
    // The list lives on this stack frame, so the drag must not own it, and End has to run before
    // returning to clear the pointers to it.
    drag.payload = &list;
    drag.ownsPayload = false;
    Start(drag);
    if (Move(controller, point.x, point.y))
    {
        Drop(controller);
        NotifyFinished(controller);
    }
    End();
}
