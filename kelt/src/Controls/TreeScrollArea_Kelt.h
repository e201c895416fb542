#pragma once

// The scroll part that the tree control carries of its own: a view inside
// the owner's rectangle (less the margins), a vertical bar along the right
// edge and a horizontal bar along the bottom, each with a thumb and
// optional arrow regions, and the corner where they meet. The content is
// drawn shifted by the offsets, which lie within [view size - content
// size, 0].
//
// Settings (defaults in brackets): margins (3 each), bar thickness (12),
// thumb inset across and along the bar (2, 2), bar modes per axis (1: 0
// never, 1 when the content does not fit, 2 always), arrow mode (0: none;
// 1: scroll arrows; 2: two buttons at the end of each bar that report to
// the button hooks), arrow placement (0: the process-wide default, 3; 1:
// both at the start; 2: both at the end; 3: one at each end), wheel
// orientation (1: vertical, Shift horizontal; 2: the reverse; other: the
// wheel does not scroll), and the thumb and arrow colour. A new area copies
// the settings and region looks of the process-wide default area.
//
// Input: a thumb (or the 16-pixel zone of a shorter one) drags the content,
// Shift for a tenth of the travel, Ctrl for a zoom drag that goes to the
// zoom hooks; the track pages by one view size and the arrows step by one
// line, at once, then after 10 ticks and on every tick while held (the
// track only while the pressed point lies beyond the thumb); the wheel
// steps delta / 120 lines (view sizes with Ctrl). A release, or the
// notification 100001, ends a press.
//
// An arrow region without a picture is a square of the bar's thickness.
//
// GUI thread only.

#include "kelt/src/Detail/PanelItem_Kelt.h"

#include "gp/src/Common/GP_Rect.h"

#include <array>
#include <cstdint>

class PictureMap_Kelt;
class UIA_PixelSurface;

class TreeScrollArea_Kelt
{
public:
    enum Region : int32_t
    {
        H_THUMB,
        H_TRACK,
        V_THUMB,
        V_TRACK,
        H_ARROW_1,
        H_ARROW_2,
        V_ARROW_1,
        V_ARROW_2,
        CORNER,
        REGION_COUNT
    };
    static constexpr int32_t ARROW_GAP = 3;
    static constexpr int32_t THUMB_HIT = 16;
    static constexpr int32_t MIN_THUMB = 4;
    static constexpr int32_t REPEAT_DELAY_TICKS = 10;
    static constexpr int32_t WHEEL_UNITS = 120;
    static constexpr int32_t DEFAULT_PLACEMENT = 3;

    struct Settings
    {
        int32_t marginLeft = 3;
        int32_t marginTop = 3;
        int32_t marginRight = 3;
        int32_t marginBottom = 3;
        int32_t barThickness = 12;
        int32_t thumbInsetAcross = 2;
        int32_t thumbInsetAlong = 2;
        int32_t verticalMode = 1;
        int32_t horizontalMode = 1;
        int32_t arrowMode = 0;
        int32_t arrowPlacement = 0;
        int32_t wheelOrientation = 1;
        uint32_t thumbColour = 0xFF516861;
    };

    TreeScrollArea_Kelt();
    virtual ~TreeScrollArea_Kelt() = default;
    TreeScrollArea_Kelt(const TreeScrollArea_Kelt&) = delete;
    TreeScrollArea_Kelt& operator=(const TreeScrollArea_Kelt&) = delete;

    // The process-wide area whose settings and looks new areas copy.
    static TreeScrollArea_Kelt& GetDefault();

