/*
 * Holds a block of 32-bit pixels, draws lines, fills and pictures into it, and loads TGA images.
 * Drawing calls take coordinates relative to origin; Clip cuts them to the clip rectangle or the
 * surface, and only then is origin added to reach a pixel index. DrawPicture picks a frame and
 * DrawPictureInRect tiles one, both through DrawPictureRect, which hands each row to PictureRow.
 * LoadTGA checks the header, sizes the surface, decodes in place and flips the rows when needed.
 * SetSize drops origin and clip, so both are set after it.
 */
#include "uia/src/UIA_PixelSurface.h"

#include "uia/src/UIA_SurfaceKernelsScalar.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
// The capability word before the framework has read it: every x86-64
// processor has MMX, SSE and SSE2.
uint32_t Capabilities()
{
    if (GP_CpuFeatures != 0)
        return GP_CpuFeatures;
#if defined(__SSE2__)
    return GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2;
#else
    return 0;
#endif
}

// The picture rule for one row: copy, or blend by the source's alpha.
void PictureRow(uint32_t* dst, const uint32_t* src, size_t count, bool hasAlpha)
{
    if (!hasAlpha)
    {
        // memmove, since source and destination may be the same surface and overlap within the
        // row.
        std::memmove(dst, src, count * sizeof(uint32_t));
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t s = src[i];
        const uint32_t a = s >> 24;
        if (a == 255)
        {
            dst[i] = s;
        }
        else if (a != 0)
        {
            const uint32_t o = dst[i];
            const uint32_t k = 255 - a;
            // The weights add up to 255 but the shift divides by 256, so results round down:
            // source 200 over 100 with alpha 128 gives (25600 + 12700) >> 8 = 149. The top byte of
            // a blended pixel is left 0.
            uint32_t b = ((s & 0xFF) * a + (o & 0xFF) * k) >> 8;
            uint32_t g = (((s >> 8) & 0xFF) * a + ((o >> 8) & 0xFF) * k) >> 8;
            uint32_t r = (((s >> 16) & 0xFF) * a + ((o >> 16) & 0xFF) * k) >> 8;
            dst[i] = (r << 16) | (g << 8) | b;
        }
    }
}

// The TGA header fields the decoder uses.
struct TgaHeader
{
    uint32_t idLength;
    uint32_t colourMapType;
    uint32_t imageType;
    uint32_t colourMapLength;
    uint32_t colourMapEntryBits;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t descriptor;
};

constexpr uint32_t TGA_TRUE_COLOUR = 2;
constexpr uint32_t TGA_RUN_LENGTH_TRUE_COLOUR = 10;
constexpr uint32_t TGA_TOP_LEFT_ORIGIN = 0x20;

bool StreamFailed(GP_DataStream& stream)
{
    return stream.GetStream() == nullptr || stream.GetStream()->GetState() == GP_Stream::FAILED;
}

// Reads and drops count bytes; false when the data ends first.
bool Skip(GP_DataStream& stream, uint64_t count)
{
    uint8_t scratch[512];
    while (count > 0)
    {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof scratch));
        if (stream.ReadBytes(scratch, n) != n)
            return false;
        count -= n;
    }
    return true;
}
} // namespace

UIA_PixelSurface::UIA_PixelSurface()
{
    ResetClip();
    SelectKernels();
}

UIA_PixelSurface::~UIA_PixelSurface() = default;

void UIA_PixelSurface::SelectKernels()
{
    kernels = &UIA_SurfaceKernelsFor(Capabilities());
}

