/*
 * Lays out, draws and operates a pair of scroll bars around a view, for a derived class that
 * supplies the content size, line sizes, mouse capture and redraw. Layout turns the frame and
 * content size into the view, the bar rectangles and clamped offsets, and UpdateThumbs derives the
 * thumbs from those offsets. HandleScrollEvent feeds presses, moves, wheel turns and timer ticks
 * into one press state, and the resulting movement goes through ScrollTo. Offsets are zero at the
 * start of the content and negative further in, so a positive step moves back towards the top or
 * left. Layout has to run again after the content size changes, before hit-testing or drawing rely
 * on the rectangles.
 */
#include "kelt/src/Controls/TreeScrollArea_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cmath>

namespace
{
// The default area: settings and looks only, no owner.
class DefaultArea final : public TreeScrollArea_Kelt
{
public:
    // The tag picks the constructor that does not call GetDefault. The untagged one would enter
    // GetDefault again while its static is still being built.
    DefaultArea() : TreeScrollArea_Kelt(DefaultTag{}) {}
    void CaptureMouse() override {}
    bool HasMouseCapture() const override { return false; }
    bool ReleaseMouse() override { return false; }
    void StartTimer(int32_t, int32_t) override {}
    void StopTimer(int32_t) override {}
    void GetContentSize(int32_t& width, int32_t& height) const override { width = height = 0; }
    int32_t GetLineHeight() const override { return 10; }
    int32_t GetLineWidth() const override { return 10; }
    void InvalidateView() override {}
};

// The range test relies on the four arrow constants being consecutive, from H_ARROW_1 to
// V_ARROW_2. A region inserted between them would be coloured and drawn as an arrow.
bool IsThumbOrArrow(int32_t region)
{
    return region == TreeScrollArea_Kelt::H_THUMB || region == TreeScrollArea_Kelt::V_THUMB ||
           (region >= TreeScrollArea_Kelt::H_ARROW_1 && region <= TreeScrollArea_Kelt::V_ARROW_2);
}

// Halves round away from zero: 2.5 becomes 3 and −2.5 becomes −3.
int32_t RoundToInt(double value)
{
    return static_cast<int32_t>(std::lround(value));
}
} // namespace

TreeScrollArea_Kelt::TreeScrollArea_Kelt(DefaultTag)
{
    for (int32_t r = 0; r < REGION_COUNT; ++r)
    {
        PanelItem_Kelt& item = regions[static_cast<size_t>(r)];
        item.SetKind(IsThumbOrArrow(r) ? PanelItem_Kelt::KIND_COLOUR : PanelItem_Kelt::KIND_NONE);
        item.SetColour(settings.thumbColour);
    }
}

// Copies the shared default's settings and region looks once, so a later change to the default
// reaches only areas constructed after it. Picture ids are copied here, while the picture map is
// handed over in AttachRegions.
TreeScrollArea_Kelt::TreeScrollArea_Kelt()
{
    const TreeScrollArea_Kelt& source = GetDefault();
    settings = source.settings;
    for (size_t r = 0; r < regions.size(); ++r)
    {
        regions[r].SetKind(source.regions[r].GetKind());
        regions[r].SetColour(source.regions[r].GetColour());
        regions[r].SetPictureId(source.regions[r].GetPictureId());
    }
}

// The static is built on the first call and shared by every later caller, so a change made through
// the returned reference alters the starting look of new areas.
TreeScrollArea_Kelt& TreeScrollArea_Kelt::GetDefault()
{
    static DefaultArea area;
    return area;
}

// Changes the stored colour together with the thumbs and arrows, because DrawRegion takes the fill
// from the region and the outline from the settings. It requests no redraw.
void TreeScrollArea_Kelt::SetBarColour(uint32_t colour)
{
    settings.thumbColour = colour;
    for (int32_t r = 0; r < REGION_COUNT; ++r)
        if (IsThumbOrArrow(r))
            regions[static_cast<size_t>(r)].SetColour(colour);
}

void TreeScrollArea_Kelt::SetFrame(const GP_Rect& value)
{
    frame = value;
    Layout();
}

