/*
 * Fits a view and scroll bars around a subclass's content and turns mouse input into scroll
 * offsets. Layout derives the view and the shown bars from GetContentSize, ComputeBars then places
 * the bars and thumbs from that view and the offsets, and drawing runs both in this order. A press
 * on a bar starts either a thumb drag or paging: mouse moves drive the drag, timer events drive
 * the paging, and the release ends both. Offsets are zero or negative, and they are clamped
 * against the content size wherever they change here.
 */
#include "kelt/src/Controls/ScrollView_Kelt.h"

#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cmath>

// A bar on one axis takes barThickness + gap from the other, so the first bar can force the
// second. With the default 15 pixels, a view of 100 by 100 and a content of 110 by 90 needs the
// horizontal bar; that leaves 85 pixels of height for 90, so the vertical bar appears too.
void ScrollView_Kelt::Layout()
{
    view = GP_Rect{rect.left + gap, rect.top + gap, rect.right - gap, rect.bottom - gap};
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    const int32_t space = barThickness + gap;
    int32_t viewWidth = view.Width();
    const int32_t viewHeight = view.Height();
    verticalShown = h > viewHeight;
    if (verticalShown)
        viewWidth -= space;
    horizontalShown = w > viewWidth;
    if (horizontalShown && !verticalShown)
    {
        verticalShown = h > viewHeight - space;
        if (verticalShown)
            viewWidth -= space;
    }
    if (horizontalShown)
        view.bottom -= space;
    if (verticalShown)
        view.right -= space;
    // The offsets are clamped last because the limits depend on the view as narrowed by the bars;
    // against the full view the last pixels of the content would stay out of reach.
    SetScrollOffset(offsetX, offsetY);
}

int32_t ScrollView_Kelt::SetScrollOffset(int32_t x, int32_t y)
{
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    // With a view of 100 and a content of 250 the lower limit is -150, so a request for -200 gives
    // -150. When the content is smaller than the view the difference is positive, and the outer
    // min pins the offset to 0.
    offsetY = std::min(0, std::max(view.Height() - h, y));
    offsetX = std::min(0, std::max(view.Width() - w, x));
    return offsetY;
}

void ScrollView_Kelt::GetVisibleFractions(float& x, float& y) const
{
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    x = w > view.Width() && w > 0 ? static_cast<float>(view.Width()) / static_cast<float>(w) : 1.0f;
    y = h > view.Height() && h > 0 ? static_cast<float>(view.Height()) / static_cast<float>(h) : 1.0f;
}

void ScrollView_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    Layout();
}

void ScrollView_Kelt::ComputeBars()
{
    // All four rectangles are cleared first, so a hidden bar, or a view too small to hold a thumb,
    // leaves empty ones that drawing and hit testing pass over.
    horizontalBar = verticalBar = horizontalThumb = verticalThumb = GP_Rect{};
    if (view.Width() <= 4 || view.Height() <= 4)
        return;
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    // One axis: the thumb's length and its offset along a track of length L.
    auto thumb = [](int32_t length, int32_t viewSize, int32_t content, int32_t offset, int32_t& size,
                    int32_t& at) {
        // The track is 4 pixels shorter than the view. For a view of 100, a content of 400 and an
        // offset of -150, the track is 96, the thumb 96 * 0.25 = 24, and its place (96 - 24) * 150
        // / 300 = 36.
        const double ratio = content < 1 ? 1.0 : static_cast<double>(viewSize) / content;
        size = static_cast<int32_t>(std::trunc(length * ratio));
        // In a view of 5 to 7 pixels the upper bound falls below 4. Nested min and max still give
        // a defined result there, with the upper bound winning, which std::clamp would not.
        size = std::min(std::max(size, 4), viewSize - 4);
        at = content == viewSize || content <= viewSize
                 ? 0
                 : static_cast<int32_t>(std::trunc(static_cast<double>(length - size) * -offset / (content - viewSize)));
    };
    if (verticalShown)
    {
        verticalBar = GP_Rect{view.right + gap, view.top, view.right + gap + barThickness, view.top + view.Height()};
        const GP_Rect track{verticalBar.left + 2, verticalBar.top + 2, verticalBar.right - 2, verticalBar.bottom - 2};
        int32_t size = 0;
        int32_t at = 0;
        thumb(track.Height(), view.Height(), h, offsetY, size, at);
        verticalThumb = GP_Rect{track.left, track.top + at, track.right, track.top + at + size};
    }
    if (horizontalShown)
    {
        horizontalBar = GP_Rect{view.left, view.bottom + gap, view.left + view.Width(), view.bottom + gap + barThickness};
        const GP_Rect track{horizontalBar.left + 2, horizontalBar.top + 2, horizontalBar.right - 2,
                            horizontalBar.bottom - 2};
        int32_t size = 0;
        int32_t at = 0;
        thumb(track.Width(), view.Width(), w, offsetX, size, at);
        horizontalThumb = GP_Rect{track.left + at, track.top, track.left + at + size, track.bottom};
    }
}

