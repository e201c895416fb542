#pragma once

// The base of controls whose content can be larger than their rectangle
// (the text edit, the list): a content view inset by the gap, a vertical
// and a horizontal scroll bar that appear when the content does not fit,
// and the scroll offsets, which lie within [view size - content size, 0]
// (the content is drawn shifted by them). Input: dragging a thumb (Shift
// for fine steps), holding the button on a bar to page by 85 % of the view
// (at once and then every 5 ticks while the point stays beyond the thumb),
// and the wheel. A thumb drag begun with Ctrl held scrolls nothing and
// reports to the zoom-drag hooks instead.
//
// A subclass answers GetContentSize and GetLineStep, draws its content at
// the offsets and calls the base DrawContent and OnEvent. Nothing of this
// class is stored in records.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"

class ScrollView_Kelt : public Control_Kelt
{
public:
    static constexpr int32_t WHEEL_UNITS = 120;
    static constexpr int32_t THUMB_HIT = 16;
    static constexpr int32_t PAGE_TICKS = 5;
    // The timer entry of paging: every tick, counted down to a repeat every
    // PAGE_TICKS ticks. Entry 0 is left to the subclasses (the caret blink).
    static constexpr int32_t PAGE_TIMER = 1;

    bool OnEvent(uint32_t id, void* param) override;
    void SetContainer(Form_Kelt* form) override;
    void DrawContent(UIA_PixelSurface& surface) override;

    virtual void GetContentSize(int32_t& width, int32_t& height) const = 0;
    // Pixels per wheel notch.
    virtual int32_t GetLineStep() const { return 1; }
    virtual bool OnZoomDragX(float) { return false; }
    virtual bool OnZoomDragY(float) { return false; }
    virtual void OnZoomDragEnd() {}

    void SetBarColour(uint32_t colour) { darkColour = colour; }
    // The view and the bars for the current content; pulls the offsets back.
    void Layout();
    // Clamps and stores the offsets; answers the y offset.
    int32_t SetScrollOffset(int32_t x, int32_t y);
    // View size / content size per axis (1 when the content fits).
    void GetVisibleFractions(float& x, float& y) const;
    int32_t GetBarSpace() const { return barThickness + gap; }

    bool IsHorizontalShown() const { return horizontalShown; }
    bool IsVerticalShown() const { return verticalShown; }
    int32_t GetOffsetX() const { return offsetX; }
    int32_t GetOffsetY() const { return offsetY; }
    const GP_Rect& GetViewRect() const { return view; }
    const GP_Rect& GetVerticalThumb() const { return verticalThumb; }
    const GP_Rect& GetHorizontalThumb() const { return horizontalThumb; }
    const GP_Rect& GetVerticalBar() const { return verticalBar; }
    bool IsPaging() const { return paging; }
    uint32_t GetBarColour() const { return darkColour; }

protected:
    // Computes the bar and thumb rectangles (as drawing does).
    void ComputeBars();
    // The thumb's hit zone: at least THUMB_HIT long, centred on the thumb.
    GP_Rect ThumbZone(const GP_Rect& thumb, bool verticalAxis) const;

    int32_t barThickness = 12;
    int32_t gap = 3;
    uint32_t lightColour = 0xFFD0D0E0;
    uint32_t darkColour = 0xFF516861;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    GP_Rect view;

private:
    bool Press(const struct UIA_MouseButtonEvent& mouse);
    bool Release();
    bool Move(const struct UIA_MouseMoveEvent& move);
    void PageRepeat();
    void Outline(UIA_PixelSurface& surface, const GP_Rect& r) const;

    bool horizontalShown = false;
    bool verticalShown = false;
    bool zoomDrag = false;
    bool dragFine = false;
    float fineFactorX = 0.1f;
    float fineFactorY = 0.1f;
    GP_Rect horizontalBar;
    GP_Rect verticalBar;
    GP_Rect horizontalThumb;
    GP_Rect verticalThumb;
    bool draggingX = false;
    bool draggingY = false;
    int32_t dragStartX = 0;
    int32_t dragStartY = 0;
    int32_t dragStartOffsetX = 0;
    int32_t dragStartOffsetY = 0;
    bool paging = false;
    int32_t pageStepX = 0;
    int32_t pageStepY = 0;
    int32_t pagingPointX = 0;
    int32_t pagingPointY = 0;
    bool pagingTowardsStart = false;
    int32_t repeatCountdown = 0;
};