// Keeps an offset between viewSize − contentSize and 0. A view of 100 over content of 250 allows
// −150 to 0, so −180 becomes −150 and 20 becomes 0. Content that fits allows only 0.
int32_t TreeScrollArea_Kelt::Clamp(int32_t offset, int32_t viewSize, int32_t contentSize)
{
    const int32_t lowest = contentSize > viewSize ? viewSize - contentSize : 0;
    return std::clamp(offset, lowest, 0);
}

// Arrow mode 2 forces both arrows to the far end whatever placement is set; otherwise 0 stands for
// the default placement.
int32_t TreeScrollArea_Kelt::Placement() const
{
    if (settings.arrowMode == 2)
        return 2;
    return settings.arrowPlacement == 0 ? DEFAULT_PLACEMENT : settings.arrowPlacement;
}

// Splits one bar into two arrows and the remaining track, stores the arrow rectangles and returns
// the track. Both arrow rectangles are cleared first, so with arrows off or an empty bar they
// cannot be hit or drawn, and the whole bar is the track.
GP_Rect TreeScrollArea_Kelt::PlaceArrows(const GP_Rect& bar, bool vertical)
{
    GP_Rect& first = regionRects[vertical ? V_ARROW_1 : H_ARROW_1];
    GP_Rect& second = regionRects[vertical ? V_ARROW_2 : H_ARROW_2];
    first = second = GP_Rect{};
    if (settings.arrowMode == 0 || bar.IsEmpty())
        return bar;
    // Each arrow keeps its region's size: the picture's frame, else a square.
    auto sizeOf = [&](int32_t region)
    {
        GP_Rect r{0, 0, settings.barThickness, settings.barThickness};
        regions[static_cast<size_t>(region)].FitToPicture(r);
        return vertical ? r.Height() : r.Width();
    };
    // Only the size along the bar is taken from the picture; across it, an arrow fills the bar's
    // full thickness.
    const int32_t a = sizeOf(vertical ? V_ARROW_1 : H_ARROW_1);
    const int32_t b = sizeOf(vertical ? V_ARROW_2 : H_ARROW_2);
    const int32_t start = vertical ? bar.top : bar.left;
    const int32_t end = vertical ? bar.bottom : bar.right;
    int32_t firstAt = 0;
    int32_t secondAt = 0;
    int32_t trackStart = start;
    int32_t trackEnd = end;
    switch (Placement())
    {
    // Both arrows at the start. For a bar from 0 to 100, arrows of 10 and a gap g, they start at 0
    // and 10 + g, and the track starts at 20 + 2g.
    case 1:
        firstAt = start;
        secondAt = firstAt + a + ARROW_GAP;
        trackStart = secondAt + b + ARROW_GAP;
        break;
    // Both arrows at the end, worked out backwards. With the same bar the second starts at 90, the
    // first at 80 − g, and the track ends at 80 − 2g.
    case 2:
        secondAt = end - b;
        firstAt = secondAt - ARROW_GAP - a;
        trackEnd = firstAt - ARROW_GAP;
        break;
    // One arrow at each end, with the track between them from 10 + g to 90 − g in the same
    // example.
    default:
        firstAt = start;
        secondAt = end - b;
        trackStart = firstAt + a + ARROW_GAP;
        trackEnd = secondAt - ARROW_GAP;
        break;
    }
    // On a bar too short for its arrows the track end would fall before its start; this makes the
    // track empty instead of inverted.
    trackEnd = std::max(trackStart, trackEnd);
    if (vertical)
    {
        first = GP_Rect{bar.left, firstAt, bar.right, firstAt + a};
        second = GP_Rect{bar.left, secondAt, bar.right, secondAt + b};
        return GP_Rect{bar.left, trackStart, bar.right, trackEnd};
    }
    first = GP_Rect{firstAt, bar.top, firstAt + a, bar.bottom};
    second = GP_Rect{secondAt, bar.top, secondAt + b, bar.bottom};
    return GP_Rect{trackStart, bar.top, trackEnd, bar.bottom};
}