// Each side starts and ends one pixel short, which leaves the four corner pixels undrawn.
void ScrollView_Kelt::Outline(UIA_PixelSurface& surface, const GP_Rect& r) const
{
    surface.DrawHLine(r.left + 1, r.top, r.Width() - 2, darkColour);
    surface.DrawHLine(r.left + 1, r.bottom - 1, r.Width() - 2, darkColour);
    surface.DrawVLine(r.left, r.top + 1, r.Height() - 2, darkColour);
    surface.DrawVLine(r.right - 1, r.top + 1, r.Height() - 2, darkColour);
}

void ScrollView_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    // Laying out on every draw picks up a content size that changed since the last one, and
    // ComputeBars needs the resulting view.
    Layout();
    ComputeBars();
    for (const auto& [bar, thumb] : {std::pair{verticalBar, verticalThumb}, std::pair{horizontalBar, horizontalThumb}})
    {
        if (bar.IsEmpty())
            continue;
        Outline(surface, bar);
        surface.FillRect(thumb.left, thumb.top, thumb.Width(), thumb.Height(), darkColour);
    }
}

// A short thumb stays easy to grab: one from 40 to 48 has its centre at 44 and a zone from 36 to
// 52. The zone can reach past the end of the bar, so Press tests the bar as well.
GP_Rect ScrollView_Kelt::ThumbZone(const GP_Rect& thumb, bool verticalAxis) const
{
    GP_Rect zone = thumb;
    if (verticalAxis && thumb.Height() < THUMB_HIT)
    {
        const int32_t centre = (thumb.top + thumb.bottom) / 2;
        zone.top = centre - THUMB_HIT / 2;
        zone.bottom = zone.top + THUMB_HIT;
    }
    if (!verticalAxis && thumb.Width() < THUMB_HIT)
    {
        const int32_t centre = (thumb.left + thumb.right) / 2;
        zone.left = centre - THUMB_HIT / 2;
        zone.right = zone.left + THUMB_HIT;
    }
    return zone;
}

