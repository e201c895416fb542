/*
 * Holds the behaviour that controls share. Most setters compare with the old value, store the new
 * one, and then tell the container form or mark the dirty word. Focus, capture, timers and the
 * cursor are passed on to the form, so without a container those calls do nothing and a control
 * can be set up before it is attached. Drawing runs from Draw through DrawContent, once per
 * rectangle, and news goes out through NotifyListeners. A type must be registered by name before
 * CreateByTypeName can make a control of it.
 */
#include "kelt/src/Controls/Control_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Detail/NameRegistry_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cstring>

Control_Kelt::Painter Control_Kelt::focusPainter = nullptr;
Control_Kelt::Painter Control_Kelt::overlayPainter = nullptr;

namespace
{
NameRegistry_Kelt<Control_Kelt::Factory>& Registry()
{
    // Built on the first call, so types can be registered from static initialisers in other files,
    // whatever their order.
    static NameRegistry_Kelt<Control_Kelt::Factory> registry;
    return registry;
}

// Runs draw once per rectangle of the region with the clip narrowed to it
// (within a clip already in force), then puts origin and clip back.
template <typename Draw> void ForEachClipped(UIA_PixelSurface& surface, const GP_Region& region, Draw&& draw)
{
    region.ForEachRect([&](const GP_Rect& r) {
        const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
        // A clip already in force can only shrink: a rectangle spanning x 0 to 100 under a clip of
        // 50 to 200 draws 50 to 100.
        surface.SetClipRect(saved.clipOn ? r.Intersection(saved.clipRect) : r);
        draw();
        saved.Restore();
    });
}
} // namespace

// True means handled. A press only asks the form for the focus; the focused flag itself changes
// later, when the form sends FOCUS_MOVED.
bool Control_Kelt::OnEvent(uint32_t eventId, void* param)
{
    switch (eventId)
    {
    case UIA_Event::MOUSE_BUTTON: {
        const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
        if (mouse != nullptr && mouse->button == 1 && mouse->action != 2 && container != nullptr)
            container->SetFocusControl(this, focusable);
        // False even after the focus request, so the click still counts as unhandled for the
        // caller.
        return false;
    }
    case ControlListener_Kelt::FOCUS_CHANGED:
        CommitEdit();
        return true;
    case ControlListener_Kelt::FOCUS_MOVED: {
        // EDIT_BEGAN has the same number, 100004, with a different record. Whoever sends this id
        // to a control must pass a ControlFocusMoveRecord_Kelt or null.
        const auto* move = static_cast<const ControlFocusMoveRecord_Kelt*>(param);
        const bool mine = move != nullptr && move->focus == this;
        // Acts only on a difference, so a repeated message does not notify the listeners twice.
        if (focusable && mine != focused)
            SetFocused(mine);
        return true;
    }
    default:
        return false;
    }
}

void Control_Kelt::SetLayer(uint32_t value)
{
    if (value > 7)
        value = 6;
    // Compared after the limit is applied: 9 on a control already in layer 6 changes nothing and
    // causes no re-sort.
    if (value == layer)
        return;
    layer = value;
    if (container != nullptr)
        container->ReorderControl(this);
}

void Control_Kelt::BringToFront()
{
    if (container != nullptr)
        container->BringToFront(this);
}

void Control_Kelt::SetRect(const GP_Rect& value)
{
    if (value == rect)
        return;
    if (container != nullptr)
    {
        // Only the strip the control leaves goes to the form: moved from x 0..100 to 20..120, that
        // is 0..20. The new area is marked by Invalidate below.
        GP_Region uncovered;
        GP_Region oldArea(rect);
        GP_Region newArea(value);
        GP_Region::Subtract(uncovered, oldArea, newArea);
        // Stored before the form is called, so the form already sees the new rectangle.
        rect = value;
        container->InvalidateRegion(uncovered);
    }
    else
    {
        rect = value;
    }
    Invalidate(0);
}

bool Control_Kelt::GetOpaqueRegion(GP_Region& region) const
{
    if (IsTransparent())
        return false;
    region.SetRect(rect);
    return true;
}

void Control_Kelt::SetEnabled(bool value)
{
    if (value == enabled)
        return;
    enabled = value;
    if (container != nullptr)
        container->OnControlEnabledChanged(this);
}

