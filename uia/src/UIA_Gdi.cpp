/*
 * Creates and releases fonts, pens and brushes, and holds the process-wide set of them in a single
 * GdiLayer. Each object keeps a doubly linked list of the drawing states using it; releasing it
 * empties that list before the handle is deleted, since GDI objects must not be deleted while
 * selected. The colour caches build on this by releasing and recreating the same pen or brush
 * objects for new colours. Start-up makes the memory device context first and then the caches, and
 * UIA_ExitGdi also cleans up a start that failed halfway.
 */
#include "uia/src/UIA_Gdi.h"

#include "uia/src/UIA_DrawContext.h"

#include "platform/gdi/PF_Gdi.h"

#include <cstring>

// The link's old pointers are overwritten, so it must not be in any list when it is added.
void UIA_GdiObject::AddUser(UIA_SelectionLink* link)
{
    link->previous = lastUser;
    link->next = nullptr;
    if (lastUser != nullptr)
        lastUser->next = link;
    else
        firstUser = link;
    lastUser = link;
}

// The comparisons with firstUser and lastUser make removing an unlinked link harmless: its
// pointers are null and it is neither end, so nothing changes.
void UIA_GdiObject::RemoveUser(UIA_SelectionLink* link)
{
    if (link->previous != nullptr)
        link->previous->next = link->next;
    else if (firstUser == link)
        firstUser = link->next;
    if (link->next != nullptr)
        link->next->previous = link->previous;
    else if (lastUser == link)
        lastUser = link->previous;
    link->previous = link->next = nullptr;
}

void UIA_GdiObject::LetUsersGo()
{
    // Each Deselect takes its link out of the list.
    while (firstUser != nullptr)
        firstUser->Deselect();
}

bool UIA_Font::Create(const UIA_FontSpec& spec)
{
    if (gdiHandle)
        return false;
    fontMode = 5;
    const char* face = spec.faceName != nullptr ? spec.faceName : "";
    // A null face has become an empty text by now, so it goes on to the font request below.
    if ((spec.flags & UIA_FontSpec::NEVER_STOCK) == 0 && std::strcmp(face, UIA_STOCK_FONT_FACE) == 0)
    {
        gdiHandle = platform::GetStockObject(platform::ANSI_VAR_FONT);
        isStock = true;
        return true;
    }
    platform::FontRequest request;
    request.height = spec.height;
    request.weight = (spec.flags & UIA_FontSpec::BOLD) != 0 ? platform::FW_BOLD : platform::FW_NORMAL;
    request.italic = (spec.flags & UIA_FontSpec::ITALIC) != 0;
    request.underline = (spec.flags & UIA_FontSpec::UNDERLINE) != 0;
    request.charSet = platform::ANSI_CHARSET;
    request.faceName = face;
    gdiHandle = platform::CreateFont(request);
    isStock = false;
    return static_cast<bool>(gdiHandle);
}

void UIA_Font::Release()
{
    LetUsersGo();
    if (gdiHandle && !isStock)
        platform::DeleteObject(gdiHandle);
    gdiHandle = platform::GdiHandle{};
    isStock = false;
}

bool UIA_Pen::Create(const UIA_PenSpec& spec)
{
    // An existing pen counts as success, unlike in UIA_Font::Create, and keeps its old colour,
    // width and mode; Release must come first to change them.
    if (gdiHandle)
        return true;
    colour = spec.colour & 0xFFFFFF;
    // The window system gets red and blue swapped: 0x112233 is passed as 0x332211.
    gdiHandle = platform::CreatePen(platform::PS_SOLID, spec.width, UIA_ColourRef(spec.colour));
    switch (spec.mode)
    {
    case UIA_PenSpec::MODE_INVERT:
        rasterOp = platform::R2_NOT;
        break;
    case UIA_PenSpec::MODE_XOR:
        rasterOp = platform::R2_XORPEN;
        break;
    default:
        rasterOp = platform::R2_COPYPEN;
        break;
    }
    return static_cast<bool>(gdiHandle);
}

void UIA_Pen::Release()
{
    if (!gdiHandle)
        return;
    LetUsersGo();
    platform::DeleteObject(gdiHandle);
    // With the handle cleared, Create works again on the same object, which the cache needs when
    // it reuses a slot.
    gdiHandle = platform::GdiHandle{};
}

bool UIA_Brush::Create(uint32_t newColour)
{
    if (gdiHandle)
        return true;
    colour = newColour & 0xFFFFFF;
    gdiHandle = platform::CreateSolidBrush(UIA_ColourRef(newColour));
    return static_cast<bool>(gdiHandle);
}

void UIA_Brush::Release()
{
    if (!gdiHandle)
        return;
    LetUsersGo();
    platform::DeleteObject(gdiHandle);
    gdiHandle = platform::GdiHandle{};
}