bool ScrollView_Kelt::Press(const UIA_MouseButtonEvent& mouse)
{
    // The stored thumbs date from the last computation, and the offsets may have moved since, so
    // they are brought up to date before the hit test.
    ComputeBars();
    const bool ctrl = (mouse.modifiers & UIA_Modifier::CTRL) != 0;
    const bool shift = (mouse.modifiers & UIA_Modifier::SHIFT) != 0;
    auto startDrag = [&](bool alongY) {
        (alongY ? draggingY : draggingX) = true;
        dragStartX = mouse.x;
        dragStartY = mouse.y;
        dragStartOffsetX = offsetX;
        dragStartOffsetY = offsetY;
        zoomDrag = ctrl;
        dragFine = shift;
    };
    auto startPaging = [&](int32_t stepX, int32_t stepY) {
        paging = true;
        pageStepX = stepX;
        pageStepY = stepY;
        pagingPointX = mouse.x;
        pagingPointY = mouse.y;
        // One of the two steps is 0, so the sum carries the sign of the other. A positive step
        // raises the offset towards 0, the start of the content.
        pagingTowardsStart = stepX + stepY > 0;
        SetScrollOffset(offsetX + stepX, offsetY + stepY);
        repeatCountdown = PAGE_TICKS;
        StartTimer(PAGE_TIMER, 0);
    };
    bool hit = true;
    const GP_Rect vZone = ThumbZone(verticalThumb, true);
    const GP_Rect hZone = ThumbZone(horizontalThumb, false);
    if (verticalShown && !verticalThumb.IsEmpty() && vZone.Contains(mouse.x, mouse.y) &&
        verticalBar.Contains(mouse.x, mouse.y))
    {
        startDrag(true);
    }
    else if (verticalShown && verticalBar.Contains(mouse.x, mouse.y))
    {
        // In a view 200 high a page is 170 pixels, so some of the old content stays visible. A
        // press below the thumb zone turns the step negative, towards the end.
        int32_t step = static_cast<int32_t>(std::trunc(view.Height() * 0.85));
        if (mouse.y >= vZone.bottom)
            step = -step;
        startPaging(0, step);
    }
    else if (horizontalShown && !horizontalThumb.IsEmpty() && hZone.Contains(mouse.x, mouse.y) &&
             horizontalBar.Contains(mouse.x, mouse.y))
    {
        startDrag(false);
    }
    else if (horizontalShown && horizontalBar.Contains(mouse.x, mouse.y))
    {
        int32_t step = static_cast<int32_t>(std::trunc(view.Width() * 0.85));
        if (mouse.x >= hZone.right)
            step = -step;
        startPaging(step, 0);
    }
    else
    {
        hit = false;
    }
    if (!hit)
        return false;
    CaptureMouse();
    Invalidate(0);
    return true;
}

// Answers true only when a thumb drag ended; a release that ends paging still gives up the capture
// and stops the timer but answers false.
bool ScrollView_Kelt::Release()
{
    bool answer = false;
    if (draggingX || draggingY)
    {
        // The hook runs while the drag flags are still set.
        if (zoomDrag)
            OnZoomDragEnd();
        draggingX = draggingY = false;
        zoomDrag = false;
        answer = true;
    }
    if (HasMouseCapture())
        ReleaseMouse();
    if (paging)
    {
        StopTimer(PAGE_TIMER);
        paging = false;
    }
    return answer;
}

bool ScrollView_Kelt::Move(const UIA_MouseMoveEvent& move)
{
    const bool shift = (move.modifiers & UIA_Modifier::SHIFT) != 0;
    if (draggingX || draggingY)
    {
        // Changing Shift in mid-drag restarts the measurement from the current point and offset.
        // Otherwise the new factor would apply to the whole distance already dragged, and the
        // content would jump: 100 pixels scrolled so far would shrink to 10.
        if (shift != dragFine && !zoomDrag)
        {
            dragStartOffsetX = offsetX;
            dragStartOffsetY = offsetY;
            dragStartX = move.x;
            dragStartY = move.y;
        }
        dragFine = shift;
        int32_t w = 0;
        int32_t h = 0;
        GetContentSize(w, h);
        float fx = 1.0f;
        float fy = 1.0f;
        GetVisibleFractions(fx, fy);
        if (draggingY)
        {
            const float d = static_cast<float>(dragStartY - move.y);
            // The hooks receive the whole distance since the press as a fraction of the view, not
            // the change since the last move; upward and leftward count as positive.
            if (zoomDrag)
            {
                if (view.Height() > 0 && OnZoomDragY((shift ? 0.05f : 1.0f) * d / view.Height()))
                    Invalidate(0);
            }
            else
            {
                // Dividing by the visible fraction converts thumb travel to content travel. With a
                // quarter of the content visible, moving 10 pixels down gives -10 / 0.25 = -40, or
                // -4 with Shift.
                const int32_t next =
                    static_cast<int32_t>(std::trunc(d / fy * (shift ? fineFactorY : 1.0f) + dragStartOffsetY));
                offsetY = std::clamp(next, std::min(0, -(h - view.Height())), 0);
                Invalidate(0);
            }
        }
        if (draggingX)
        {
            const float d = static_cast<float>(dragStartX - move.x);
            if (zoomDrag)
            {
                if (view.Width() > 0 && OnZoomDragX((shift ? 0.05f : 1.0f) * d / view.Width()))
                    Invalidate(0);
            }
            else
            {
                const int32_t next =
                    static_cast<int32_t>(std::trunc(d / fx * (shift ? fineFactorX : 1.0f) + dragStartOffsetX));
                offsetX = std::clamp(next, std::min(0, -(w - view.Width())), 0);
                Invalidate(0);
            }
        }
        return true;
    }
    return (verticalShown && verticalBar.Contains(move.x, move.y)) ||
           (horizontalShown && horizontalBar.Contains(move.x, move.y));
}