// Decides which bars show, cuts the view out of the frame, places the regions, then clamps the
// offsets to the new view. The order matters: clamping needs the final view size, and the thumbs
// need the clamped offsets. No redraw is requested, so the caller has to ask for one.
void TreeScrollArea_Kelt::Layout()
{
    const GP_Rect available{frame.left + settings.marginLeft, frame.top + settings.marginTop,
                            frame.right - settings.marginRight, frame.bottom - settings.marginBottom};
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    auto shown = [](int32_t mode, int32_t content, int32_t room)
    { return mode == 2 || (mode == 1 && content > room); };
    const int32_t thickness = settings.barThickness;
    verticalShown = shown(settings.verticalMode, h, available.Height());
    // A vertical bar narrows the room for the content. With 100 by 100 available, bars of 10 and
    // content 95 wide and 105 high, the vertical bar leaves 90, so the horizontal bar is due as
    // well.
    horizontalShown = shown(settings.horizontalMode, w, available.Width() - (verticalShown ? thickness : 0));
    // The horizontal bar takes height, which can make the vertical bar due.
    if (horizontalShown && !verticalShown)
        verticalShown = shown(settings.verticalMode, h, available.Height() - thickness);
    view = available;
    if (verticalShown)
        view.right = std::max(view.left, view.right - thickness);
    if (horizontalShown)
        view.bottom = std::max(view.top, view.bottom - thickness);
    // Clearing every region first keeps a hidden bar's old rectangles from catching clicks.
    regionRects.fill(GP_Rect{});
    if (verticalShown)
    {
        const GP_Rect bar{view.right, view.top, available.right, view.bottom};
        regionRects[V_TRACK] = PlaceArrows(bar, true);
    }
    if (horizontalShown)
    {
        const GP_Rect bar{view.left, view.bottom, view.right, available.bottom};
        regionRects[H_TRACK] = PlaceArrows(bar, false);
    }
    if (verticalShown && horizontalShown)
        regionRects[CORNER] = GP_Rect{view.right, view.bottom, available.right, available.bottom};
    scrollX = Clamp(scrollX, view.Width(), w);
    scrollY = Clamp(scrollY, view.Height(), h);
    UpdateThumbs();
}

// Recomputes the thumbs from the current offsets without moving the bars or the view, which makes
// it enough after a scroll.
void TreeScrollArea_Kelt::UpdateThumbs()
{
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    // One axis: the thumb's start and length along the track.
    auto place = [](int32_t trackStart, int32_t trackLength, int32_t viewSize, int32_t content,
                    int32_t offset, int32_t& at, int32_t& length)
    {
        // The thumb covers the same share of the track as the view does of the content. The guard
        // on empty content avoids a division by zero and gives a full-length thumb.
        const double factor = content > 0 ? static_cast<double>(viewSize) / content : 1.0;
        // MIN_THUMB keeps a thumb visible for long content, but the track length wins when the
        // track is shorter still. The next line turns the negative length of an over-inset track
        // into 0.
        length = std::min(std::max(RoundToInt(trackLength * std::min(factor, 1.0)), MIN_THUMB), trackLength);
        length = std::max(length, 0);
        at = trackStart;
        // Maps the offset range onto the free part of the track. With a track of 100, a view of
        // 200, content of 400 and a thumb of 50, offset −100 places the thumb 50 × 100 / 200 = 25
        // pixels along. Content that fits leaves it at the start.
        if (content > viewSize)
            at += RoundToInt(static_cast<double>(trackLength - length) * -offset / (content - viewSize));
    };
    const int32_t across = settings.thumbInsetAcross;
    const int32_t along = settings.thumbInsetAlong;
    regionRects[V_THUMB] = regionRects[H_THUMB] = GP_Rect{};
    verticalTrack = horizontalTrack = GP_Rect{};
    if (verticalShown)
    {
        const GP_Rect& bar = regionRects[V_TRACK];
        verticalTrack = GP_Rect{bar.left + across, bar.top + along, bar.right - across, bar.bottom - along};
        int32_t at = 0;
        int32_t length = 0;
        place(verticalTrack.top, verticalTrack.Height(), view.Height(), h, scrollY, at, length);
        regionRects[V_THUMB] = GP_Rect{verticalTrack.left, at, verticalTrack.right, at + length};
    }
    if (horizontalShown)
    {
        const GP_Rect& bar = regionRects[H_TRACK];
        horizontalTrack = GP_Rect{bar.left + along, bar.top + across, bar.right - along, bar.bottom - across};
        int32_t at = 0;
        int32_t length = 0;
        place(horizontalTrack.left, horizontalTrack.Width(), view.Width(), w, scrollX, at, length);
        regionRects[H_THUMB] = GP_Rect{at, horizontalTrack.top, at + length, horizontalTrack.bottom};
    }
}

