/*
 * Implements a control that selects a value from a range, shown either as one frame of a picture
 * or as a handle picture moved along a track. The shared state is position, a fraction from
 * minimum to maximum; it may lie between steps, while the index and value given out are rounded to
 * a step. Mouse, wheel and key input change position, ShowPosition redraws what moved, and Notify
 * tells the listeners; the setters redraw without notifying. A drag lasts as long as the mouse
 * capture, and its release snaps position to a step. Attaching to a form acquires the pictures,
 * and Read accepts several older record layouts.
 */
#include "kelt/src/Controls/SelectorControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr uint32_t KEY_HOME = 22, KEY_END = 23, KEY_PGUP = 24, KEY_PGDN = 25, KEY_UP = 129, KEY_DOWN = 130,
                   KEY_PAD5 = 149;

float Clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

// The bounds may come in either order, so a range whose minimum exceeds its maximum still works;
// std::clamp itself requires the lower bound first.
float ClampRange(float v, float a, float b)
{
    return std::clamp(v, std::min(a, b), std::max(a, b));
}
} // namespace

SelectorControl_Kelt::SelectorControl_Kelt()
{
    focusable = true;
    SetDefaultValue(0.0f);
}

int32_t SelectorControl_Kelt::GetStepIndex() const
{
    return static_cast<int32_t>(std::trunc(static_cast<double>(position) * Steps() + 0.5));
}

// Built from the rounded index, so the value is that of a step even in mid-drag. In a range of -1
// to 1 with 10 steps, index 4 gives -1 + 4 * 2 / 10 = -0.2.
float SelectorControl_Kelt::GetValue() const
{
    return static_cast<float>(static_cast<double>(minimum) +
                              GetStepIndex() * (static_cast<double>(maximum) - minimum) / Steps());
}

void SelectorControl_Kelt::SetValue(float v)
{
    // An empty range has no position for any value: it stays.
    const double range = static_cast<double>(maximum) - minimum;
    if (range == 0.0)
        return;
    const float p = static_cast<float>((v - static_cast<double>(minimum)) / range);
    // Differences this small count as no change and cause no redraw.
    if (std::fabs(p - position) > 0.0001f)
    {
        position = p;
        ShowPosition();
    }
}

void SelectorControl_Kelt::SetIndex(uint32_t index)
{
    const float p = Clamp01(static_cast<float>(static_cast<double>(index) / Steps()));
    if (std::fabs(p - position) > 0.0001f)
    {
        position = p;
        ShowPosition();
    }
}

void SelectorControl_Kelt::SetDefaultValue(float v)
{
    defaultValue = ClampRange(v, minimum, maximum);
}

// Releases a different old picture and acquires the new one when there is a picture map. Without a
// map just the id is kept, and SetContainer acquires the picture later. The same id with its
// picture already acquired changes nothing.
void SelectorControl_Kelt::SetPicture(uint32_t id)
{
    PictureMap_Kelt* map = GetPictureMap();
    if (id != picture.GetId())
    {
        picture.Release(map);
        picture.SetId(id);
    }
    if (picture.Get() == nullptr && map != nullptr)
    {
        picture.Acquire(map, PictureFlag_Kelt(*this));
        FitToPicture();
        Invalidate(0);
    }
}

// A frame picture fixes both dimensions. A handle fixes only the one across the track, since the
// length of the track belongs to the control's own rectangle. The top left corner stays in place.
void SelectorControl_Kelt::FitToPicture()
{
    const UIA_PixelSurface* p = picture.Get();
    if (p == nullptr)
        return;
    GP_Rect r = rect;
    if (frameMode)
    {
        r.right = r.left + p->GetFrameWidth();
        r.bottom = r.top + p->GetFrameHeight();
    }
    else if (vertical)
    {
        r.right = r.left + p->GetFrameWidth();
    }
    else
    {
        r.bottom = r.top + p->GetFrameHeight();
    }
    if (r != rect)
        SetRect(r);
}

