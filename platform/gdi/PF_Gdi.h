#pragma once

// Drawing objects and device contexts: our stand-in for the graphics
// interface the framework was designed against.
//
// Objects (pens, solid brushes, fonts) are records in a table named by a
// GdiHandle. The stock objects exist from the start and are never deleted.
// Fonts record what was asked for; text is not drawn here (the GUI library
// renders its own glyphs), so a font is only a description.
//
// A device context (DcHandle) belongs to a window (GetDC, BeginPaint in
// platform/window/PF_Paint.h) or to memory (CreateCompatibleDC). It keeps its
// selected objects, its raster operation, text alignment and background
// mode, and a clip area. Drawing into a window's context (SetDIBitsToDevice,
// FillRect) is clipped to the context's clip area and goes to the window
// system's backend (platform/window/PF_WindowBackend.h); a memory context has
// no pixels and draws nothing.
//
// Colours here are colour references: 0x00BBGGRR.
//
// GUI thread only.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <string>

namespace platform
{

// Stock objects.
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t LTGRAY_BRUSH = 1;
inline constexpr int32_t GRAY_BRUSH = 2;
inline constexpr int32_t DKGRAY_BRUSH = 3;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t NULL_BRUSH = 5;
inline constexpr int32_t WHITE_PEN = 6;
inline constexpr int32_t BLACK_PEN = 7;
inline constexpr int32_t NULL_PEN = 8;
inline constexpr int32_t OEM_FIXED_FONT = 10;
inline constexpr int32_t ANSI_FIXED_FONT = 11;
inline constexpr int32_t ANSI_VAR_FONT = 12;
inline constexpr int32_t SYSTEM_FONT = 13;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;
// None for an index that names no stock object.
GdiHandle GetStockObject(int32_t index);

// System colours.
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
uint32_t GetSysColor(int32_t index);
// A stock brush of the system colour.
GdiHandle GetSysColorBrush(int32_t index);

// Pen styles.
inline constexpr int32_t PS_SOLID = 0;
inline constexpr int32_t PS_NULL = 5;

// Font weights, character set and defaults of a font request.
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint32_t ANSI_CHARSET = 0;

struct FontRequest
{
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint32_t charSet = ANSI_CHARSET;
    uint32_t outPrecision = 0;
    uint32_t clipPrecision = 0;
    uint32_t quality = 0;
    uint32_t pitchAndFamily = 0;
    std::string faceName;
};

GdiHandle CreatePen(int32_t style, int32_t width, uint32_t colourRef);
GdiHandle CreateSolidBrush(uint32_t colourRef);
// None for an empty face name or one longer than 31 characters.
GdiHandle CreateFont(const FontRequest& request);
// Frees a created object. False, and nothing deleted, for a stock object, an
// object selected into a device context, or a handle that names nothing.
bool DeleteObject(GdiHandle object);

enum class GdiObjectKind
{
    NONE,
    PEN,
    BRUSH,
    FONT
};
// What an object is; kind NONE for a handle that names nothing.
struct GdiObjectInfo
{
    GdiObjectKind kind = GdiObjectKind::NONE;
    bool stock = false;
    uint32_t colourRef = 0; // pens and brushes
    int32_t penStyle = 0;
    int32_t penWidth = 0;
    bool nullBrush = false;
    FontRequest font;
};
GdiObjectInfo GetObjectInfo(GdiHandle object);

// Counts kept for diagnostics: created objects that still exist, device
// contexts that exist, and requests to delete a stock object.
struct GdiCounts
{
    int32_t liveObjects = 0;
    int32_t liveDcs = 0;
    int32_t stockDeleteRequests = 0;
};
GdiCounts GetGdiCounts();

// Device contexts.
// A memory context; the reference context is not used.
DcHandle CreateCompatibleDC(DcHandle reference);
bool DeleteDC(DcHandle dc);
// The window a context draws into; none for a memory context.
WindowHandle WindowFromDC(DcHandle dc);
// Selects a pen, brush or font; answers the one of that kind it replaces,
// none on failure.
GdiHandle SelectObject(DcHandle dc, GdiHandle object);
// The object of the kind now selected.
GdiHandle GetCurrentObject(DcHandle dc, GdiObjectKind kind);

// Raster operations of SetROP2.
inline constexpr int32_t R2_NOT = 6;
inline constexpr int32_t R2_XORPEN = 7;
inline constexpr int32_t R2_COPYPEN = 13;
// Answer the previous value; 0 for a context that does not exist.
int32_t SetROP2(DcHandle dc, int32_t mode);
int32_t GetROP2(DcHandle dc);
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_TOP = 0;
uint32_t SetTextAlign(DcHandle dc, uint32_t align);
uint32_t GetTextAlign(DcHandle dc);
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;
int32_t SetBkMode(DcHandle dc, int32_t mode);
int32_t GetBkMode(DcHandle dc);

// Clip-box answers.
inline constexpr int32_t REGION_ERROR = 0;
inline constexpr int32_t NULLREGION = 1;
inline constexpr int32_t SIMPLEREGION = 2;
inline constexpr int32_t COMPLEXREGION = 3;
// The bounds of the clip area in client coordinates.
int32_t GetClipBox(DcHandle dc, Rect& box);

// The header of a device-independent bitmap (40 bytes). A negative height
// stores the rows top-down.
struct BitmapInfoHeader
{
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0;

// Copies a block of a 32-bit bitmap to the context: the destination
// rectangle (xDest, yDest, width, height) receives the source rectangle
// whose left is xSrc and whose bottom row is ySrc rows above the bottom of
// the bitmap (source rows count from the bottom, for top-down bitmaps too).
// bits hold scanLines rows starting at scan line startScan (counted from the
// bottom). Only 32-bit uncompressed bitmaps are taken. Answers the number of
// scan lines copied (0 when nothing could be).
int32_t SetDIBitsToDevice(DcHandle dc, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                          int32_t xSrc, int32_t ySrc, uint32_t startScan, uint32_t scanLines,
                          const void* bits, const BitmapInfoHeader* header, uint32_t usage);
// Fills the rectangle (client coordinates) with a brush; COLOR_* + 1 names a
// system colour. False for a null brush or a context that does not exist.
bool FillRect(DcHandle dc, const Rect& rect, GdiHandle brush);

// A colour reference as an opaque 0xAARRGGBB pixel.
constexpr uint32_t PixelOfColourRef(uint32_t colourRef)
{
    return 0xFF000000u | ((colourRef & 0xFF) << 16) | (colourRef & 0xFF00) | ((colourRef >> 16) & 0xFF);
}

// Forgets every created object and device context (the window system's
// reset calls it).
void ResetGdi();

} // namespace platform