// Passing unclamped lets the offsets leave the content's range until the next clamped scroll or
// Layout pulls them back.
void TreeScrollArea_Kelt::ScrollTo(int32_t x, int32_t y, bool unclamped)
{
    if (!unclamped)
    {
        int32_t w = 0;
        int32_t h = 0;
        GetContentSize(w, h);
        x = Clamp(x, view.Width(), w);
        y = Clamp(y, view.Height(), h);
    }
    // Compared after clamping, so scrolling against an end costs no redraw.
    if (x == scrollX && y == scrollY)
        return;
    scrollX = x;
    scrollY = y;
    UpdateThumbs();
    InvalidateView();
}

void TreeScrollArea_Kelt::SetRegionPicture(int32_t region, uint32_t pictureId, PictureMap_Kelt* map)
{
    if (region < 0 || region >= REGION_COUNT)
        return;
    PanelItem_Kelt& item = regions[static_cast<size_t>(region)];
    item.SetPicture(pictureId, map, 0);
    // A region kept as a plain colour or as nothing would not show its new picture, so its kind is
    // raised. Kinds at or above KIND_PICTURE stay, and an id of 0 leaves the kind unchanged.
    if (pictureId != 0 && item.GetKind() < PanelItem_Kelt::KIND_PICTURE)
        item.SetKind(PanelItem_Kelt::KIND_PICTURE);
    Layout();
    InvalidateView();
}

// Layout follows because arrow lengths come from their pictures, which may only now be available.
void TreeScrollArea_Kelt::AttachRegions(PictureMap_Kelt* map, uint32_t flag)
{
    for (PanelItem_Kelt& item : regions)
        item.AcquirePicture(map, flag);
    Layout();
}

void TreeScrollArea_Kelt::ReleaseRegions(PictureMap_Kelt* map)
{
    for (PanelItem_Kelt& item : regions)
        item.ReleasePicture(map);
}

// Ends track paging once the thumb has reached the pressed point. With a positive step the press
// was before the thumb, so paging goes on while the point is still above or left of it; with a
// negative step, while it is at or past the thumb's end. Arrow presses have no such limit.
bool TreeScrollArea_Kelt::StillBeyondThumb() const
{
    if (press != Press::TRACK)
        return true;
    const GP_Rect& thumb = regionRects[pressVertical ? V_THUMB : H_THUMB];
    if (pressVertical)
        return stepY > 0 ? pressY < thumb.top : pressY >= thumb.bottom;
    return stepX > 0 ? pressX < thumb.left : pressX >= thumb.right;
}

void TreeScrollArea_Kelt::Step()
{
    if (!StillBeyondThumb())
        return;
    ScrollTo(scrollX + stepX, scrollY + stepY, false);
}