namespace
{
// The two overloads let ConstructSlot make either kind with one call. They must be declared before
// the templates, because lookup at instantiation would not find them in the unnamed namespace.
void CreateIn(UIA_Pen& pen, uint32_t colour)
{
    pen.Create(UIA_PenSpec{colour, 1, UIA_PenSpec::MODE_COPY});
}

void CreateIn(UIA_Brush& brush, uint32_t colour)
{
    brush.Create(colour);
}
} // namespace

template <typename Object> bool UIA_ColourCache<Object>::Init()
{
    if (initialised)
        return false;
    // The objects start without handles; Get makes a handle when a colour first needs one.
    for (Slot& slot : slots)
        slot = Slot{0, new Object};
    count = 0;
    next = 0;
    initialised = true;
    return true;
}

template <typename Object> void UIA_ColourCache<Object>::Exit()
{
    if (!initialised)
        return;
    for (int32_t i = 0; i < count; ++i)
        ClearSlot(slots[i]);
    count = 0;
    for (Slot& slot : slots)
    {
        delete slot.object;
        slot = Slot{};
    }
    initialised = false;
}

template <typename Object> void UIA_ColourCache<Object>::ConstructSlot(Slot& slot, uint32_t colour)
{
    slot.key = colour & 0xFFFFFF;
    CreateIn(*slot.object, colour);
}

template <typename Object> void UIA_ColourCache<Object>::ClearSlot(Slot& slot)
{
    slot.object->Release();
}

template <typename Object> Object* UIA_ColourCache<Object>::Get(uint32_t colour)
{
    // A hit does not renew a slot, so replacement goes by age, not by use. With ten colours held,
    // the eleventh takes slot 0 and the twelfth slot 1; after slot 9 it wraps to 0. The cache
    // keeps ownership, and a pointer returned earlier shows the new colour once its slot is taken
    // over.
    if (!initialised)
        return nullptr;
    // The top byte is ignored: 0xFF112233 and 0x00112233 share one slot.
    const uint32_t key = colour & 0xFFFFFF;
    for (int32_t i = 0; i < count; ++i)
        if (slots[i].key == key)
            return slots[i].object;
    Slot* slot;
    if (count < SLOTS)
    {
        slot = &slots[count++];
    }
    else
    {
        slot = &slots[next];
        next = (next + 1) % SLOTS;
        ClearSlot(*slot);
    }
    ConstructSlot(*slot, colour);
    return slot->object;
}

// The header declares these instantiations extern, so the member code for both kinds is generated
// here.
template class UIA_ColourCache<UIA_Pen>;
template class UIA_ColourCache<UIA_Brush>;

namespace
{
struct GdiLayer
{
    UIA_Font defaultFont;
    platform::DcHandle memoryDc;
    UIA_ColourCache<UIA_Pen> pens;
    UIA_ColourCache<UIA_Brush> brushes;
    bool started = false;

    ~GdiLayer()
    {
        // At process end, slots still in use are cleared.
        pens.Exit();
        brushes.Exit();
    }
};

GdiLayer& Layer()
{
    static GdiLayer layer;
    return layer;
}
} // namespace

bool UIA_CreateDefaultFont()
{
    UIA_Font& font = Layer().defaultFont;
    if (font.GetHandle())
        return true;
    return font.Create(UIA_FontSpec{UIA_STOCK_FONT_FACE, 0, 0});
}

void UIA_ReleaseDefaultFont()
{
    UIA_Font& font = Layer().defaultFont;
    if (font.GetHandle())
        font.Release();
}

UIA_Font& UIA_GetDefaultFont()
{
    return Layer().defaultFont;
}

bool UIA_InitColourCaches()
{
    GdiLayer& layer = Layer();
    if (!layer.pens.Init() || !layer.brushes.Init())
    {
        UIA_ExitColourCaches();
        return false;
    }
    return true;
}

void UIA_ExitColourCaches()
{
    Layer().pens.Exit();
    Layer().brushes.Exit();
}

bool UIA_InitGdi()
{
    GdiLayer& layer = Layer();
    if (layer.started)
        return false;
    // A null device context asks for one compatible with the screen.
    layer.memoryDc = platform::CreateCompatibleDC(platform::DcHandle{});
    if (!layer.memoryDc)
        return false;
    if (!UIA_InitColourCaches())
    {
        UIA_ExitGdi();
        return false;
    }
    // Set last, so that a failed start leaves the flag false and can be tried again.
    layer.started = true;
    return true;
}

void UIA_ExitGdi()
{
    GdiLayer& layer = Layer();
    if (layer.memoryDc)
        platform::DeleteDC(layer.memoryDc);
    // Clearing the handle keeps a second exit from deleting the device context twice.
    layer.memoryDc = platform::DcHandle{};
    UIA_ExitColourCaches();
    layer.started = false;
}

bool UIA_IsGdiStarted()
{
    return Layer().started;
}

platform::DcHandle UIA_GetMemoryDC()
{
    return Layer().memoryDc;
}

UIA_ColourCache<UIA_Pen>& UIA_PenCache()
{
    return Layer().pens;
}

UIA_ColourCache<UIA_Brush>& UIA_BrushCache()
{
    return Layer().brushes;
}