void Control_Kelt::SetVisible(bool value)
{
    if (value == visible)
        return;
    visible = value;
    if (container != nullptr)
        container->OnControlVisibleChanged(this);
    // Hiding marks nothing here, as a hidden control has nothing to draw; the form learns of both
    // directions through the call above.
    if (visible)
        Invalidate(0);
}

void Control_Kelt::SetUserData(int32_t value)
{
    if (value == userData)
        return;
    userData = value;
    Invalidate(0);
}

void Control_Kelt::Invalidate(uint32_t mask)
{
    // Bits add up until TakeDirty or ClearDirty; nothing is drawn at this point.
    dirty |= mask == 0 ? ALL_DIRTY : mask;
}

bool Control_Kelt::GetDirtyRegion(GP_Region& region, uint32_t mask)
{
    // Which bits are set makes no difference in the base class: one bit gives the whole rectangle,
    // just as ALL_DIRTY does.
    if (mask == 0)
        return false;
    region.SetRect(rect);
    return true;
}

void Control_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    if (focused && focusPainter != nullptr)
        focusPainter(*this, surface);
    if (focusMark && overlayPainter != nullptr)
        overlayPainter(*this, surface);
}

bool Control_Kelt::Draw(UIA_PixelSurface& surface, const GP_Region& region)
{
    ForEachClipped(surface, region, [&] { DrawContent(surface); });
    // The overlay is a second pass over the region, after the content of all its rectangles, so
    // content cannot cover it.
    if (IsValueControl() && overlayPainter != nullptr)
        DrawOverlay(surface, region);
    return true;
}

void Control_Kelt::DrawOverlay(UIA_PixelSurface& surface, const GP_Region& region)
{
    if (overlayPainter == nullptr)
        return;
    ForEachClipped(surface, region, [&] { overlayPainter(*this, surface); });
}

void Control_Kelt::RemoveListener(ControlListener_Kelt* listener)
{
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

bool Control_Kelt::NotifyListeners(uint32_t eventId, void* payload, bool stopAtFirst)
{
    // Listeners added during the walk wait for the next one; removals shorten
    // it, and the index never passes the vector's current end.
    const size_t count = listeners.size();
    bool answer = false;
    for (size_t i = 0; i < count && i < listeners.size(); ++i)
    {
        // The call stands to the left of the ||, so a listener is still called after an earlier
        // one has answered true.
        answer = listeners[i]->OnControlEvent(id, eventId, payload) || answer;
        if (stopAtFirst && answer)
            break;
    }
    return answer;
}

bool Control_Kelt::NotifyPoint(int32_t x, int32_t y)
{
    // Listeners get the address of a local, so they must copy the point if they want to keep it.
    GP_Point point{x, y};
    return NotifyListeners(ControlListener_Kelt::POINT, &point, false);
}

// Consumes exactly the common part of the record, because the derived class reads its own fields
// from where this stops. False means a refused version or a bad stream; fields already read keep
// their new values.
bool Control_Kelt::Read(GP_DataStream& stream)
{
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, "kelt/src/Controls/Control_Kelt.cpp", __LINE__,
                                "Invalid Control resource version!", version))
        return false;
    if (version == 6)
    {
        GP_Rect r;
        r.left = stream.ReadInt32();
        r.top = stream.ReadInt32();
        r.right = stream.ReadInt32();
        r.bottom = stream.ReadInt32();
        SetRect(r);
        transparent = stream.ReadBool() != 0;
        resizeFlags = stream.ReadUInt32();
        // Stored directly, without SetLayer, so neither the limit of 7 nor the re-sort in the form
        // applies here.
        layer = stream.ReadUInt32();
        return StreamGood_Kelt(stream);
    }
    (void)stream.ReadShortString();
    // The dropped words must still be read to keep the stream in step. Versions 0 to 2 leave
    // transparent as it was, and no legacy version touches the rectangle or the layer.
    switch (version)
    {
    case 0:
    case 1:
        stream.ReadUInt32();
        break;
    case 2:
        stream.ReadUInt32();
        stream.ReadUInt32();
        break;
    case 3:
        stream.ReadUInt32();
        transparent = stream.ReadUInt32() != 0;
        stream.ReadUInt32();
        break;
    case 4:
        stream.ReadUInt32();
        transparent = stream.ReadUInt32() != 0;
        break;
    default: // 5
        stream.ReadUInt32();
        transparent = stream.ReadUInt32() != 0;
        break;
    }
    resizeFlags = version == 5 ? stream.ReadUInt32() : 0;
    return StreamGood_Kelt(stream);
}