// Finds what was pressed and sets up the press state, returning false when the point is on no bar
// part. Within a bar the order is arrows, thumb, then track, so the track branch sees only points
// the thumb did not take.
bool TreeScrollArea_Kelt::OnPress(int32_t x, int32_t y, uint32_t modifiers)
{
    UpdateThumbs();
    pressX = x;
    pressY = y;
    stepX = stepY = 0;
    pressedRegion = -1;
    for (const bool vertical : {true, false})
    {
        if (!(vertical ? verticalShown : horizontalShown))
            continue;
        const int32_t arrow1 = vertical ? V_ARROW_1 : H_ARROW_1;
        const int32_t arrow2 = vertical ? V_ARROW_2 : H_ARROW_2;
        const GP_Rect& thumb = regionRects[vertical ? V_THUMB : H_THUMB];
        const GP_Rect& bar = regionRects[vertical ? V_TRACK : H_TRACK];
        pressVertical = vertical;
        for (const int32_t arrow : {arrow1, arrow2})
        {
            if (!regionRects[arrow].Contains(x, y))
                continue;
            pressedRegion = arrow;
            // In button mode nothing scrolls; the action runs in EndPress when the press ends.
            if (settings.arrowMode == 2)
            {
                press = Press::BUTTON;
                return true;
            }
            const int32_t line = vertical ? GetLineHeight() : GetLineWidth();
            // The first arrow adds a line to the offset and so moves back towards the start; the
            // second subtracts one.
            const int32_t step = arrow == arrow1 ? line : -line;
            (vertical ? stepY : stepX) = step;
            press = Press::ARROW;
            repeatCountdown = REPEAT_DELAY_TICKS;
            // The first step happens at once. The press kind has to be set before this call,
            // because StillBeyondThumb reads it.
            Step();
            return true;
        }
        // A short thumb gets a grab zone of THUMB_HIT pixels centred on it. Testing the bar too
        // keeps the widened zone from reaching over the arrows.
        GP_Rect zone = thumb;
        if (vertical && zone.Height() < THUMB_HIT)
        {
            zone.top = (thumb.top + thumb.bottom) / 2 - THUMB_HIT / 2;
            zone.bottom = zone.top + THUMB_HIT;
        }
        if (!vertical && zone.Width() < THUMB_HIT)
        {
            zone.left = (thumb.left + thumb.right) / 2 - THUMB_HIT / 2;
            zone.right = zone.left + THUMB_HIT;
        }
        if (!thumb.IsEmpty() && zone.Contains(x, y) && bar.Contains(x, y))
        {
            press = Press::THUMB;
            // Drags are measured from the offset at the press and not from the previous move, so
            // rounding does not build up.
            anchorOffset = vertical ? scrollY : scrollX;
            zoomDrag = (modifiers & UIA_Modifier::CTRL) != 0;
            fine = (modifiers & UIA_Modifier::SHIFT) != 0;
            pressedRegion = vertical ? V_THUMB : H_THUMB;
            return true;
        }
        if (bar.Contains(x, y))
        {
            // A press before the thumb pages back by one view, and one after it pages forward.
            const bool before = vertical ? y < thumb.top : x < thumb.left;
            const int32_t page = vertical ? view.Height() : view.Width();
            (vertical ? stepY : stepX) = before ? page : -page;
            press = Press::TRACK;
            repeatCountdown = REPEAT_DELAY_TICKS;
            Step();
            return true;
        }
    }
    if (regionRects[CORNER].Contains(x, y))
    {
        press = Press::CORNER;
        return true;
    }
    return false;
}

