#pragma once

// A window's handle on its device context during a paint (or between
// GetDC and ReleaseDC): the context, the paint record and a small cache of
// what the framework changed in the context, so that it can be put back
// before the context is released. Its BlitSurface puts a pixel surface on the
// screen with one transfer of 32-bit pixels per paint. The paint event
// (1000002) carries a pointer to it.
//
// UIA_DCState remembers the raster operation, the text state and the pen,
// brush and font selected through it. A selected object keeps the state's
// link in its user list (uia/src/UIA_Gdi.h); releasing the object makes the
// state select the stock object again (UIA_SelectionLink::Deselect).
//
// The window owns its drawing context and makes a new one when its handle
// changes. GUI thread only.

#include "platform/window/PF_Paint.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

class UIA_Brush;
class UIA_DCState;
class UIA_Font;
class UIA_GdiObject;
class UIA_Pen;
class UIA_PixelSurface;

// A state's entry in the user list of the object it selected.
class UIA_SelectionLink
{
public:
    enum class Kind
    {
        PEN,
        BRUSH,
        FONT
    };

    UIA_SelectionLink(UIA_DCState& state, Kind kind) : state(state), kind(kind) {}
    UIA_SelectionLink(const UIA_SelectionLink&) = delete;
    UIA_SelectionLink& operator=(const UIA_SelectionLink&) = delete;

    // The state selects the stock object of this link's kind and leaves the
    // object's user list.
    void Deselect();

    UIA_SelectionLink* previous = nullptr;
    UIA_SelectionLink* next = nullptr;

private:
    UIA_DCState& state;
    Kind kind;
};

class UIA_DCState
{
public:
    static constexpr uint32_t NO_COLOUR = 0x01000000;
    static constexpr int32_t DEFAULT_ROP2 = 13;
    // Text state: bits 0 to 3 the alignment code, bits 4 and 5 the
    // background code. Alignment code 5 is SetTextAlign 0, background code 1
    // an opaque background, code 2 a transparent one.
    static constexpr uint32_t DEFAULT_TEXT_STATE = 0x15;

    UIA_DCState();
    // Lets go of selected objects (without touching a context).
    ~UIA_DCState();
    UIA_DCState(const UIA_DCState&) = delete;
    UIA_DCState& operator=(const UIA_DCState&) = delete;

    // Takes the context and assumes its defaults.
    void Attach(platform::DcHandle dc);
    // Puts back everything changed through the state, then forgets the context.
    void Reset();

    void SelectPen(UIA_Pen& pen);
    void SelectBrush(UIA_Brush& brush);
    void SelectFont(UIA_Font& font);
    void SetRop2(int32_t mode);
    void SetTextAlign(uint32_t align);
    // The window system's OPAQUE or TRANSPARENT.
    void SetBackgroundMode(int32_t mode);

    platform::DcHandle GetDC() const { return dc; }
    UIA_Pen* GetPen() const { return pen; }
    uint32_t GetPenColour() const { return penColour; }
    int32_t GetRop2() const { return rop2; }
    UIA_Brush* GetBrush() const { return brush; }
    uint32_t GetBrushColour() const { return brushColour; }
    UIA_Font* GetFont() const { return font; }
    uint32_t GetTextState() const { return textState; }

private:
    friend class UIA_SelectionLink;
    void DeselectPen();
    void DeselectBrush();
    void DeselectFont();

    UIA_SelectionLink penLink{*this, UIA_SelectionLink::Kind::PEN};
    UIA_SelectionLink brushLink{*this, UIA_SelectionLink::Kind::BRUSH};
    UIA_SelectionLink fontLink{*this, UIA_SelectionLink::Kind::FONT};
    platform::DcHandle dc;
    UIA_Pen* pen = nullptr;
    uint32_t penColour = NO_COLOUR;
    int32_t rop2 = DEFAULT_ROP2;
    UIA_Brush* brush = nullptr;
    uint32_t brushColour = NO_COLOUR;
    UIA_Font* font = nullptr;
    uint32_t textState = DEFAULT_TEXT_STATE;
};

class UIA_DrawContext
{
public:
    UIA_DrawContext() = default;
    virtual ~UIA_DrawContext() = default;
    UIA_DrawContext(const UIA_DrawContext&) = delete;
    UIA_DrawContext& operator=(const UIA_DrawContext&) = delete;

    void Attach(platform::DcHandle dc);
    // Resets the state and answers the context, for EndPaint or ReleaseDC.
    platform::DcHandle Detach();
    // The paint record while a paint event is handled; null otherwise.
    void SetPaint(const platform::PaintStruct* record) { paint = record; }
    const platform::PaintStruct* GetPaint() const { return paint; }
    platform::DcHandle GetDC() const { return dc; }
    UIA_DCState& GetState() { return state; }

    // Copies the paint rectangle of the surface to the same place of the
    // window (a right or bottom of 0 reaches to the surface's width or
    // height). Nothing outside a paint or for a surface without pixels. The
    // bitmap header is written into the surface's header room.
    void BlitSurface(UIA_PixelSurface& surface);

private:
    platform::DcHandle dc;
    UIA_DCState state;
    const platform::PaintStruct* paint = nullptr;
};