bool UIA_PixelSurface::Allocate(int32_t newWidth, int32_t newHeight, bool force)
{
    if (newWidth < 0 || newHeight < 0)
        return false;
    const uint64_t needed =
        static_cast<uint64_t>(newWidth) * 4u * static_cast<uint64_t>(newHeight) + HEADER_ROOM;
    // Computed in 64 bits, where even the two largest int32_t sizes do not wrap. A refusal up to
    // here leaves the old pixels and size in place.
    if (needed > std::numeric_limits<uint32_t>::max())
        return false;
    // A block of exactly the right size is reused; a larger one only without force. blockSize
    // keeps the real size of the block, so a later growth within it needs no allocation.
    if (block != nullptr && (needed == blockSize || (needed < blockSize && !force)))
    {
        pixels = reinterpret_cast<uint32_t*>(block.get() + HEADER_ROOM);
        return true;
    }
    // The old block goes before the new one is requested, so the two never exist together; if the
    // request fails the surface is left with no pixels and size 0.
    block.reset();
    pixels = nullptr;
    width = height = 0;
    blockSize = 0;
    block.reset(new (std::nothrow) uint8_t[needed]);
    if (block == nullptr)
        return false;
    blockSize = static_cast<uint32_t>(needed);
    pixels = reinterpret_cast<uint32_t*>(block.get() + HEADER_ROOM);
    return true;
}

bool UIA_PixelSurface::SetSize(int32_t newWidth, int32_t newHeight, bool force)
{
    if (!Allocate(newWidth, newHeight, force))
        return false;
    width = newWidth;
    height = newHeight;
    // The size must be set by now, since ResetClip copies it. ClearOrigin may shift an active
    // clip, and ResetClip then drops it. The pixels themselves are not cleared.
    ClearOrigin();
    ResetClip();
    return true;
}

int32_t UIA_PixelSurface::GetFrameWidth() const
{
    const uint32_t n = frameCount == 0 ? 1 : frameCount;
    return frameLayout == LAYOUT_STACKED ? width : static_cast<int32_t>(static_cast<uint32_t>(width) / n);
}

int32_t UIA_PixelSurface::GetFrameHeight() const
{
    const uint32_t n = frameCount == 0 ? 1 : frameCount;
    return frameLayout == LAYOUT_STACKED ? static_cast<int32_t>(static_cast<uint32_t>(height) / n) : height;
}

GP_Rect UIA_PixelSurface::DrawableBounds() const
{
    // Unlike SurfaceBounds this never starts below 0: width 100 and origin.x 10 give 0 to 90 here,
    // and -10 to 90 there.
    GP_Rect b{std::max(0, -origin.x), std::max(0, -origin.y), width - origin.x, height - origin.y};
    if (width <= 0 || height <= 0 || b.right < 1 || b.bottom < 1)
        return GP_Rect{};
    return b;
}

GP_Rect UIA_PixelSurface::SurfaceBounds() const
{
    if (width <= 0 || height <= 0)
        return GP_Rect{};
    return GP_Rect{-origin.x, -origin.y, width - origin.x, height - origin.y};
}

void UIA_PixelSurface::ResetClip()
{
    clipOn = false;
    clipRect = GP_Rect{0, 0, width, height};
}

void UIA_PixelSurface::SetClipRect(const GP_Rect& rect)
{
    // Replaces the former clip rather than narrowing it; a caller that wants the overlap
    // intersects first, as DrawPictureInRect does.
    clipRect = DrawableBounds().Intersection(rect);
    clipOn = true;
}

void UIA_PixelSurface::SetOrigin(const GP_Point& p)
{
    if (!clipOn)
    {
        origin = p;
        return;
    }
    // The clip is kept relative to the origin, so it is shifted to stay on the same pixels: clip
    // left 50 with origin 10 is pixel 60, and with origin 30 it becomes 30, still pixel 60.
    GP_Rect moved = clipRect.Offset(origin.x - p.x, origin.y - p.y);
    origin = p;
    SetClipRect(moved);
}

void UIA_PixelSurface::ClearOrigin()
{
    SetOrigin(GP_Point{0, 0});
}