// While a press other than a thumb drag is running, moves are consumed without effect. With no
// press they are left to the caller.
bool TreeScrollArea_Kelt::OnMove(int32_t x, int32_t y, uint32_t modifiers)
{
    if (press != Press::THUMB)
        return press != Press::NONE;
    const bool shift = (modifiers & UIA_Modifier::SHIFT) != 0;
    const int32_t current = pressVertical ? scrollY : scrollX;
    if (shift != fine)
    {
        // A change of Shift starts the travel again from here.
        fine = shift;
        pressX = x;
        pressY = y;
        // Without this new starting point, the distance already dragged would be rescaled by the
        // factor of 10 and the content would jump.
        anchorOffset = current;
    }
    const int32_t travel = pressVertical ? y - pressY : x - pressX;
    const int32_t track = pressVertical ? verticalTrack.Height() : horizontalTrack.Width();
    if (zoomDrag)
    {
        // A zoom drag reports the whole travel since the starting point as a share of the view,
        // not the change since the last move: 50 pixels in a view of 200 give 0.25. The offsets
        // stay as they are.
        const int32_t viewSize = pressVertical ? view.Height() : view.Width();
        const float amount = viewSize > 0 ? static_cast<float>(travel) / static_cast<float>(viewSize) : 0.0f;
        if (pressVertical ? OnZoomDragY(amount) : OnZoomDragX(amount))
            InvalidateView();
        return true;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetContentSize(w, h);
    const int32_t content = pressVertical ? h : w;
    // Insets can use up the whole track, and the next step divides by its length.
    if (track <= 0)
        return true;
    // Converts track pixels to content pixels. With a track of 100 and content of 400, dragging 10
    // pixels moves 40, or 4 in fine mode. It is subtracted because dragging down or right makes
    // the offset more negative.
    const double moved = static_cast<double>(travel) * content / track * (fine ? 0.1 : 1.0);
    const int32_t next = anchorOffset - static_cast<int32_t>(std::trunc(moved));
    if (pressVertical)
        ScrollTo(scrollX, next, false);
    else
        ScrollTo(next, scrollY, false);
    return true;
}

// Finishes a press of any kind and returns false if none was running. The state is cleared before
// the calls to the derived class, so a nested call from one of them returns at once.
bool TreeScrollArea_Kelt::EndPress()
{
    if (press == Press::NONE)
        return false;
    const Press ended = press;
    press = Press::NONE;
    if (HasMouseCapture())
        ReleaseMouse();
    if (ended == Press::THUMB && zoomDrag)
        OnZoomDragEnd();
    zoomDrag = false;
    if (ended == Press::BUTTON)
    {
        // The pressed region is still needed to choose the action, so it is reset only after this
        // block.
        bool acted = false;
        switch (pressedRegion)
        {
        case H_ARROW_1:
            acted = OnButtonXFirst();
            break;
        case H_ARROW_2:
            acted = OnButtonXSecond();
            break;
        case V_ARROW_1:
            acted = OnButtonYFirst();
            break;
        default:
            acted = OnButtonYSecond();
            break;
        }
        (void)acted;
    }
    pressedRegion = -1;
    // Arrow and track presses need a redraw to drop the pressed look; a thumb or corner has none.
    if (ended != Press::THUMB && ended != Press::CORNER)
    {
        UpdateThumbs();
        InvalidateView();
    }
    return true;
}

bool TreeScrollArea_Kelt::HandleScrollEvent(uint32_t id, void* param)
{
    switch (id)
    {
    case UIA_Event::TIMER:
        // The countdown delays the repeat and then stays spent. With a delay of 3 ticks, steps
        // come on the third tick and on each one after it.
        if ((press == Press::TRACK || press == Press::ARROW) && --repeatCountdown <= 0)
        {
            repeatCountdown = 0;
            Step();
        }
        // Ticks are reported as not taken even after a step, so the caller can use them for its
        // own timing.
        return false;
    case UIA_Event::MOUSE_BUTTON:
    {
        const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
        if (mouse == nullptr || mouse->button != 1)
            return false;
        if (mouse->action == 2)
            return EndPress();
        // A second press during a running one is refused, which keeps the first one's state
        // intact.
        if (press != Press::NONE || !OnPress(mouse->x, mouse->y, mouse->modifiers))
            return false;
        CaptureMouse();
        InvalidateView();
        return true;
    }
    case UIA_Event::MOUSE_MOVE:
    {
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        return move != nullptr && OnMove(move->x, move->y, move->modifiers);
    }
    case UIA_Event::MOUSE_WHEEL:
    {
        const auto* wheel = static_cast<const UIA_MouseWheelEvent*>(param);
        if (wheel == nullptr || (settings.wheelOrientation != 1 && settings.wheelOrientation != 2))
            return false;
        const bool shift = (wheel->modifiers & UIA_Modifier::SHIFT) != 0;
        const bool ctrl = (wheel->modifiers & UIA_Modifier::CTRL) != 0;
        // Orientation 1 scrolls vertically and 2 horizontally, and Shift swaps the two.
        const bool vertical = (settings.wheelOrientation == 1) != shift;
        const int32_t unit =
            ctrl ? (vertical ? view.Height() : view.Width()) : (vertical ? GetLineHeight() : GetLineWidth());
        // The product is formed in 64 bits so that a large delta times a page height cannot
        // overflow before the division. Half of WHEEL_UNITS with a line of 20 moves 10 pixels.
        const int32_t amount = static_cast<int32_t>(static_cast<int64_t>(wheel->delta) * unit / WHEEL_UNITS);
        if (vertical)
            ScrollTo(scrollX, scrollY + amount, false);
        else
            ScrollTo(scrollX + amount, scrollY, false);
        return true;
    }
    // Ends the press just as releasing the button does, so later ticks and moves stop scrolling.
    case ControlListener_Kelt::CHANGED:
        return EndPress();
    default:
        return false;
    }
}

// Regions with a picture, and tracks and the corner whatever their kind, are drawn by their item,
// with frame 1 for pressed. Only plain-coloured thumbs and arrows get the outlined box.
void TreeScrollArea_Kelt::DrawRegion(UIA_PixelSurface& surface, int32_t region, bool pressed)
{
    const GP_Rect& r = regionRects[static_cast<size_t>(region)];
    const PanelItem_Kelt& item = regions[static_cast<size_t>(region)];
    if (r.IsEmpty())
        return;
    if (item.GetKind() != PanelItem_Kelt::KIND_COLOUR || !IsThumbOrArrow(region))
    {
        item.Draw(surface, r, pressed ? 1 : 0, r);
        return;
    }
    // A box with a one-pixel outline whose corner pixels stay out; a pressed
    // arrow swaps its fill and outline.
    uint32_t fill = item.GetColour();
    uint32_t outline = settings.thumbColour;
    if (pressed)
        std::swap(fill, outline);
    // A box of 10 by 10 gets a fill of 8 by 8 and four lines of 8 pixels, which leaves the four
    // corner pixels untouched.
    surface.FillRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2, fill);
    surface.DrawHLine(r.left + 1, r.top, r.Width() - 2, outline);
    surface.DrawHLine(r.left + 1, r.bottom - 1, r.Width() - 2, outline);
    surface.DrawVLine(r.left, r.top + 1, r.Height() - 2, outline);
    surface.DrawVLine(r.right - 1, r.top + 1, r.Height() - 2, outline);
}