    // Offsets, clamped unless asked not to; a change updates the thumbs and
    // invalidates the view.
    virtual void ScrollTo(int32_t x, int32_t y, bool unclamped);
    // The owner's control services.
    virtual void CaptureMouse() = 0;
    virtual bool HasMouseCapture() const = 0;
    virtual bool ReleaseMouse() = 0;
    virtual void StartTimer(int32_t timerId, int32_t period) = 0;
    virtual void StopTimer(int32_t timerId) = 0;
    virtual void GetContentSize(int32_t& width, int32_t& height) const = 0;
    // One step of the vertical and the horizontal arrows.
    virtual int32_t GetLineHeight() const = 0;
    virtual int32_t GetLineWidth() const = 0;
    // The bars and the view for the current frame and content; pulls the
    // offsets back.
    virtual void Layout();
    virtual void UpdateThumbs();
    virtual void InvalidateView() = 0;
    // Gives a region a picture (0: none) through the map.
    virtual void SetRegionPicture(int32_t region, uint32_t pictureId, PictureMap_Kelt* map);
    virtual void DrawBar(UIA_PixelSurface& surface, bool vertical);
    virtual void DrawArrowButtons(UIA_PixelSurface& surface, bool vertical);
    virtual void DrawCorner(UIA_PixelSurface& surface);
    // Hooks of zoom drags and of the buttons of arrow mode 2; true when the
    // owner acted (the view is then redrawn).
    virtual bool OnZoomDragX(float) { return false; }
    virtual bool OnZoomDragY(float) { return false; }
    virtual bool OnButtonXFirst() { return false; }
    virtual bool OnButtonXSecond() { return false; }
    virtual bool OnButtonYFirst() { return false; }
    virtual bool OnButtonYSecond() { return false; }
    virtual void OnZoomDragEnd() {}

    // The owner's rectangle; lays out again.
    void SetFrame(const GP_Rect& frame);
    // Mouse, wheel, tick and 100001 handling; true when the area took the
    // event (a tick is never taken, so the owner's own tick work goes on).
    bool HandleScrollEvent(uint32_t id, void* param);
    void AttachRegions(PictureMap_Kelt* map, uint32_t flag);
    void ReleaseRegions(PictureMap_Kelt* map);
    void DrawScrollBars(UIA_PixelSurface& surface);

    Settings& GetSettings() { return settings; }
    const Settings& GetSettings() const { return settings; }
    PanelItem_Kelt& GetRegionItem(int32_t region) { return regions[static_cast<size_t>(region)]; }
    void SetBarColour(uint32_t colour);
    uint32_t GetBarColour() const { return settings.thumbColour; }
    const GP_Rect& GetView() const { return view; }
    const GP_Rect& GetRegionRect(int32_t region) const { return regionRects[static_cast<size_t>(region)]; }
    int32_t GetScrollX() const { return scrollX; }
    int32_t GetScrollY() const { return scrollY; }
    bool IsVerticalShown() const { return verticalShown; }
    bool IsHorizontalShown() const { return horizontalShown; }
    bool IsPressed() const { return press != Press::NONE; }

protected:
    // The process-wide default's own construction: the settings' defaults,
    // the thumbs and arrows filled with the thumb colour.
    struct DefaultTag
    {
    };
    explicit TreeScrollArea_Kelt(DefaultTag);

    GP_Rect frame;
    GP_Rect view;
    int32_t scrollX = 0;
    int32_t scrollY = 0;

private:
    enum class Press
    {
        NONE,
        THUMB,
        TRACK,
        ARROW,
        BUTTON,
        CORNER
    };
    // Clamps an offset of an axis against its view and content sizes.
    static int32_t Clamp(int32_t offset, int32_t viewSize, int32_t contentSize);
    int32_t Placement() const;
    // Places the arrows of a bar and answers its track (the bar less them).
    GP_Rect PlaceArrows(const GP_Rect& bar, bool vertical);
    bool OnPress(int32_t x, int32_t y, uint32_t modifiers);
    bool OnMove(int32_t x, int32_t y, uint32_t modifiers);
    bool EndPress();
    // Applies the step of a held track or arrow.
    void Step();
    bool StillBeyondThumb() const;
    void DrawRegion(UIA_PixelSurface& surface, int32_t region, bool pressed);

    Settings settings;
    std::array<PanelItem_Kelt, REGION_COUNT> regions;
    std::array<GP_Rect, REGION_COUNT> regionRects{};
    GP_Rect verticalTrack;
    GP_Rect horizontalTrack;
    bool verticalShown = false;
    bool horizontalShown = false;
    Press press = Press::NONE;
    bool pressVertical = false;
    int32_t pressedRegion = -1;
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t stepX = 0;
    int32_t stepY = 0;
    int32_t anchorOffset = 0;
    bool zoomDrag = false;
    bool fine = false;
    int32_t repeatCountdown = 0;
};
