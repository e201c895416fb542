/*
 * Keeps pens, brushes, fonts and device contexts in process-wide tables and draws fills and images
 * into windows through the WindowBackend. Handles are plain ids: Lookup turns an object id into a
 * description and FindDc a context id into its entry, and an id that is not in use is reported as
 * not found. A context with a window draws into its clip rectangles cut to the client area; one
 * without a window is a memory context, which keeps settings but no pixels. Contexts hold object
 * handles, not the objects, so DeleteObject searches them before it erases. Nothing here locks.
 */
#include "platform/gdi/PF_Gdi.h"

#include "platform/gdi/PF_WindowDc.h"
#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowBackend.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace platform
{

namespace
{
// Ids: 1 to 15 name system colours as brushes (COLOR_* + 1), 0x40 + index
// the system-colour brushes, 0x10 + index the stock objects, and created
// objects count up from 0x1000.
constexpr uint32_t STOCK_BASE = 0x10;
constexpr uint32_t SYSCOLOUR_BRUSH_BASE = 0x40;
// Created ids lie above the fixed ranges, so Lookup can tell the groups apart by number alone.
// NewObject comes back to this value when its counter wraps, which also keeps 0 from being handed
// out.
constexpr uint32_t FIRST_CREATED = 0x1000;

// One record for all kinds of object; kind tells which of the other fields matter.
struct Object
{
    GdiObjectKind kind = GdiObjectKind::NONE;
    uint32_t colourRef = 0;
    int32_t penStyle = 0;
    int32_t penWidth = 0;
    bool nullBrush = false;
    FontRequest font;
};

struct Dc
{
    WindowHandle window; // none: a memory context
    // In client coordinates, since DrawableArea intersects it with the client rectangle. An empty
    // list means that nothing is drawn.
    std::vector<Rect> clip;
    GdiHandle pen;
    GdiHandle brush;
    GdiHandle font;
    int32_t rop2 = R2_COPYPEN;
    uint32_t textAlign = TA_LEFT | TA_TOP;
    int32_t bkMode = OPAQUE;
};

struct Gdi
{
    std::map<uint32_t, Object> objects;
    uint32_t nextObject = FIRST_CREATED;
    std::map<uint32_t, Dc> dcs;
    uint32_t nextDc = 1;
    int32_t stockDeleteRequests = 0;
};

// Lives to the end of the process: drawing objects of the layers above may
// be released by their static destructors.
Gdi& G()
{
    static Gdi* gdi = new Gdi;
    return *gdi;
}

// Builds the description anew on each call. Stock objects are not stored in the table, so they do
// not show up in GetGdiCounts.
bool StockObject(int32_t index, Object& out)
{
    auto brush = [&](uint32_t colour)
    {
        out = Object{};
        out.kind = GdiObjectKind::BRUSH;
        out.colourRef = colour;
    };
    auto pen = [&](uint32_t colour, int32_t style)
    {
        out = Object{};
        out.kind = GdiObjectKind::PEN;
        out.colourRef = colour;
        out.penStyle = style;
        out.penWidth = 1;
    };
    auto font = [&](const char* face, int32_t height)
    {
        out = Object{};
        out.kind = GdiObjectKind::FONT;
        out.font.faceName = face;
        out.font.height = height;
    };
    switch (index)
    {
    case WHITE_BRUSH:
        brush(0x00FFFFFF);
        return true;
    case LTGRAY_BRUSH:
        brush(0x00C0C0C0);
        return true;
    case GRAY_BRUSH:
        brush(0x00808080);
        return true;
    case DKGRAY_BRUSH:
        brush(0x00404040);
        return true;
    case BLACK_BRUSH:
        brush(0);
        return true;
    case NULL_BRUSH:
        brush(0);
        // Set after the call, because brush() resets the whole record.
        out.nullBrush = true;
        return true;
    case WHITE_PEN:
        pen(0x00FFFFFF, PS_SOLID);
        return true;
    case BLACK_PEN:
        pen(0, PS_SOLID);
        return true;
    case NULL_PEN:
        pen(0, PS_NULL);
        return true;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
        font("Fixed", 12);
        return true;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT:
        font("Sans", 13);
        return true;
    case SYSTEM_FONT:
        font("System", 16);
        return true;
    default:
        return false;
    }
}

// The object a handle names, stock or created; false for none.
bool Lookup(GdiHandle h, Object& out, bool& stock)
{
    stock = false;
    // Win32 lets callers pass COLOR_* + 1 in place of a brush, so id 6 takes the colour of index
    // 5. Id 0 falls through to the table, which has no such entry.
    if (h.id >= 1 && h.id < STOCK_BASE)
    {
        out = Object{};
        out.kind = GdiObjectKind::BRUSH;
        out.colourRef = GetSysColor(static_cast<int32_t>(h.id) - 1);
        stock = true;
        return true;
    }
    if (h.id >= SYSCOLOUR_BRUSH_BASE && h.id < FIRST_CREATED)
    {
        out = Object{};
        out.kind = GdiObjectKind::BRUSH;
        out.colourRef = GetSysColor(static_cast<int32_t>(h.id - SYSCOLOUR_BRUSH_BASE));
        stock = true;
        return true;
    }
    // The system-colour range was tested above, so what remains here is 0x10 to 0x3F. An id
    // without a stock object behind it sets stock but still answers false.
    if (h.id >= STOCK_BASE && h.id < SYSCOLOUR_BRUSH_BASE)
    {
        stock = true;
        return StockObject(static_cast<int32_t>(h.id - STOCK_BASE), out);
    }
    auto it = G().objects.find(h.id);
    if (it == G().objects.end())
        return false;
    out = it->second;
    return true;
}

GdiHandle NewObject(const Object& object)
{
    Gdi& g = G();
    uint32_t id = g.nextObject++;
    if (g.nextObject == 0)
        g.nextObject = FIRST_CREATED;
    g.objects[id] = object;
    return GdiHandle{id};
}

Dc* FindDc(DcHandle dc)
{
    auto& dcs = G().dcs;
    auto it = dcs.find(dc.id);
    return it != dcs.end() ? &it->second : nullptr;
}

DcHandle NewDc(const Dc& dc)
{
    Gdi& g = G();
    uint32_t id = g.nextDc++;
    // Id 0 is skipped on wrapping, so it does not name a context.
    if (g.nextDc == 0)
        g.nextDc = 1;
    g.dcs[id] = dc;
    return DcHandle{id};
}

// A setting of a context: set answers the old value, get the current one;
// both 0 for a context that does not exist.
template <typename T> T SetField(DcHandle dc, T Dc::*field, T value)
{
    Dc* d = FindDc(dc);
    // The member pointer picks the setting, so one template serves raster mode, text alignment and
    // background mode.
    return d != nullptr ? std::exchange(d->*field, value) : T{};
}

template <typename T> T GetField(DcHandle dc, T Dc::*field)
{
    Dc* d = FindDc(dc);
    return d != nullptr ? d->*field : T{};
}

// The pen, brush and font of a new Win32 context. As stock handles they need no release when the
// context is erased.
Dc DefaultDc()
{
    Dc dc;
    dc.pen = GetStockObject(BLACK_PEN);
    dc.brush = GetStockObject(WHITE_BRUSH);
    dc.font = GetStockObject(SYSTEM_FONT);
    return dc;
}

// The context's clip area cut to the window's current client area.
std::vector<Rect> DrawableArea(const Dc& dc)
{
    std::vector<Rect> area;
    Rect client;
    // Asked for on every call, so a context made before a resize is cut to the window's present
    // size.
    if (!dc.window || !GetClientRect(dc.window, client))
        return area;
    // The rectangles stay separate, and the drawing functions send one block for each.
    for (const Rect& r : dc.clip)
    {
        Rect c = r.Intersection(client);
        if (!c.IsEmpty())
            area.push_back(c);
    }
    return area;
}
} // namespace

GdiHandle GetStockObject(int32_t index)
{
    Object unused;
    return StockObject(index, unused) ? GdiHandle{STOCK_BASE + static_cast<uint32_t>(index)} : GdiHandle{};
}

// Only the window background and its text have colours of their own; every other index, unknown
// ones included, gives the same light grey.
uint32_t GetSysColor(int32_t index)
{
    switch (index)
    {
    case COLOR_WINDOW:
        return 0x00FFFFFF;
    case COLOR_WINDOWTEXT:
        return 0x00000000;
    default:
        return 0x00C0C0C0;
    }
}

GdiHandle GetSysColorBrush(int32_t index)
{
    // 0x1000 - 0x40 leaves room for 4032 indices; a higher one would run into the ids of created
    // objects.
    if (index < 0 || index >= static_cast<int32_t>(FIRST_CREATED - SYSCOLOUR_BRUSH_BASE))
        return {};
    return GdiHandle{SYSCOLOUR_BRUSH_BASE + static_cast<uint32_t>(index)};
}

GdiHandle CreatePen(int32_t style, int32_t width, uint32_t colourRef)
{
    Object pen;
    pen.kind = GdiObjectKind::PEN;
    // A COLORREF is laid out as 0x00BBGGRR; whatever a caller puts into the top byte is dropped.
    pen.colourRef = colourRef & 0x00FFFFFF;
    pen.penStyle = style;
    // Width 0 means one pixel in Win32, so it is stored as 1, as are negative widths.
    pen.penWidth = std::max(width, 1);
    return NewObject(pen);
}

GdiHandle CreateSolidBrush(uint32_t colourRef)
{
    Object brush;
    brush.kind = GdiObjectKind::BRUSH;
    brush.colourRef = colourRef & 0x00FFFFFF;
    return NewObject(brush);
}

GdiHandle CreateFont(const FontRequest& request)
{
    // With its terminator a name of 31 characters fills the 32-character face name of a Win32
    // LOGFONT.
    if (request.faceName.empty() || request.faceName.size() > 31)
        return {};
    Object font;
    font.kind = GdiObjectKind::FONT;
    font.font = request;
    return NewObject(font);
}

bool DeleteObject(GdiHandle object)
{
    Gdi& g = G();
    Object o;
    bool stock = false;
    if (!Lookup(object, o, stock))
        return false;
    if (stock)
    {
        ++g.stockDeleteRequests;
        return false;
    }
    // Erasing an object that is still selected would leave the context with a handle that names
    // nothing. The caller has to select another object first.
    for (const auto& [id, dc] : g.dcs)
        if (dc.pen == object || dc.brush == object || dc.font == object)
            return false;
    g.objects.erase(object.id);
    return true;
}

GdiObjectInfo GetObjectInfo(GdiHandle object)
{
    GdiObjectInfo info;
    Object o;
    bool stock = false;
    if (!Lookup(object, o, stock))
        return info;
    info.kind = o.kind;
    info.stock = stock;
    info.colourRef = o.colourRef;
    info.penStyle = o.penStyle;
    info.penWidth = o.penWidth;
    info.nullBrush = o.nullBrush;
    info.font = o.font;
    return info;
}

GdiCounts GetGdiCounts()
{
    const Gdi& g = G();
    return GdiCounts{static_cast<int32_t>(g.objects.size()), static_cast<int32_t>(g.dcs.size()),
                     g.stockDeleteRequests};
}

DcHandle CreateCompatibleDC(DcHandle)
{
    // The context passed in has no influence: the new one starts from the defaults and without a
    // window.
    return NewDc(DefaultDc());
}

bool DeleteDC(DcHandle dc)
{
    Dc* d = FindDc(dc);
    // Window contexts are refused here and end through DeleteWindowDc, which in turn refuses
    // memory contexts.
    if (d == nullptr || d->window)
        return false;
    G().dcs.erase(dc.id);
    return true;
}

WindowHandle WindowFromDC(DcHandle dc)
{
    Dc* d = FindDc(dc);
    return d != nullptr ? d->window : WindowHandle{};
}

GdiHandle SelectObject(DcHandle dc, GdiHandle object)
{
    Dc* d = FindDc(dc);
    Object o;
    bool stock = false;
    if (d == nullptr || !Lookup(object, o, stock))
        return {};
    // The object's kind chooses the slot, so selecting a pen leaves brush and font alone. The old
    // handle is returned so that the caller can select it back before deleting its own object.
    GdiHandle* slot = o.kind == GdiObjectKind::PEN     ? &d->pen
                      : o.kind == GdiObjectKind::BRUSH ? &d->brush
                      : o.kind == GdiObjectKind::FONT  ? &d->font
                                                       : nullptr;
    if (slot == nullptr)
        return {};
    GdiHandle old = *slot;
    *slot = object;
    return old;
}

GdiHandle GetCurrentObject(DcHandle dc, GdiObjectKind kind)
{
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return {};
    switch (kind)
    {
    case GdiObjectKind::PEN:
        return d->pen;
    case GdiObjectKind::BRUSH:
        return d->brush;
    case GdiObjectKind::FONT:
        return d->font;
    default:
        return {};
    }
}

int32_t SetROP2(DcHandle dc, int32_t mode)
{
    return SetField(dc, &Dc::rop2, mode);
}

int32_t GetROP2(DcHandle dc)
{
    return GetField(dc, &Dc::rop2);
}

uint32_t SetTextAlign(DcHandle dc, uint32_t align)
{
    return SetField(dc, &Dc::textAlign, align);
}

uint32_t GetTextAlign(DcHandle dc)
{
    return GetField(dc, &Dc::textAlign);
}

int32_t SetBkMode(DcHandle dc, int32_t mode)
{
    return SetField(dc, &Dc::bkMode, mode);
}

int32_t GetBkMode(DcHandle dc)
{
    return GetField(dc, &Dc::bkMode);
}

int32_t GetClipBox(DcHandle dc, Rect& box)
{
    box = Rect{};
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return REGION_ERROR;
    if (!d->window)
    {
        // The size of the 1 by 1 bitmap that a new Win32 memory context starts with.
        box = Rect{0, 0, 1, 1};
        return SIMPLEREGION;
    }
    std::vector<Rect> area = DrawableArea(*d);
    if (area.empty())
        return NULLREGION;
    box = area.front();
    // Grows the box around all rectangles, gaps included: 0..10 and 20..30 across give 0..30.
    for (const Rect& r : area)
        box = Rect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
    return area.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Copies 32-bit pixels to a window without scaling. It finds the lines that bits supplies, shrinks
// the destination to pixels that have a source, then copies the part inside each visible
// rectangle. Positions are computed in 64 bits because sums of the arguments can pass the 32-bit
// range. The result counts the supplied lines inside the image, not the rows that were visible.
int32_t SetDIBitsToDevice(DcHandle dc, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                          int32_t xSrc, int32_t ySrc, uint32_t startScan, uint32_t scanLines,
                          const void* bits, const BitmapInfoHeader* header, uint32_t usage)
{
    Dc* d = FindDc(dc);
    if (d == nullptr || !d->window || bits == nullptr || header == nullptr || usage != DIB_RGB_COLORS ||
        header->bitCount != 32 || header->compression != BI_RGB || header->width <= 0 ||
        header->height == 0 || width <= 0 || height <= 0)
        return 0;
    const int64_t imageWidth = header->width;
    // Widened before the sign change, since the lowest 32-bit value has no positive counterpart.
    const int64_t imageHeight = header->height < 0 ? -static_cast<int64_t>(header->height) : header->height;
    const bool topDown = header->height < 0;
    // The scan lines the bits hold, counted from the bottom of the image.
    const int64_t lo = std::max<int64_t>(0, startScan);
    const int64_t hi = std::min<int64_t>(imageHeight, static_cast<int64_t>(startScan) + scanLines);
    if (hi <= lo)
        return 0;

    // Destination pixels whose source lies inside the image and the band.
    // Row k of the destination (from its top) reads source row ySrc + height - 1 - k
    // counted from the bottom.
    const int64_t destLeft = std::max<int64_t>(xDest, static_cast<int64_t>(xDest) - xSrc);
    // Source column 0 falls on xDest - xSrc. With xDest 100, xSrc 5, width 50 and an image 40
    // wide, the destination runs from 100 to 135.
    const int64_t destRight = std::min<int64_t>(static_cast<int64_t>(xDest) + width,
                                                static_cast<int64_t>(xDest) - xSrc + imageWidth);
    // With yDest 10, ySrc 0 and height 4 the base is 13: row 10 shows source row 3 and row 13
    // source row 0.
    const int64_t base = static_cast<int64_t>(yDest) + ySrc + height - 1; // y of source row 0
    const int64_t destTop = std::max<int64_t>(yDest, base - (hi - 1));
    const int64_t destBottom = std::min<int64_t>(static_cast<int64_t>(yDest) + height, base - lo + 1);
    if (destLeft >= destRight || destTop >= destBottom)
        return 0;
    const Rect dest{static_cast<int32_t>(destLeft), static_cast<int32_t>(destTop),
                    static_cast<int32_t>(destRight), static_cast<int32_t>(destBottom)};

    const auto* words = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> block;
    WindowBackend& backend = GetWindowBackend();
    for (const Rect& area : DrawableArea(*d))
    {
        Rect part = dest.Intersection(area);
        if (part.IsEmpty())
            continue;
        block.resize(static_cast<size_t>(part.Width()) * static_cast<size_t>(part.Height()));
        for (int32_t y = part.top; y < part.bottom; ++y)
        {
            const int64_t sourceRow = base - y; // from the bottom
            const int64_t memoryRow = topDown ? static_cast<int64_t>(startScan) + scanLines - 1 - sourceRow
                                              : sourceRow - static_cast<int64_t>(startScan);
            // Rows of 32-bit pixels need no padding, so one row is exactly imageWidth words.
            const uint32_t* from =
                words + memoryRow * imageWidth + (static_cast<int64_t>(part.left) - xDest + xSrc);
            std::copy(from, from + part.Width(),
                      block.begin() + static_cast<std::ptrdiff_t>(y - part.top) * part.Width());
        }
        backend.PutImage(d->window, part, block.data(), part.Width());
    }
    return static_cast<int32_t>(hi - lo);
}

bool FillRect(DcHandle dc, const Rect& rect, GdiHandle brush)
{
    Dc* d = FindDc(dc);
    Object o;
    bool stock = false;
    if (d == nullptr || !Lookup(brush, o, stock) || o.kind != GdiObjectKind::BRUSH)
        return false;
    // Nothing to paint is still success, but only after the context and the brush have proved
    // valid.
    if (o.nullBrush || !d->window)
        return true;
    const uint32_t pixel = PixelOfColourRef(o.colourRef);
    std::vector<uint32_t> block;
    for (const Rect& area : DrawableArea(*d))
    {
        Rect part = rect.Intersection(area);
        if (part.IsEmpty())
            continue;
        block.assign(static_cast<size_t>(part.Width()) * static_cast<size_t>(part.Height()), pixel);
        GetWindowBackend().PutImage(d->window, part, block.data(), part.Width());
    }
    return true;
}

void ResetGdi()
{
    Gdi& g = G();
    // The id counters run on, so a handle from before the reset does not name an object created
    // soon after it.
    g.objects.clear();
    g.dcs.clear();
    g.stockDeleteRequests = 0;
}

DcHandle CreateWindowDc(WindowHandle window, std::vector<Rect> clip)
{
    Dc dc = DefaultDc();
    dc.window = window;
    // Stored as given; DrawableArea cuts it to the client area at each draw.
    dc.clip = std::move(clip);
    return NewDc(dc);
}

bool DeleteWindowDc(DcHandle dc)
{
    Dc* d = FindDc(dc);
    if (d == nullptr || !d->window)
        return false;
    G().dcs.erase(dc.id);
    return true;
}

void ForgetWindowDcs(WindowHandle window)
{
    // The contexts stay in the table until DeleteWindowDc. With an empty clip their drawing calls
    // find no area and no longer reach the backend.
    for (auto& [id, dc] : G().dcs)
        if (dc.window == window)
            dc.clip.clear();
}

} // namespace platform