// The field order and widths must match the version 6 branch of Read; transparent is the one
// single-byte field.
bool Control_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    stream.WriteInt32(static_cast<uint32_t>(rect.left));
    stream.WriteInt32(static_cast<uint32_t>(rect.top));
    stream.WriteInt32(static_cast<uint32_t>(rect.right));
    stream.WriteInt32(static_cast<uint32_t>(rect.bottom));
    stream.WriteByte(transparent ? 1 : 0);
    stream.WriteInt32(resizeFlags);
    stream.WriteInt32(layer);
    return StreamGood_Kelt(stream);
}

uint32_t Control_Kelt::TakeDirty()
{
    const uint32_t word = dirty;
    // Cleared on taking, so a second call returns 0 unless Invalidate ran in between.
    dirty = 0;
    return word;
}

void Control_Kelt::RequestFocus()
{
    if (container == nullptr)
        return;
    container->SetFocusControl(this, true);
    // Tested again, since moving the focus runs other code that may detach this control.
    if (container != nullptr)
        container->SetKeyControl(this, true);
}

void Control_Kelt::ReleaseFocus()
{
    if (container != nullptr)
        container->SetKeyControl(this, false);
}

void Control_Kelt::CaptureMouse()
{
    if (container != nullptr)
        container->SetCapture(this);
}

// Does not check that this control holds the capture; ask HasMouseCapture first where that
// matters. True only says that there was a form to ask.
bool Control_Kelt::ReleaseMouse()
{
    if (container == nullptr)
        return false;
    container->ReleaseCapture();
    return true;
}

bool Control_Kelt::HasMouseCapture() const
{
    return container != nullptr && container->GetCapturedControl() == this;
}

void Control_Kelt::StartTimer(int32_t timerId, int32_t period)
{
    if (container != nullptr)
        container->AddTimerEntry(this, timerId, period);
}

void Control_Kelt::StopTimer(int32_t timerId)
{
    if (container != nullptr)
        container->RemoveTimerEntry(this, timerId);
}

void Control_Kelt::SetCursor(platform::CursorHandle cursor)
{
    if (container != nullptr)
        container->SetCursorControl(this, cursor);
}

void Control_Kelt::ResetCursor()
{
    if (container != nullptr)
        container->ClearCursorControl();
}

PictureMap_Kelt* Control_Kelt::GetPictureMap() const
{
    return container != nullptr ? container->GetPictureMap() : nullptr;
}

FontMap_Kelt* Control_Kelt::GetFontMap() const
{
    return container != nullptr ? container->GetFontMap() : nullptr;
}

// Does not compare with the old value, so each call on a focusable control redraws and notifies;
// OnEvent filters out repeats.
void Control_Kelt::SetFocused(bool value)
{
    if (!focusable)
        return;
    focused = value;
    if (!focused)
        focusMark = false;
    Invalidate(0);
    // The flags are final before the listeners run, so a listener that asks IsFocused gets the new
    // answer. The record lives only for the call.
    ControlFocusRecord_Kelt record;
    record.focused = focused;
    NotifyListeners(ControlListener_Kelt::FOCUS_CHANGED, &record, false);
}

void Control_Kelt::RegisterType(const char* name, Factory factory)
{
    Registry().Add(name, factory);
}

void Control_Kelt::RegisterTypeByGetter(const char* (*getName)(), Factory factory)
{
    RegisterType(getName(), factory);
}

// The caller holds the new control until a form takes it over.
Control_Kelt* Control_Kelt::CreateByTypeName(const char* name)
{
    const auto* entry = Registry().Find(name);
    if (entry == nullptr)
        return nullptr;
    Control_Kelt* control = entry->factory();
    if (control != nullptr)
        control->typeName = entry->name;
    return control;
}

void Control_Kelt::ClearRegistry()
{
    Registry().Clear();
}

size_t Control_Kelt::GetRegistrySize()
{
    return Registry().Size();
}
