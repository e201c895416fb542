#pragma once

// The framework's off-screen 32-bit image: the back buffer into which the
// GUI library draws a window's contents (UIA_DrawContext::BlitSurface then
// puts it on the screen), and the in-memory form of every picture, decoded
// from TGA data.
//
// Pixels: one 0xAARRGGBB word each (in memory blue, green, red, alpha), rows
// top-down, width words per row. The block that holds them starts with
// HEADER_ROOM (40) bytes in which the blit writes the bitmap header in place.
//
// Drawing coordinates: point (x, y) is the pixel at column x + origin.x and
// row y + origin.y. While clipping is on, every drawing is cut to the clip
// rectangle (drawing coordinates), which SetClipRect keeps inside the
// surface; nothing is ever drawn at negative drawing coordinates then.
// With clipping off the caller is meant to keep its drawing inside the
// surface; the surface still cuts what would fall outside its pixels, and a
// picture's source block is cut to the source picture, so a careless caller
// loses pixels rather than memory.
//
// Colours: fills and lines follow the fill rule of
// uia/src/UIA_SurfaceKernels.h (alpha 255 writes the word, 0 nothing, else
// a blend with the old pixel weighted 256 - alpha that leaves alpha 0).
// Pictures without hasAlpha are copied word for word; with hasAlpha each
// source pixel of alpha a is copied (255), skipped (0) or blended:
// new = (source * a + old * (255 - a)) >> 8 per channel, alpha 0.
//
// Sizes are never negative: a width, height or length of 0 or less draws
// nothing. Frames and slices come from the PictureDescriptor base.
//
// A surface is used by one thread at a time (the GUI thread).

#include "uia/src/PictureDescriptor.h"
#include "uia/src/UIA_SurfaceKernels.h"

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>
#include <memory>

class GP_DataStream;

class UIA_PixelSurface : public PictureDescriptor
{
public:
    static constexpr uint32_t HEADER_ROOM = 40;

    // Empty: no block, 0 x 0, origin (0, 0), clipping off; the kernels are
    // chosen here, once, from GP_CpuFeatures.
    UIA_PixelSurface();
    ~UIA_PixelSurface() override;
    UIA_PixelSurface(const UIA_PixelSurface&) = delete;
    UIA_PixelSurface& operator=(const UIA_PixelSurface&) = delete;

    // Makes sure the block holds width x height pixels after the header room.
    // The block stays when it has exactly the size, or more and force is
    // false; otherwise it is replaced (contents not initialised). False, with
    // no block afterwards, when none can be had; false, with everything
    // unchanged, for a negative size or one whose bytes do not fit 32 bits.
    // Does not set the size.
    virtual bool Allocate(int32_t width, int32_t height, bool force);
    // Allocate, then the size; the origin becomes (0, 0) and clipping goes
    // off. False with the size unchanged when Allocate fails.
    bool SetSize(int32_t width, int32_t height, bool force);

    // The size of one frame: frames are stacked (layout 1) or side by side.
    int32_t GetFrameWidth() const;
    int32_t GetFrameHeight() const;

    // Clipping off, clip rectangle (0, 0, width, height).
    void ResetClip();
    // Clipping on, to the rectangle cut to the surface (all zero when they
    // do not overlap: nothing draws until the clip changes).
    void SetClipRect(const GP_Rect& rect);
    // A new origin; a clip in force stays on the same pixels.
    void SetOrigin(const GP_Point& origin);

    void DrawVLine(int32_t x, int32_t y, int32_t length, uint32_t colour);
    void DrawHLine(int32_t x, int32_t y, int32_t length, uint32_t colour);
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    // Copies or blends the width x height block of source at (sx, sy)
    // (source drawing coordinates) to (x, y). A part cut off at the left or
    // top is skipped in the source as well.
    void DrawPictureRect(int32_t x, int32_t y, int32_t width, int32_t height, const UIA_PixelSurface& source,
                         int32_t sx, int32_t sy);
    // One frame of a picture (frame clamped to the last one), or the
    // sub-rectangle source of that frame.
    void DrawPicture(int32_t x, int32_t y, const UIA_PixelSurface& picture, uint32_t frame,
                     const GP_Rect* source);
    // A frame into a rectangle: plainly at its top-left corner, or, for a
    // picture with slice flags, with its middle parts repeated to fill the
    // rectangle. update (or dest) limits the drawing; the clip and origin in
    // force are restored afterwards.
    void DrawPictureInRect(const GP_Rect& dest, const UIA_PixelSurface& picture, uint32_t frame,
                           const GP_Rect* update);

    // Decodes TGA data (uncompressed or run-length true colour, 16, 24 or 32
    // bits) into the surface; reserved is not read. detectAlpha sets hasAlpha
    // from the pixels. False when the data is refused: another image type
    // or depth, run-length data that is not 32-bit, a size whose bytes do not
    // fit 32 bits or that the data cannot hold (the surface untouched), or
    // data that ends early or a block that cannot be had (the surface resized,
    // its contents undefined).
    bool LoadTGA(GP_DataStream& stream, uint32_t reserved, bool detectAlpha);

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    uint32_t* GetPixels() { return pixels; }
    const uint32_t* GetPixels() const { return pixels; }
    // The pixel at surface coordinates (no origin); the caller keeps inside.
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t* GetBlock() { return block.get(); }
    uint32_t GetBlockSize() const { return blockSize; }
    bool IsClipOn() const { return clipOn; }
    const GP_Rect& GetClipRect() const { return clipRect; }
    const GP_Point& GetOrigin() const { return origin; }
    const UIA_SurfaceKernels& GetKernels() const { return *kernels; }

private:
    // The surface's pixels in drawing coordinates.
    GP_Rect SurfaceBounds() const;
    // The same without negative drawing coordinates: what a clip may keep.
    GP_Rect DrawableBounds() const;
    // Cuts a target rectangle to the clip rectangle (clipping on) or to the
    // surface (clipping off); dx and dy receive how many pixels the left and
    // top lost, as values <= 0. False when nothing is left.
    bool Clip(GP_Rect& rect, int32_t* dx, int32_t* dy) const;
    void ClearOrigin();
    void SelectKernels();
    void FlipVertical();
    // The kernels' entry: fills an already clipped rectangle.
    void FillClipped(const GP_Rect& rect, uint32_t colour);
    bool DecodeTgaPixels(GP_DataStream& stream, uint32_t depth, bool runLength, bool detectAlpha);

    const UIA_SurfaceKernels* kernels = nullptr;
    std::unique_ptr<uint8_t[]> block;
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t blockSize = 0;
    bool clipOn = false;
    GP_Rect clipRect;
    GP_Point origin;
};

// A saved drawing state: origin and clip. Restore puts them back through
// SetOrigin, then ResetClip or SetClipRect.
struct UIA_SurfaceState
{
    UIA_PixelSurface* surface = nullptr;
    GP_Point origin;
    bool clipOn = false;
    GP_Rect clipRect;

    static UIA_SurfaceState Save(UIA_PixelSurface& surface)
    {
        return UIA_SurfaceState{&surface, surface.GetOrigin(), surface.IsClipOn(), surface.GetClipRect()};
    }
    void Restore() const;
};