// Pages again on every PAGE_TICKS-th timer event, as long as the pressed point lies beyond the
// thumb. The point and the direction stay those of the press, so paging does not turn back once
// the thumb has reached or passed the point.
void ScrollView_Kelt::PageRepeat()
{
    if (--repeatCountdown > 0)
        return;
    repeatCountdown = PAGE_TICKS;
    ComputeBars();
    bool beyond = false;
    if (pageStepY != 0)
        beyond = pagingTowardsStart ? pagingPointY < verticalThumb.top : pagingPointY >= verticalThumb.bottom;
    else
        beyond = pagingTowardsStart ? pagingPointX < horizontalThumb.left : pagingPointX >= horizontalThumb.right;
    if (beyond)
        SetScrollOffset(offsetX + pageStepX, offsetY + pageStepY);
    Invalidate(0);
}

bool ScrollView_Kelt::OnEvent(uint32_t eventId, void* param)
{
    const bool base = Control_Kelt::OnEvent(eventId, param);
    switch (eventId)
    {
    case UIA_Event::TIMER:
        if (paging)
            PageRepeat();
        return base;
    case UIA_Event::MOUSE_WHEEL: {
        const auto* wheel = static_cast<const UIA_MouseWheelEvent*>(param);
        if (wheel == nullptr)
            return base;
        // The delta is the signed low half of the word: 0xFF88 becomes -120, a notch towards the
        // end of the content.
        const int32_t d = static_cast<int16_t>(wheel->delta & 0xFFFF);
        const bool ctrl = (wheel->modifiers & UIA_Modifier::CTRL) != 0;
        // Multiplying before dividing keeps partial notches: a delta of 40 with a line step of 18
        // scrolls 6 pixels, where 40 / 120 alone would round to 0.
        const int32_t amount = ctrl ? d * view.Width() / WHEEL_UNITS : d * GetLineStep() / WHEEL_UNITS;
        if ((wheel->modifiers & UIA_Modifier::SHIFT) == 0)
            SetScrollOffset(offsetX, offsetY + amount);
        else
            SetScrollOffset(offsetX - amount, offsetY);
        Invalidate(0);
        return true;
    }
    case UIA_Event::MOUSE_MOVE:
        return param != nullptr && Move(*static_cast<const UIA_MouseMoveEvent*>(param));
    case UIA_Event::MOUSE_BUTTON: {
        const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
        if (mouse == nullptr || mouse->button != 1)
            return base;
        // The second press of a double click counts as a press, so quick clicks on a bar each
        // scroll a page.
        if (mouse->action == 1 || mouse->action == 3)
            return Press(*mouse);
        if (mouse->action == 2)
            return Release();
        return base;
    }
    default:
        return base;
    }
}