bool UIA_PixelSurface::Clip(GP_Rect& rect, int32_t* dx, int32_t* dy) const
{
    if (dx != nullptr)
        *dx = 0;
    if (dy != nullptr)
        *dy = 0;
    if (rect.IsEmpty())
        return false;
    GP_Rect cut = rect.Intersection(clipOn ? clipRect : SurfaceBounds());
    if (cut.IsEmpty())
        return false;
    // Zero or negative, by the amount cut off at the left. A rectangle from -5 cut to 0 gives -5,
    // which DrawPictureRect subtracts to start 5 pixels further into the source.
    if (dx != nullptr)
        *dx = rect.left - cut.left;
    if (dy != nullptr)
        *dy = rect.top - cut.top;
    rect = cut;
    return true;
}

void UIA_PixelSurface::FillClipped(const GP_Rect& r, uint32_t colour)
{
    // r must have passed Clip; no bounds are checked from here on.
    const int32_t left = r.left + origin.x;
    const int32_t top = r.top + origin.y;
    const size_t w = static_cast<size_t>(r.Width());
    const size_t h = static_cast<size_t>(r.Height());
    uint32_t* start = pixels + static_cast<size_t>(top) * width + left;
    // Whole rows, or a single row, run as one stretch.
    if ((left == 0 && r.Width() == width) || h == 1)
    {
        // Rows follow one another without padding, so a full-width fill of 100 by 20 is one span
        // of 2000 pixels.
        kernels->fillSpan(start, w * h, colour);
        return;
    }
    for (size_t row = 0; row < h; ++row)
        kernels->fillSpan(start + row * width, w, colour);
}

void UIA_PixelSurface::DrawVLine(int32_t x, int32_t y, int32_t length, uint32_t colour)
{
    GP_Rect r{x, y, x + 1, y + length};
    if (!Clip(r, nullptr, nullptr))
        return;
    uint32_t* p = pixels + static_cast<size_t>(r.top + origin.y) * width + (r.left + origin.x);
    for (int32_t i = 0; i < r.Height(); ++i, p += width)
        uiasurface::FillSpan(p, 1, colour);
}

void UIA_PixelSurface::DrawHLine(int32_t x, int32_t y, int32_t length, uint32_t colour)
{
    GP_Rect r{x, y, x + length, y + 1};
    if (!Clip(r, nullptr, nullptr))
        return;
    uiasurface::FillSpan(pixels + static_cast<size_t>(r.top + origin.y) * width + (r.left + origin.x),
                         static_cast<size_t>(r.Width()), colour);
}

void UIA_PixelSurface::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    GP_Rect r{x, y, x + w, y + h};
    if (Clip(r, nullptr, nullptr))
        FillClipped(r, colour);
}

void UIA_PixelSurface::DrawPictureRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                       const UIA_PixelSurface& source, int32_t sx, int32_t sy)
{
    GP_Rect r{x, y, x + w, y + h};
    int32_t dx = 0;
    int32_t dy = 0;
    if (!Clip(r, &dx, &dy))
        return;
    sx -= dx;
    sy -= dy;
    // The source block stays inside the source's pixels; what it loses is
    // lost at the destination too.
    GP_Rect want{sx, sy, sx + r.Width(), sy + r.Height()};
    GP_Rect have = want.Intersection(source.SurfaceBounds());
    if (have.IsEmpty())
        return;
    // Each edge moves by what the source lost there: a block asked for from -3 but present from 0
    // moves the left edge 3 to the right. r then has the size of have.
    r = GP_Rect{r.left + (have.left - want.left), r.top + (have.top - want.top),
                r.right - (want.right - have.right), r.bottom - (want.bottom - have.bottom)};
    const size_t count = static_cast<size_t>(r.Width());
    uint32_t* to = pixels + static_cast<size_t>(r.top + origin.y) * width + (r.left + origin.x);
    const uint32_t* from = source.pixels + static_cast<size_t>(have.top + source.origin.y) * source.width +
                           (have.left + source.origin.x);
    for (int32_t row = 0; row < r.Height(); ++row, to += width, from += source.width)
        PictureRow(to, from, count, source.hasAlpha);
}