// Gives the top left corner of the picture for a position. In a vertical track 100 high with a
// handle 20 high, 80 pixels are free: position 0 puts the handle at top + 80, the lower end, and
// position 1 at top + 80 - 79 = top + 1. A horizontal track runs from left to right.
GP_Point SelectorControl_Kelt::HandlePlace(float p) const
{
    const UIA_PixelSurface* pic = picture.Get();
    const int32_t w = pic != nullptr ? pic->GetFrameWidth() : 0;
    const int32_t h = pic != nullptr ? pic->GetFrameHeight() : 0;
    if (frameMode)
        return GP_Point{rect.left, rect.top};
    if (vertical)
    {
        const int32_t free = rect.Height() - h;
        return GP_Point{rect.left, rect.top + free - static_cast<int32_t>(std::trunc((free - 1) * p))};
    }
    return GP_Point{rect.left + static_cast<int32_t>(std::trunc((rect.Width() - w - 1) * p)), rect.top};
}

// Redraws the strip that covers the handle's old and new places. handleX and handleY remember
// where it was last shown, so they must be updated on each move or the old image would remain.
void SelectorControl_Kelt::ShowPosition()
{
    const UIA_PixelSurface* p = picture.Get();
    if (frameMode || container == nullptr || p == nullptr)
    {
        Invalidate(0);
        return;
    }
    const GP_Point now = HandlePlace(position);
    const int32_t oldX = handleX;
    const int32_t oldY = handleY;
    handleX = now.x;
    handleY = now.y;
    // A handle 20 high that moves from 40 to 50 needs 40 to 70 redrawn, across the full width of
    // the control.
    if (vertical && oldY != now.y)
        redrawRect = GP_Rect{rect.left, std::min(oldY, now.y), rect.right, std::max(oldY, now.y) + p->GetFrameHeight()};
    else if (!vertical && oldX != now.x)
        redrawRect = GP_Rect{std::min(oldX, now.x), rect.top, std::max(oldX, now.x) + p->GetFrameWidth(), rect.bottom};
    else
        return;
    container->InvalidateRect(redrawRect);
}

// With a handle picture the answer is true even if that picture has no alpha, because the handle
// covers only part of the rectangle; GetOpaqueRegion reports that part.
bool SelectorControl_Kelt::IsTransparent() const
{
    if (background.GetKind() != PanelItem_Kelt::KIND_NONE && !background.IsTransparent())
        return false;
    if (frameMode && picture.Get() != nullptr)
        return picture.Get()->HasAlpha();
    return true;
}

bool SelectorControl_Kelt::GetOpaqueRegion(GP_Region& region) const
{
    if (background.GetKind() != PanelItem_Kelt::KIND_NONE && !background.IsTransparent())
    {
        region.SetRect(rect);
        return true;
    }
    const UIA_PixelSurface* p = picture.Get();
    if (p == nullptr || p->HasAlpha())
        return false;
    if (frameMode)
    {
        region.SetRect(rect);
        return true;
    }
    // Uses the same placement as DrawContent, so the region claimed as opaque is the one the
    // handle is painted on.
    const GP_Point at = HandlePlace(position);
    region.SetRect(GP_Rect{at.x, at.y, at.x + p->GetFrameWidth(), at.y + p->GetFrameHeight()});
    return true;
}

void SelectorControl_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    if (form != nullptr && picture.GetId() != 0 && picture.Get() == nullptr)
        picture.Acquire(GetPictureMap(), PictureFlag_Kelt(*this));
    AttachPanelItem_Kelt(*this, background);
    // The rectangle must have its final size before the handle is placed, since HandlePlace
    // measures the free track from it.
    FitToPicture();
    const GP_Point at = HandlePlace(position);
    handleX = at.x;
    handleY = at.y;
}

void SelectorControl_Kelt::DetachContainer()
{
    // The pictures are given back before the base class detaches the control, the reverse of the
    // order in SetContainer.
    ReleasePanelItem_Kelt(*this, background);
    picture.Release(GetPictureMap());
    Control_Kelt::DetachContainer();
}

void SelectorControl_Kelt::Notify(uint32_t sourceEvent, void* record)
{
    // The record lives on the stack, so a listener may use it only during the call and must copy
    // what it wants to keep.
    SelectorNotify_Kelt notify{sourceEvent, record, GetStepIndex(), GetValue()};
    NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
}