void TreeScrollArea_Kelt::DrawBar(UIA_PixelSurface& surface, bool vertical)
{
    if (!(vertical ? verticalShown : horizontalShown))
        return;
    DrawRegion(surface, vertical ? V_TRACK : H_TRACK, false);
    DrawRegion(surface, vertical ? V_THUMB : H_THUMB, false);
}

void TreeScrollArea_Kelt::DrawArrowButtons(UIA_PixelSurface& surface, bool vertical)
{
    if (!(vertical ? verticalShown : horizontalShown) || settings.arrowMode == 0)
        return;
    for (const int32_t region : {vertical ? V_ARROW_1 : H_ARROW_1, vertical ? V_ARROW_2 : H_ARROW_2})
    {
        const bool pressed = region == pressedRegion && (press == Press::ARROW || press == Press::BUTTON);
        DrawRegion(surface, region, pressed);
        if (settings.arrowMode != 2)
            continue;
        // Buttons: plus on the first, minus on the second, two pixels thick,
        // three pixels from the edges.
        const GP_Rect& r = regionRects[static_cast<size_t>(region)];
        // A pressed button's fill takes the thumb colour, so the sign takes the region's own
        // colour in exchange.
        const uint32_t mark =
            pressed ? regions[static_cast<size_t>(region)].GetColour() : settings.thumbColour;
        const GP_Rect inner{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        if (inner.IsEmpty())
            continue;
        // The − 1 centres a stroke two pixels thick: in a button from 0 to 16 the inner box runs
        // from 3 to 13 and the stroke covers rows 7 and 8.
        const int32_t midY = (inner.top + inner.bottom) / 2 - 1;
        const int32_t midX = (inner.left + inner.right) / 2 - 1;
        surface.FillRect(inner.left, midY, inner.Width(), 2, mark);
        if (region == V_ARROW_1 || region == H_ARROW_1)
            surface.FillRect(midX, inner.top, 2, inner.Height(), mark);
    }
}

void TreeScrollArea_Kelt::DrawCorner(UIA_PixelSurface& surface)
{
    DrawRegion(surface, CORNER, false);
}

// Each track is drawn before its thumb, and each button before its sign, so that the later one
// lies on top.
void TreeScrollArea_Kelt::DrawScrollBars(UIA_PixelSurface& surface)
{
    for (const bool vertical : {true, false})
    {
        DrawBar(surface, vertical);
        DrawArrowButtons(surface, vertical);
    }
    DrawCorner(surface);
}