void UIA_PixelSurface::DrawPicture(int32_t x, int32_t y, const UIA_PixelSurface& picture, uint32_t frame,
                                   const GP_Rect* source)
{
    int32_t sx = 0;
    int32_t sy = 0;
    int32_t w = picture.width;
    int32_t h = picture.height;
    if (source != nullptr)
    {
        sx = source->left;
        sy = source->top;
        w = source->Width();
        h = source->Height();
    }
    if (picture.frameCount > 1)
    {
        // A frame number past the end shows the last frame: 9 of 4 frames becomes 3.
        frame = std::min(frame, picture.frameCount - 1);
        if (picture.frameLayout == LAYOUT_STACKED)
            sy += static_cast<int32_t>(frame) * picture.GetFrameHeight();
        else
            sx += static_cast<int32_t>(frame) * picture.GetFrameWidth();
        if (source == nullptr)
        {
            w = picture.GetFrameWidth();
            h = picture.GetFrameHeight();
        }
        if (sx >= picture.width || sy >= picture.height)
            return;
    }
    DrawPictureRect(x, y, w, h, picture, sx, sy);
}

void UIA_PixelSurface::DrawPictureInRect(const GP_Rect& dest, const UIA_PixelSurface& picture, uint32_t frame,
                                         const GP_Rect* update)
{
    const GP_Rect area = update != nullptr ? *update : dest;
    auto applyClip = [&]()
    {
        // SetClipRect would replace a clip that is already active, so the overlap is passed to it.
        if (clipOn)
            SetClipRect(area.Intersection(clipRect));
        else
            SetClipRect(area);
    };

    // Without slices the picture is drawn once at its own size from the top left of dest; the
    // right and bottom of dest are not used.
    if (picture.sliceFlags == 0)
    {
        if (update == nullptr)
        {
            DrawPicture(dest.left, dest.top, picture, frame, nullptr);
            return;
        }
        const UIA_SurfaceState saved = UIA_SurfaceState::Save(*this);
        applyClip();
        DrawPicture(dest.left, dest.top, picture, frame, nullptr);
        saved.Restore();
        return;
    }

    int32_t fx = 0;
    int32_t fy = 0;
    if (picture.frameCount > 1)
    {
        frame = std::min(frame, picture.frameCount - 1);
        if (picture.frameLayout == LAYOUT_STACKED)
            fy = static_cast<int32_t>(frame) * picture.GetFrameHeight();
        else
            fx = static_cast<int32_t>(frame) * picture.GetFrameWidth();
    }
    const bool horizontal = (picture.sliceFlags & SLICE_HORIZONTAL) != 0;
    const bool vertical = (picture.sliceFlags & SLICE_VERTICAL) != 0;
    const int32_t L = horizontal ? picture.sliceLeft : 0;
    const int32_t R = horizontal ? picture.sliceRight : 0;
    const int32_t T = vertical ? picture.sliceTop : 0;
    const int32_t B = vertical ? picture.sliceBottom : 0;
    // The middle piece is what the fixed borders leave: a 32 pixel frame with borders of 8 and 8
    // has MW 16.
    const int32_t MW = picture.GetFrameWidth() - L - R;
    const int32_t MH = picture.GetFrameHeight() - T - B;
    // Also keeps the loops below finite: with a piece of 0 pixels they would never advance.
    if (MW < 1 || MH < 1)
        return;

    const UIA_SurfaceState saved = UIA_SurfaceState::Save(*this);
    applyClip();
    const int32_t xEnd = dest.right - R;
    const int32_t yEnd = dest.bottom - B;
    // Draws one horizontal band: left border, repeated middle, right border. With MW 16, borders
    // of 8 and dest from 0 to 100 the middle runs from 8 to 92 as five full pieces and one of 4.
    auto rowOfPieces = [&](int32_t y, int32_t h, int32_t sy)
    {
        int32_t x = dest.left;
        if (L != 0)
        {
            DrawPictureRect(x, y, L, h, picture, fx, sy);
            x += L;
        }
        while (x < xEnd)
        {
            const int32_t w = std::min(xEnd - x, MW);
            DrawPictureRect(x, y, w, h, picture, fx + L, sy);
            x += w;
        }
        if (R != 0)
            DrawPictureRect(x, y, R, h, picture, fx + L + MW, sy);
    };
    int32_t y = dest.top;
    if (T != 0)
    {
        rowOfPieces(y, T, fy);
        y += T;
    }
    while (y < yEnd)
    {
        const int32_t h = std::min(yEnd - y, MH);
        rowOfPieces(y, h, fy + T);
        y += h;
    }
    if (B != 0)
        rowOfPieces(y, B, fy + T + MH);
    saved.Restore();
}

