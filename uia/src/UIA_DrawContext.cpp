/*
 * Tracks what is changed in a device context and undoes it before the context is given back.
 * UIA_DrawContext::Attach hands the context to its UIA_DCState, whose Select and Set methods
 * change the context and record the change, and Detach resets it all before returning the handle.
 * Links in the user lists of pens, brushes and fonts lead to the same Deselect methods that Reset
 * uses. BlitSurface works only while a paint record is set.
 */
#include "uia/src/UIA_DrawContext.h"

#include "uia/src/UIA_Gdi.h"
#include "uia/src/UIA_PixelSurface.h"

#include "platform/gdi/PF_Gdi.h"

#include <cstring>

namespace
{
constexpr uint32_t ALIGN_DEFAULT_CODE = 5;
constexpr uint32_t BACKGROUND_OPAQUE_CODE = 1;
constexpr uint32_t BACKGROUND_TRANSPARENT_CODE = 2;
constexpr int32_t PELS_PER_METRE = 1000;
} // namespace

void UIA_SelectionLink::Deselect()
{
    switch (kind)
    {
    case Kind::PEN:
        state.DeselectPen();
        break;
    case Kind::BRUSH:
        state.DeselectBrush();
        break;
    case Kind::FONT:
        state.DeselectFont();
        break;
    }
}

UIA_DCState::UIA_DCState() = default;

UIA_DCState::~UIA_DCState()
{
    // With the context cleared first, the Deselect methods make no SelectObject calls and only
    // take the links out of the objects' user lists, which would otherwise point into this
    // destroyed state.
    dc = platform::DcHandle{};
    DeselectPen();
    DeselectBrush();
    DeselectFont();
}

void UIA_DCState::Attach(platform::DcHandle newDc)
{
    // Selected objects are not cleared here, so Reset must have run first; otherwise selecting the
    // same pen again would return early and leave it out of the new context.
    dc = newDc;
    rop2 = DEFAULT_ROP2;
    textState = DEFAULT_TEXT_STATE;
}

void UIA_DCState::Reset()
{
    if (rop2 != DEFAULT_ROP2)
    {
        platform::SetROP2(dc, DEFAULT_ROP2);
        rop2 = DEFAULT_ROP2;
    }
    if (textState != DEFAULT_TEXT_STATE)
    {
        // Each part is compared by itself: 0x25 differs only in the background code, so only
        // SetBkMode is called.
        if ((textState & 0x0F) != ALIGN_DEFAULT_CODE)
            platform::SetTextAlign(dc, 0);
        if (((textState >> 4) & 0x03) != BACKGROUND_OPAQUE_CODE)
            platform::SetBkMode(dc, platform::OPAQUE);
        textState = DEFAULT_TEXT_STATE;
    }
    DeselectPen();
    DeselectBrush();
    DeselectFont();
    // Last, because the Deselect calls need the context to select the stock objects.
    dc = platform::DcHandle{};
}

void UIA_DCState::DeselectPen()
{
    if (pen == nullptr)
        return;
    if (dc)
        platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
    pen->RemoveUser(&penLink);
    pen = nullptr;
    penColour = NO_COLOUR;
}

void UIA_DCState::DeselectBrush()
{
    if (brush == nullptr)
        return;
    if (dc)
        platform::SelectObject(dc, platform::GetStockObject(platform::WHITE_BRUSH));
    brush->RemoveUser(&brushLink);
    brush = nullptr;
    brushColour = NO_COLOUR;
}

void UIA_DCState::DeselectFont()
{
    if (font == nullptr)
        return;
    if (dc)
        platform::SelectObject(dc, platform::GetStockObject(platform::ANSI_VAR_FONT));
    font->RemoveUser(&fontLink);
    font = nullptr;
}

void UIA_DCState::SelectPen(UIA_Pen& newPen)
{
    if (pen == &newPen)
        return;
    // The state has a single pen link, which must leave the old pen's user list before it enters
    // the new one's.
    DeselectPen();
    platform::SelectObject(dc, newPen.GetHandle());
    newPen.AddUser(&penLink);
    pen = &newPen;
    penColour = newPen.GetColour();
}

void UIA_DCState::SelectBrush(UIA_Brush& newBrush)
{
    if (brush == &newBrush)
        return;
    DeselectBrush();
    platform::SelectObject(dc, newBrush.GetHandle());
    newBrush.AddUser(&brushLink);
    brush = &newBrush;
    brushColour = newBrush.GetColour();
}

void UIA_DCState::SelectFont(UIA_Font& newFont)
{
    if (font == &newFont)
        return;
    DeselectFont();
    platform::SelectObject(dc, newFont.GetHandle());
    newFont.AddUser(&fontLink);
    font = &newFont;
}

void UIA_DCState::SetRop2(int32_t mode)
{
    platform::SetROP2(dc, mode);
    rop2 = mode;
}

void UIA_DCState::SetTextAlign(uint32_t align)
{
    platform::SetTextAlign(dc, align);
    // Code 5 is kept for alignment 0, so a value whose low four bits are 5 is stored as 0 and
    // Reset still sees a change. Alignment 6 turns 0x15 into 0x16.
    const uint32_t code = align == 0                             ? ALIGN_DEFAULT_CODE
                          : (align & 0x0F) == ALIGN_DEFAULT_CODE ? 0
                                                                 : align & 0x0F;
    textState = (textState & ~0x0Fu) | code;
}

void UIA_DCState::SetBackgroundMode(int32_t mode)
{
    platform::SetBkMode(dc, mode);
    const uint32_t code = mode == platform::OPAQUE ? BACKGROUND_OPAQUE_CODE : BACKGROUND_TRANSPARENT_CODE;
    textState = (textState & ~0x30u) | (code << 4);
}

void UIA_DrawContext::Attach(platform::DcHandle newDc)
{
    dc = newDc;
    state.Attach(newDc);
}

platform::DcHandle UIA_DrawContext::Detach()
{
    state.Reset();
    platform::DcHandle old = dc;
    dc = platform::DcHandle{};
    return old;
}

void UIA_DrawContext::BlitSurface(UIA_PixelSurface& surface)
{
    if (paint == nullptr)
        return;
    GP_Rect r = paint->paint;
    // One zero edge replaces both: 10, 20, 0, 50 on a 200 x 100 surface becomes 10, 20, 200, 100.
    if (r.right == 0 || r.bottom == 0)
    {
        r.right = surface.GetWidth();
        r.bottom = surface.GetHeight();
    }
    if (surface.GetBlock() == nullptr || surface.GetBlockSize() == 0)
        return;
    const int32_t w = surface.GetWidth();
    const int32_t h = surface.GetHeight();
    platform::BitmapInfoHeader header{};
    header.size = sizeof header;
    header.width = w;
    header.height = -h; // rows top-down
    header.planes = 1;
    header.bitCount = 32;
    header.compression = platform::BI_RGB;
    header.sizeImage = static_cast<uint32_t>(h) * 4u * static_cast<uint32_t>(w);
    header.xPelsPerMeter = PELS_PER_METRE;
    header.yPelsPerMeter = PELS_PER_METRE;
    std::memcpy(surface.GetBlock(), &header, sizeof header);
    // The source y is counted up from the bottom of the image to the lower edge of the rectangle:
    // height 600 and bottom 250 give 350.
    platform::SetDIBitsToDevice(dc, r.left, r.top, r.Width(), r.Height(), r.left, h - r.bottom, 0,
                                static_cast<uint32_t>(h), surface.GetPixels(),
                                reinterpret_cast<const platform::BitmapInfoHeader*>(surface.GetBlock()),
                                platform::DIB_RGB_COLORS);
}
