#pragma once

// The framework's drawing objects: fonts, pens and brushes that own their
// window-system handle (platform/gdi/PF_Gdi.h) and keep the list of drawing
// states that have them selected (uia/src/UIA_DrawContext.h), so that
// releasing an object first makes every such state select the stock object
// instead. Drawing itself does not go through these objects: windows paint
// from pixel surfaces.
//
// The layer's start-up (Init_UIA) creates the default font (the stock
// variable-pitch font, asked for by the face "ANSI Var") and then the GDI
// layer: a memory device context and two caches of ten pens and ten brushes
// keyed by colour. Exit releases them in reverse order.
//
// Colours here are framework colours, 0x00RRGGBB; the window system gets
// the colour reference with red and blue swapped (UIA_ColourRef).
//
// GUI thread only.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

class UIA_SelectionLink;

// The colour reference of a framework colour (the top byte dropped).
constexpr uint32_t UIA_ColourRef(uint32_t colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The common part of fonts, pens and brushes: the handle and the users.
class UIA_GdiObject
{
public:
    UIA_GdiObject() = default;
    virtual ~UIA_GdiObject() = default;
    UIA_GdiObject(const UIA_GdiObject&) = delete;
    UIA_GdiObject& operator=(const UIA_GdiObject&) = delete;

    platform::GdiHandle GetHandle() const { return gdiHandle; }
    UIA_SelectionLink* GetFirstUser() const { return firstUser; }
    // Appends a state's link to the user list / takes it out.
    void AddUser(UIA_SelectionLink* link);
    void RemoveUser(UIA_SelectionLink* link);

protected:
    // Every user selects its stock object and leaves the list.
    void LetUsersGo();

    UIA_SelectionLink* firstUser = nullptr;
    UIA_SelectionLink* lastUser = nullptr;
    platform::GdiHandle gdiHandle;
};

// A request for a font.
struct UIA_FontSpec
{
    static constexpr uint32_t BOLD = 0x1;
    static constexpr uint32_t ITALIC = 0x2;
    static constexpr uint32_t UNDERLINE = 0x4;
    static constexpr uint32_t NEVER_STOCK = 0x8; // never take the stock font for "ANSI Var"

    const char* faceName = "";
    int32_t height = 0;
    uint32_t flags = 0;
};

// The face that names the stock variable-pitch font.
inline constexpr const char* UIA_STOCK_FONT_FACE = "ANSI Var";

class UIA_Font : public UIA_GdiObject
{
public:
    ~UIA_Font() override { Release(); }
    // False when the font has a handle already or cannot be created. The
    // face "ANSI Var" (exactly so) takes the stock font unless the flags say
    // NEVER_STOCK.
    bool Create(const UIA_FontSpec& spec);
    // The users let go; a created handle is deleted, a stock one never.
    void Release();
    bool IsStock() const { return isStock; }
    int32_t GetFontMode() const { return fontMode; }

private:
    bool isStock = false;
    int32_t fontMode = 0;
};

// A request for a pen.
struct UIA_PenSpec
{
    static constexpr uint32_t MODE_COPY = 0;
    static constexpr uint32_t MODE_INVERT = 1;
    static constexpr uint32_t MODE_XOR = 2;

    uint32_t colour = 0;
    int32_t width = 1;
    uint32_t mode = MODE_COPY;
};

class UIA_Pen : public UIA_GdiObject
{
public:
    ~UIA_Pen() override { Release(); }
    // A solid pen, once: nothing when the handle exists. The raster
    // operation follows the mode (13 copy, 6 invert, 7 exclusive-or; any
    // other mode copies). False when no pen could be made.
    bool Create(const UIA_PenSpec& spec);
    void Release();
    int32_t GetRasterOp() const { return rasterOp; }
    uint32_t GetColour() const { return colour; }

private:
    int32_t rasterOp = 0;
    uint32_t colour = 0;
};

class UIA_Brush : public UIA_GdiObject
{
public:
    ~UIA_Brush() override { Release(); }
    // A solid brush, once: nothing when the handle exists.
    bool Create(uint32_t colour);
    void Release();
    uint32_t GetColour() const { return colour; }

private:
    uint32_t colour = 0;
};

// A cache of ten pens or ten brushes keyed by colour (the low 24 bits).
// Slots fill from the first; when all ten are in use the oldest one is
// cleared and taken for the new colour.
template <typename Object> class UIA_ColourCache
{
public:
    static constexpr int32_t SLOTS = 10;

    // Allocates the ten slot objects; false when the cache is initialised.
    bool Init();
    // Clears the slots in use and frees the objects; nothing when not initialised.
    void Exit();
    bool IsInitialised() const { return initialised; }
    int32_t GetCount() const { return count; }
    // The object of the colour, made when missing; null when not initialised.
    Object* Get(uint32_t colour);

private:
    struct Slot
    {
        uint32_t key = 0;
        Object* object = nullptr;
    };
    void ConstructSlot(Slot& slot, uint32_t colour);
    static void ClearSlot(Slot& slot);

    int32_t count = 0;
    int32_t next = 0; // the slot to take when all are in use
    bool initialised = false;
    Slot slots[SLOTS];
};

extern template class UIA_ColourCache<UIA_Pen>;
extern template class UIA_ColourCache<UIA_Brush>;

// The default font; false when it cannot be had.
bool UIA_CreateDefaultFont();
void UIA_ReleaseDefaultFont();
UIA_Font& UIA_GetDefaultFont();

// The memory device context and the caches. A second start-up without an
// exit in between answers false and changes nothing.
bool UIA_InitGdi();
void UIA_ExitGdi();
bool UIA_InitColourCaches();
void UIA_ExitColourCaches();
bool UIA_IsGdiStarted();
platform::DcHandle UIA_GetMemoryDC();
UIA_ColourCache<UIA_Pen>& UIA_PenCache();
UIA_ColourCache<UIA_Brush>& UIA_BrushCache();