void UIA_PixelSurface::FlipVertical()
{
    if (pixels == nullptr || width <= 0)
        return;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // Stops at the middle: of 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays.
    for (int32_t i = 0; i < height / 2; ++i)
    {
        uint32_t* a = pixels + static_cast<size_t>(i) * width;
        uint32_t* b = pixels + static_cast<size_t>(height - 1 - i) * width;
        std::copy_n(a, width, row.begin());
        std::copy_n(b, width, a);
        std::copy_n(row.begin(), width, b);
    }
}

bool UIA_PixelSurface::LoadTGA(GP_DataStream& stream, uint32_t, bool detectAlpha)
{
    TgaHeader hd{};
    hd.idLength = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    hd.colourMapType = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    hd.imageType = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    stream.ReadInt16(); // first colour-map index
    hd.colourMapLength = stream.ReadInt16();
    hd.colourMapEntryBits = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    stream.ReadInt16(); // x origin
    stream.ReadInt16(); // y origin
    hd.width = stream.ReadInt16();
    hd.height = stream.ReadInt16();
    hd.depth = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    hd.descriptor = static_cast<uint32_t>(stream.ReadInt8()) & 0xFF;
    if (StreamFailed(stream))
        return false;
    if (!Skip(stream, hd.idLength))
        return false;
    // A colour map is skipped, not used; entries take whole bytes, so 256 entries of 15 bits are
    // 512 bytes.
    if (hd.colourMapType == 1 &&
        !Skip(stream, static_cast<uint64_t>(hd.colourMapLength) * ((hd.colourMapEntryBits + 7) / 8)))
        return false;

    // Everything that can be refused is refused before the surface changes.
    const bool runLength = hd.imageType == TGA_RUN_LENGTH_TRUE_COLOUR;
    if (hd.imageType != TGA_TRUE_COLOUR && !runLength)
        return false;
    if (runLength ? hd.depth != 32 : (hd.depth != 16 && hd.depth != 24 && hd.depth != 32))
        return false;
    const uint64_t n = static_cast<uint64_t>(hd.width) * hd.height;
    if (n * 4 + HEADER_ROOM > std::numeric_limits<uint32_t>::max())
        return false;
    // The least data the pixels need: every byte of uncompressed pixels, or
    // one five-byte packet per 128 run-length pixels.
    const uint64_t leastBytes = runLength ? (n + 127) / 128 * 5 : n * (hd.depth / 8);
    // A negative answer is taken as an unknown length and skips the test. 300 run-length pixels
    // need at least 3 packets, 15 bytes.
    const int64_t remaining = stream.GetStream()->Remaining();
    if (remaining >= 0 && static_cast<uint64_t>(remaining) < leastBytes)
        return false;

    // After this call a failure returns with the surface already resized and perhaps partly
    // decoded.
    if (!SetSize(static_cast<int32_t>(hd.width), static_cast<int32_t>(hd.height), true))
        return false;
    if (detectAlpha)
        hasAlpha = false;
    if (!DecodeTgaPixels(stream, hd.depth, runLength, detectAlpha))
        return false;
    // Without this bit the file's first row is the bottom one, while the surface keeps the top row
    // first.
    if ((hd.descriptor & TGA_TOP_LEFT_ORIGIN) == 0)
        FlipVertical();
    return true;
}