// Applies the reset gesture chosen by resetMode. Mode 0 goes to zero, and only if zero lies
// strictly inside the range; modes 2 to 4 go to the default value by a double click, Ctrl with any
// button event, or a press of button 2. Mode 1 and unknown modes do nothing.
void SelectorControl_Kelt::ApplyReset(const UIA_MouseButtonEvent& mouse)
{
    const bool doubleLeft = mouse.button == 1 && mouse.action == 3;
    switch (resetMode)
    {
    case 0:
        if (doubleLeft && minimum < 0.0f && maximum > 0.0f)
            SetValue(0.0f);
        break;
    case 2:
        if (doubleLeft)
            SetValue(defaultValue);
        break;
    case 3:
        if ((mouse.modifiers & UIA_Modifier::CTRL) != 0)
            SetValue(defaultValue);
        break;
    case 4:
        if (mouse.button == 2 && (mouse.action == 1 || mouse.action == 3))
            SetValue(defaultValue);
        break;
    default:
        break;
    }
}

// Moves the position by the distance since the last accepted point, so a change of speed affects
// only later movement. With a length of 100 and speed 1, ten pixels up raise 0.5 to 0.6; at speed
// 0.1 they give 0.51.
float SelectorControl_Kelt::RelativeDrag(int32_t x, int32_t y, bool start, float speed)
{
    const int32_t coordinate = vertical ? y : x;
    if (start)
    {
        dragAnchor = position;
        dragLast = coordinate;
        return position;
    }
    const int32_t length = (vertical ? rect.Height() : rect.Width()) - 1;
    if (length <= 0)
        return position;
    const float d = static_cast<float>(coordinate - dragLast);
    const float next = vertical ? dragAnchor - speed * d / length : dragAnchor + speed * d / length;
    // At either end the anchor and the last point stay as they were. A pointer that overshoots
    // must therefore come back by the same distance before the position leaves the end.
    if (next > 1.0f)
        return 1.0f;
    if (next < 0.0f)
        return 0.0f;
    dragAnchor = next;
    dragLast = coordinate;
    return next;
}

float SelectorControl_Kelt::AbsoluteDrag(int32_t x, int32_t y, bool start)
{
    // The margin is fixed at the press and holds for the whole drag.
    if (start)
        dragMargin = static_cast<int32_t>(handleMargin);
    const int32_t m = dragMargin;
    // A track shorter than its margins has no position to point at.
    const int32_t length = (vertical ? rect.Height() : rect.Width()) - 2 * m - 1;
    if (length <= 0)
        return position;
    // A horizontal track 121 wide with a margin of 10 has a length of 121 - 20 - 1 = 100, so a
    // point 60 pixels from the left gives 0.5. Vertically the top is 1.
    const float next = vertical ? 1.0f - static_cast<float>(y - rect.top - m) / length
                                : static_cast<float>(x - rect.left - m) / length;
    return Clamp01(next);
}

// Turns the direction from a centre, 16 pixels right of and below the offset origin, into a
// fraction of a full turn. It starts at the bottom and runs clockwise: left is 0.25, top 0.5 and
// right 0.75.
float SelectorControl_Kelt::RotaryDrag(int32_t x, int32_t y) const
{
    float dx = static_cast<float>(x - (rect.left - rotaryOffsetX));
    float dy = static_cast<float>(y - (rect.top - rotaryOffsetY));
    bool leftOf = false;
    bool above = false;
    // A point left of the origin is mirrored to the right and remembered in leftOf. With a width
    // of 32, dx = -10 becomes 42, whose distance from the centre is again 26, and the flag keeps
    // it from being treated as a point on the right.
    if (dx < 0)
    {
        dx = rect.Width() - dx;
        leftOf = true;
    }
    if (dy < 0)
    {
        dy = rect.Height() - dy;
        above = true;
    }
    const float u = dx / 16.0f - 1.0f;
    const float v = 1.0f - dy / 16.0f;
    const float r = std::sqrt(u * u + v * v);
    // Rounding can push the quotient slightly past 1 or -1, where acos has no result, and the
    // centre itself has no direction, so it counts as 0.
    float angle = r == 0.0f ? 0.0f : std::acos(std::clamp(-v / r, -1.0f, 1.0f)) / (2.0f * std::numbers::pi_v<float>);
    if (!leftOf && dx > 16.0f)
        angle = 1.0f - angle;
    // Undoes the vertical mirroring: an angle of 0.1 found below the centre stands for 0.4 above
    // it, and 0.9 gives -0.4, wrapped to 0.6.
    if (above)
    {
        angle = 0.5f - angle;
        if (angle < 0.0f)
            angle += 1.0f;
    }
    if (angle >= 1.0f || angle < 0.0f)
        angle = 0.0f;
    if (endless)
        return angle;
    // Unless the control is endless, the position may not jump across the bottom between its two
    // ends: at position 0.2 an angle of 0.8 is ignored.
    if ((angle >= 0.75f && position <= 0.25f) || (angle <= 0.25f && position >= 0.75f))
        return position;
    return angle;
}

bool SelectorControl_Kelt::OnKey(uint32_t code, void* param)
{
    const float v = GetValue();
    const float step = (maximum - minimum) / static_cast<float>(Steps());
    float next = v;
    switch (code)
    {
    case KEY_PGUP:
        next = v + 10.0f * step;
        break;
    case KEY_PGDN:
        next = v - 10.0f * step;
        break;
    case KEY_UP:
        next = v + step;
        break;
    case KEY_DOWN:
        next = v - step;
        break;
    case KEY_END:
        next = minimum;
        break;
    case KEY_HOME:
        next = maximum;
        break;
    // The centre key follows the reset mode: zero if the range spans it in mode 0, nothing in mode
    // 1, the default value in the others.
    case KEY_PAD5:
        if (resetMode == 0)
            next = minimum < 0.0f && maximum > 0.0f ? 0.0f : v;
        else if (resetMode != 1)
            next = defaultValue;
        break;
    default:
        return false;
    }
    // SetValue does not limit its argument, so stepping past an end has to be stopped here.
    next = ClampRange(next, minimum, maximum);
    // A key that changes nothing, such as a step up at the maximum, is not consumed; OnEvent then
    // answers with the base class's result.
    if (next == v)
        return false;
    SetValue(next);
    Notify(UIA_Event::KEY_DOWN, param);
    return true;
}

bool SelectorControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    // Receiving this event breaks off a running drag, because moves are ignored without the
    // capture. It is not passed to the base class.
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        if (HasMouseCapture())
            ReleaseMouse();
        return true;
    }
    const bool base = Control_Kelt::OnEvent(eventId, param);
    switch (eventId)
    {
    case UIA_Event::MOUSE_BUTTON: {
        const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
        if (mouse == nullptr)
            return base;
        // The reset comes before the drag starts, so a relative drag takes the reset position as
        // its anchor.
        ApplyReset(*mouse);
        if (mouse->action == 1)
        {
            if (dragMode == 0)
                position = RelativeDrag(mouse->x, mouse->y, true, 1.0f);
            else if (dragMode == 1)
                position = AbsoluteDrag(mouse->x, mouse->y, true);
            else if (dragMode == 2)
                position = RotaryDrag(mouse->x, mouse->y);
            ShowPosition();
            Notify(UIA_Event::MOUSE_BUTTON, param);
            CaptureMouse();
        }
        else
        {
            // Snaps the position to the nearest step once the button is released: with 4 steps,
            // 0.3 becomes 0.25. The second press of a double click also comes here and starts no
            // drag, so a value it has just reset stays.
            SetValue(GetValue());
            Notify(UIA_Event::MOUSE_BUTTON, param);
            if (HasMouseCapture())
                ReleaseMouse();
        }
        return true;
    }
    case UIA_Event::MOUSE_MOVE: {
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        if (move == nullptr || !HasMouseCapture())
            return base;
        const float speed = (move->modifiers & UIA_Modifier::SHIFT) != 0 ? fineFactor : 1.0f;
        float next = position;
        if (dragMode == 0)
            next = RelativeDrag(move->x, move->y, false, speed * sensitivity);
        else if (dragMode == 1)
            next = AbsoluteDrag(move->x, move->y, false);
        else if (dragMode == 2)
            next = RotaryDrag(move->x, move->y);
        if (next != position)
        {
            position = next;
            Notify(UIA_Event::MOUSE_MOVE, param);
            ShowPosition();
        }
        return true;
    }
    case UIA_Event::MOUSE_WHEEL: {
        const auto* wheel = static_cast<const UIA_MouseWheelEvent*>(param);
        if (wheel == nullptr)
            return base;
        float f = static_cast<float>(wheel->delta) / WHEEL_UNITS;
        if (sensitivity < 0.0f)
            f = -f;
        // Without Shift a delta of WHEEL_UNITS moves a tenth of the range, with Shift the whole
        // range. Of the sensitivity only the sign counts here.
        if ((wheel->modifiers & UIA_Modifier::SHIFT) == 0)
            f *= 0.1f;
        const float next = Clamp01(position + f);
        if (std::fabs(next - position) > 0.0001f)
        {
            position = next;
            ShowPosition();
        }
        // Listeners hear of each wheel event, even when the position is already at its end.
        Notify(UIA_Event::MOUSE_WHEEL, param);
        Invalidate(0);
        return true;
    }
    case UIA_Event::KEY_DOWN: {
        const auto* key = static_cast<const UIA_KeyDownEvent*>(param);
        if (key != nullptr && keyboard && focused && OnKey(key->keyCode & 0xFFFF, param))
            return true;
        return base;
    }
    default:
        return base;
    }
}

void SelectorControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    background.Draw(surface, rect, 0, rect);
    const UIA_PixelSurface* p = picture.Get();
    if (p != nullptr)
    {
        const uint32_t n = FrameCount_Kelt(p);
        const bool showDisabled = !enabled && disabledFrame;
        if (frameMode)
        {
            uint32_t frame = n - 1;
            if (!showDisabled)
            {
                // The disabled picture, if there is one, is the last frame and takes no part in
                // the range. With 12 frames including it, k is 10, so position 0.37 shows frame 4
                // and the disabled control frame 11.
                const int32_t k = static_cast<int32_t>(n) - (disabledFrame ? 2 : 1);
                frame = static_cast<uint32_t>(std::max(0.0f, std::trunc(static_cast<float>(k) * position + 0.5f)));
            }
            surface.DrawPicture(rect.left, rect.top, *p, frame, nullptr);
        }
        else
        {
            const GP_Point at = HandlePlace(position);
            // A handle picture keeps its normal image in frame 0 and the disabled one in frame 1.
            surface.DrawPicture(at.x, at.y, *p, showDisabled ? 1 : 0, nullptr);
        }
    }
    if (focused || focusMark)
        Control_Kelt::DrawContent(surface);
}

bool SelectorControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    // These fields get their defaults first because not every record layout sets them; versions 10
    // and 11, for instance, hold no reset mode.
    vertical = true;
    resetMode = 0;
    dragMode = 0;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, SELECTOR_RECORD_VERSION, "kelt/src/Controls/SelectorControl_Kelt.cpp",
                                __LINE__, "Invalid Selector control resource version!", version))
        return false;
    if (version < 7)
        return false;
    auto flag = [&] { return stream.ReadBool() != 0; };
    if (version >= 10)
    {
        // The word is not used, but it must be consumed to keep the following fields aligned.
        stream.ReadUInt32();
        picture.SetId(stream.ReadUInt32());
        if (version >= 12 && !background.Read(stream))
            return false;
        minimum = stream.ReadFloat();
        maximum = stream.ReadFloat();
        stepCount = stream.ReadUInt32();
        frameMode = flag();
        vertical = flag();
        keyboard = flag();
        disabledFrame = flag();
        dragMode = stream.ReadUInt32();
        sensitivity = stream.ReadFloat();
        handleMargin = stream.ReadUInt32();
        rotaryOffsetX = stream.ReadInt32();
        rotaryOffsetY = stream.ReadInt32();
        endless = flag();
        if (version >= 12)
        {
            fineFactor = stream.ReadFloat();
            defaultValue = stream.ReadFloat();
            resetMode = stream.ReadUInt32();
        }
    }
    else if (version == 9 || version == 8)
    {
        minimum = stream.ReadFloat();
        maximum = stream.ReadFloat();
        stepCount = stream.ReadUInt32();
        const uint32_t id = stream.ReadUInt32();
        frameMode = flag();
        stream.ReadUInt32();
        rotaryOffsetX = stream.ReadInt32();
        rotaryOffsetY = stream.ReadInt32();
        const uint32_t style = version == 9 ? stream.ReadUInt32() : 0;
        // The short circuit matters: the flag is taken from the stream only in version 8, as the
        // style word above is only in version 9.
        const bool rotary = version == 8 && flag();
        endless = flag();
        vertical = flag();
        disabledFrame = flag();
        stream.ReadUInt32();
        handleMargin = stream.ReadUInt32();
        if (version == 9)
        {
            sensitivity = stream.ReadFloat();
            // The style combines drag mode and direction: 0 and 1 are absolute, 2 and 3 relative,
            // with the even one of each pair vertical. Style 4 is rotary and keeps the direction
            // read above; other styles reject the record.
            switch (style)
            {
            case 0:
            case 1:
                dragMode = 1;
                vertical = style == 0;
                break;
            case 2:
            case 3:
                dragMode = 0;
                vertical = style == 2;
                break;
            case 4:
                dragMode = 2;
                break;
            default:
                return false;
            }
        }
        else
        {
            const bool relative = flag();
            if (frameMode)
            {
                vertical = true;
                dragMode = rotary ? 2 : 0;
            }
            else
            {
                dragMode = relative ? 0 : 1;
            }
        }
        // Set only now because SetPicture may fit the rectangle, which depends on frameMode and
        // vertical.
        SetPicture(id);
    }
    else
    {
        // Version 7 is a block of 25 words, flags included, indexed from 1. The frame and handle
        // forms keep their picture id and step count in different words.
        uint32_t w[26] = {};
        for (int i = 1; i <= 25; ++i)
            w[i] = stream.ReadUInt32();
        frameMode = w[1] != 0;
        rotaryOffsetX = static_cast<int32_t>(w[9]);
        rotaryOffsetY = static_cast<int32_t>(w[10]);
        endless = w[17] != 0;
        vertical = w[20] != 0;
        disabledFrame = w[21] != 0;
        handleMargin = w[23];
        if (frameMode)
        {
            vertical = true;
            stepCount = w[5];
            dragMode = w[16] != 0 ? 2 : 0;
            SetPicture(w[3]);
        }
        else
        {
            stepCount = w[22];
            dragMode = w[25] == 0 ? 1 : 0;
            SetPicture(w[18]);
        }
    }
    FitToPicture();
    // The reads are not checked singly. A stream that failed on the way is noticed here, when the
    // fields have already been overwritten.
    return StreamGood_Kelt(stream);
}

// The order of fields must match the branch of Read for version 12 and later. The position is not
// among the fields written here.
bool SelectorControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(SELECTOR_RECORD_VERSION);
    // Fills the word that Read skips.
    stream.WriteInt32(1);
    stream.WriteInt32(picture.GetId());
    if (!background.Write(stream))
        return false;
    stream.WriteFloat(minimum);
    stream.WriteFloat(maximum);
    stream.WriteInt32(stepCount);
    for (bool b : {frameMode, vertical, keyboard, disabledFrame})
        stream.WriteByte(b ? 1 : 0);
    stream.WriteInt32(dragMode);
    stream.WriteFloat(sensitivity);
    stream.WriteInt32(handleMargin);
    // The cast keeps the bit pattern, so a negative offset comes back unchanged through ReadInt32.
    stream.WriteInt32(static_cast<uint32_t>(rotaryOffsetX));
    stream.WriteInt32(static_cast<uint32_t>(rotaryOffsetY));
    stream.WriteByte(endless ? 1 : 0);
    stream.WriteFloat(fineFactor);
    stream.WriteFloat(defaultValue);
    stream.WriteInt32(resetMode);
    return StreamGood_Kelt(stream);
}