bool UIA_PixelSurface::DecodeTgaPixels(GP_DataStream& stream, uint32_t depth, bool runLength,
                                       bool detectAlpha)
{
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    const bool swap = stream.GetByteOrder() != 1;
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    if (n == 0)
        return true;

    if (depth == 16)
    {
        // The packed words go to the second half of the pixel area and are
        // expanded from the start; a write never reaches a word not yet read.
        uint8_t* packed = bytes + 2 * n;
        // Word i lies at byte 2n + 2i and pixel i ends at 4i + 3, which is before the next unread
        // word for every i below n.
        if (stream.ReadBytes(packed, static_cast<uint32_t>(2 * n)) != 2 * n)
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            uint16_t v;
            std::memcpy(&v, packed + 2 * i, 2);
            if (swap)
                v = static_cast<uint16_t>((v >> 8) | (v << 8));
            uint32_t p = 0;
            if (v == 0)
            {
                if (detectAlpha)
                    hasAlpha = true;
            }
            else
            {
                // Moves three 5-bit channels to the top of their bytes and ignores bit 15: 0x7FFF
                // becomes 0xFFF8F8F8. Only a word of 0 becomes transparent.
                p = 0xFF000000u | (v & 0x1Fu) << 3 | (v & 0x3E0u) << 6 | (v & 0x7C00u) << 9;
            }
            pixels[i] = p;
        }
        return true;
    }
    if (depth == 24)
    {
        // Three bytes per pixel fill the last three quarters of the area, which works like the
        // 16-bit case: pixel i ends at 4i + 3 and the next unread triple begins at n + 3i + 3.
        uint8_t* packed = bytes + n;
        if (stream.ReadBytes(packed, static_cast<uint32_t>(3 * n)) != 3 * n)
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            const uint8_t* t = packed + 3 * i;
            // Bytes come as blue, green, red and are placed one by one, so swap plays no part.
            pixels[i] =
                0xFF000000u | static_cast<uint32_t>(t[2]) << 16 | static_cast<uint32_t>(t[1]) << 8 | t[0];
        }
        return true;
    }

    if (!runLength)
    {
        if (stream.ReadBytes(pixels, static_cast<uint32_t>(4 * n)) != 4 * n)
            return false;
    }
    else
    {
        // Packets fill at most the n pixels of the image: a packet that
        // reaches past the last one is cut there.
        size_t filled = 0;
        while (filled < n)
        {
            const uint32_t header = stream.ReadBool();
            if (StreamFailed(stream))
                return false;
            // Below 128 the packet holds header + 1 separate pixels; from 128 on it holds one
            // pixel repeated header - 127 times, so 130 means 3 copies.
            if (header < 128)
            {
                const size_t count = std::min<size_t>(header + 1, n - filled);
                if (stream.ReadBytes(pixels + filled, static_cast<uint32_t>(4 * count)) != 4 * count)
                    return false;
                filled += count;
            }
            else
            {
                uint32_t p;
                if (stream.ReadBytes(&p, 4) != 4)
                    return false;
                const size_t count = std::min<size_t>(header - 127, n - filled);
                std::fill_n(pixels + filled, count, p);
                filled += count;
            }
        }
    }
    // Runs once for both forms, since raw and repeated pixels were stored in stream order. The
    // swap has to come before the alpha test, which looks at the top byte.
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t p = pixels[i];
        if (swap)
            pixels[i] = p = (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
        if (detectAlpha && !hasAlpha && (p >> 24) != 0xFF)
            hasAlpha = true;
    }
    return true;
}

void UIA_SurfaceState::Restore() const
{
    if (surface == nullptr)
        return;
    // The origin goes first: the saved clip is relative to it, and a SetOrigin afterwards would
    // shift the clip again.
    surface->SetOrigin(origin);
    if (clipOn)
        surface->SetClipRect(clipRect);
    else
        surface->ResetClip();
}
