/*
 * Keeps a tree of menus, lays out and draws the open part, and turns mouse events into a choice.
 * Nested menus point to the root of their tree, which supplies the font, the container and the
 * listeners. Two process-wide pointers are shared by all menus: openRoot, the root of the open
 * tree, and underPointer, the menu the mouse last hit. Open lays a menu out and shows it, OnEvent
 * tracks the pointer and opens submenus, and Choose records the choice, closes the tree and only
 * then notifies.
 */
#include "kelt/src/Menus/PopupMenu_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Copied into each menu as it is constructed, so SetDefaultStyle affects only menus made later.
PopupMenu_Kelt::Style libraryStyle{1, 0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFFF0F0F0, false};
PopupMenu_Kelt* openRoot = nullptr;
PopupMenu_Kelt* underPointer = nullptr;

// An empty rectangle counts as nothing here; taken as a point, one at 0,0 would stretch the result
// to the origin.
GP_Rect Union(const GP_Rect& a, const GP_Rect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return GP_Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

// The form window that shows the form, through sub-form controls and
// page stacks.
FormWindow_Kelt* WindowOf(Form_Kelt* form)
{
    // The limit of 64 steps ends the walk even if containers form a cycle; the answer is then null
    // and Open shows the menu without an overlay.
    for (int depth = 0; form != nullptr && depth < 64; ++depth)
    {
        FormStack_Kelt* stack = form->GetHost();
        if (stack == nullptr)
            return nullptr;
        if (auto* window = dynamic_cast<FormWindow_Kelt*>(stack))
            return window;
        // A sub-form control leads to the form holding it; a nested form
        // (a page stack) is a form of its own, shown by its control.
        if (auto* control = dynamic_cast<Control_Kelt*>(stack))
            form = control->GetContainer();
        else
            form = dynamic_cast<Form_Kelt*>(stack);
    }
    return nullptr;
}
} // namespace

PopupMenu_Kelt::PopupMenu_Kelt() : style(libraryStyle)
{
    layer = 7;
    // Only the id is set here, since the font itself can be acquired only when SetContainer brings
    // a form with its font map.
    font.SetId(style.fontId);
}

PopupMenu_Kelt::~PopupMenu_Kelt()
{
    // An open menu leaves no overlay or reference behind.
    if (open && root == nullptr)
    {
        // The submenus are closed while the items that own them still exist; the members are
        // destroyed after this body.
        CloseSubtree();
        Close(true);
    }
    if (openRoot == this)
        openRoot = nullptr;
    if (underPointer == this)
        underPointer = nullptr;
    // Nested menus of an open tree must not stay referenced.
    for (Item& item : items)
        if (item.submenu != nullptr && underPointer == item.submenu.get())
            underPointer = nullptr;
}

void PopupMenu_Kelt::SetDefaultStyle(const Style& value)
{
    libraryStyle = value;
}

const PopupMenu_Kelt::Style& PopupMenu_Kelt::GetDefaultStyle()
{
    return libraryStyle;
}

PopupMenu_Kelt* PopupMenu_Kelt::GetOpenRoot()
{
    return openRoot;
}

// A nested menu takes the root's font, and 10 stands in for the line height when there is none.
// ItemAt divides by the result, so line height plus spacing must not be 0.
int32_t PopupMenu_Kelt::GetItemHeight() const
{
    const PopupMenu_Kelt* r = root != nullptr ? root : this;
    const Font_Kelt* f = r->font.Get();
    return (f != nullptr ? f->GetLineHeight() : 10) + itemSpacing;
}

// This is the content alone; Layout adds margins, shadow and scroll bar. Separators count as full
// rows, which lets ItemAt find an index by plain division.
GP_Size PopupMenu_Kelt::GetPreferredSize() const
{
    const PopupMenu_Kelt* r = root != nullptr ? root : this;
    const Font_Kelt* f = r->font.Get();
    int32_t width = 0;
    for (const Item& item : items)
    {
        int32_t w = f != nullptr ? f->GetTextWidth(item.text.c_str(), -1) : 0;
        if (item.submenu != nullptr)
            w += 4 + 2 * arrowSize;
        width = std::max(width, w);
    }
    return GP_Size{width, static_cast<int32_t>(items.size()) * GetItemHeight()};
}

int32_t PopupMenu_Kelt::AddItem(const char* text, const char* caption, int32_t value)
{
    Item item;
    item.text = text != nullptr ? text : "";
    // A null caption copies the text, so a caption meant to be blank has to be passed as an empty
    // string.
    item.caption = caption != nullptr ? caption : item.text;
    item.value = value;
    items.push_back(std::move(item));
    return static_cast<int32_t>(items.size()) - 1;
}

int32_t PopupMenu_Kelt::AddSeparator()
{
    Item item;
    item.separator = true;
    items.push_back(std::move(item));
    return static_cast<int32_t>(items.size()) - 1;
}

bool PopupMenu_Kelt::SetItemText(int32_t index, const char* text, const char* caption)
{
    if (!ValidIndex(index))
        return false;
    Item& item = items[static_cast<size_t>(index)];
    item.text = text != nullptr ? text : "";
    item.caption = caption != nullptr ? caption : item.text;
    return true;
}

bool PopupMenu_Kelt::SetItemValue(int32_t index, int32_t value)
{
    if (!ValidIndex(index))
        return false;
    items[static_cast<size_t>(index)].value = value;
    return true;
}

// Walks the whole branch, because a menu may have been given submenus before it is attached
// itself, and all of them must point to the top menu, not to their parent.
void PopupMenu_Kelt::SetRootOfTree(PopupMenu_Kelt* value)
{
    root = value;
    for (Item& item : items)
        if (item.submenu != nullptr)
            item.submenu->SetRootOfTree(value);
}

bool PopupMenu_Kelt::SetSubmenu(int32_t index, PopupMenu_Kelt* menu)
{
    if (!ValidIndex(index))
        return false;
    // The item owns the menu from here on, and a submenu it held before is deleted; null just
    // removes it. When the index is refused above, the menu stays with the caller.
    items[static_cast<size_t>(index)].submenu.reset(menu);
    if (menu != nullptr)
        menu->SetRootOfTree(&*GetRoot());
    return true;
}

bool PopupMenu_Kelt::MakeSeparator(int32_t index)
{
    if (!ValidIndex(index))
        return false;
    Item& item = items[static_cast<size_t>(index)];
    item.separator = true;
    item.text.clear();
    item.caption.clear();
    return true;
}

void PopupMenu_Kelt::Clear()
{
    // Closing comes first because the items own the submenus that the open tree still uses.
    if (open)
        CloseAll();
    items.clear();
    chosen = -1;
    highlighted = -1;
}

GP_Size PopupMenu_Kelt::FormSize() const
{
    const PopupMenu_Kelt* r = root != nullptr ? root : this;
    // Without a container there is no limit to fit into. A quarter of the int32 range stands for
    // that and leaves Layout room to add positions and sizes without overflow.
    if (r->container == nullptr)
        return GP_Size{std::numeric_limits<int32_t>::max() / 4, std::numeric_limits<int32_t>::max() / 4};
    GP_Size size;
    r->container->GetSize(size);
    return size;
}

// Sizes the menu from its content and moves it into the form. A menu 120 wide opened at x 350 in a
// form 400 wide would end at 470, so it moves left by 70 and starts at 280. Because the size is
// cut to the form first, a move off one edge cannot push the menu over the opposite one.
void PopupMenu_Kelt::Layout(int32_t x, int32_t y)
{
    const GP_Size content = GetPreferredSize();
    const GP_Size form = FormSize();
    int32_t width = content.width + 2 * margin + shadow;
    int32_t height = content.height + 2 * margin + shadow;
    scrolling = height > form.height;
    if (scrolling)
    {
        height = form.height;
        width += scrollBarWidth + margin;
    }
    width = std::min(width, form.width);
    GP_Rect r{x, y, x + width, y + height};
    if (r.right > form.width)
        r = r.Offset(form.width - r.right, 0);
    if (r.left < 0)
        r = r.Offset(-r.left, 0);
    if (r.bottom > form.height)
        r = r.Offset(0, form.height - r.bottom);
    if (r.top < 0)
        r = r.Offset(0, -r.top);
    menuRect = r;
    itemArea = GP_Rect{r.left + margin, r.top + margin, r.right - margin, r.bottom - margin - shadow};
    if (scrolling)
        itemArea.right -= scrollBarWidth + margin;
    scrollX = 0;
    scrollY = 0;
}

void PopupMenu_Kelt::Open(int32_t x, int32_t y, Form_Kelt* form, bool overlayValue, bool capture)
{
    // Holds off the release that belongs to the opening press, which could otherwise choose the
    // item under the pointer at once. The timer counts the value down, and a new press clears it.
    releaseBlock = RELEASE_BLOCK_TICKS;
    if (form != nullptr)
    {
        overlay = overlayValue;
        if (overlay)
        {
            GP_Point point{x, y};
            form->MapPointToWindow(point);
            overlayWindow = WindowOf(form);
            if (overlayWindow != nullptr)
            {
                // The position changes to window coordinates only when a window was found;
                // otherwise the menu stays in the coordinates it was given.
                overlayWindow->ShowOverlay(this);
                x = point.x;
                y = point.y;
            }
            else
            {
                overlay = false;
            }
        }
    }
    else
    {
        overlay = false;
    }
    Layout(x, y);
    if (root == nullptr)
    {
        SetRect(menuRect);
    }
    else
    {
        // The root's rectangle has to grow with each nested menu, since RedrawOpenArea invalidates
        // that rectangle and the release handling tests against it.
        SetRect(Union(menuRect, rect));
        root->SetRect(Union(root->GetRect(), menuRect));
    }
    open = true;
    highlighted = chosen;
    // A submenu finds openRoot already set and so leaves it, and the root's capture, alone.
    if (openRoot == nullptr)
    {
        openRoot = this;
        if (capture)
            CaptureMouse();
        RedrawOpenArea();
    }
}

// Goes through the root because the root's DrawMenu paints the nested menus as well.
void PopupMenu_Kelt::RedrawOpenArea()
{
    PopupMenu_Kelt* r = GetRoot();
    if (r->container != nullptr)
        r->container->InvalidateRect(r->rect);
    r->Invalidate(0);
}

void PopupMenu_Kelt::Close(bool forget)
{
    open = false;
    thumbDragging = false;
    if (HasMouseCapture())
        ReleaseMouse();
    // The redraw is requested before the rectangle shrinks below, so that the whole area the menu
    // covered is repainted.
    RedrawOpenArea();
    // Open replaced the rectangle, so the one saved by SetContainer is put back; a menu attached
    // with an empty one keeps its last position.
    if (root == nullptr)
        SetRect(attachedRect.IsEmpty() ? menuRect : attachedRect);
    if (overlay)
    {
        overlay = false;
        if (overlayWindow != nullptr)
            overlayWindow->HideOverlay();
        overlayWindow = nullptr;
    }
    if (forget && openRoot == this)
        openRoot = nullptr;
    // This happens for nested menus too, so a caller that closes a submenu while tracking the
    // mouse has to set underPointer again.
    underPointer = nullptr;
}

// Closes the deepest menus first and leaves this one open.
void PopupMenu_Kelt::CloseSubtree()
{
    for (Item& item : items)
        if (item.submenu != nullptr && item.submenu->open)
        {
            item.submenu->CloseSubtree();
            item.submenu->Close(false);
        }
}

// Closes whichever tree is open, no matter which menu the caller has in mind, and notifies nobody;
// callers that owe their listeners an event send it themselves.
void PopupMenu_Kelt::CloseAll()
{
    PopupMenu_Kelt* r = openRoot;
    if (r == nullptr)
        return;
    if (r->HasMouseCapture())
        r->ReleaseMouse();
    r->CloseSubtree();
    r->Close(true);
    openRoot = nullptr;
    underPointer = nullptr;
}

// Returns the menu that holds the choice, not the item. This menu is asked first, then its
// submenus, depth first; null means nothing is chosen in the branch.
PopupMenu_Kelt* PopupMenu_Kelt::GetSelectedItem()
{
    if (chosen >= 0)
        return this;
    for (Item& item : items)
        if (item.submenu != nullptr)
            if (PopupMenu_Kelt* found = item.submenu->GetSelectedItem())
                return found;
    return nullptr;
}

PopupMenu_Kelt* PopupMenu_Kelt::MenuAt(int32_t x, int32_t y)
{
    // A closed menu cuts off its whole branch, so rectangles left from an earlier opening are not
    // hit.
    if (!open)
        return nullptr;
    if (menuRect.Contains(x, y))
        return this;
    for (Item& item : items)
        if (item.submenu != nullptr)
            if (PopupMenu_Kelt* found = item.submenu->MenuAt(x, y))
                return found;
    return nullptr;
}

int32_t PopupMenu_Kelt::ItemAt(int32_t x, int32_t y) const
{
    if (!itemArea.Contains(x, y))
        return -1;
    // With the area's top at 100, rows of 20 and scrollY -40, a y of 110 gives (110 + 40 - 100) /
    // 20 = 2. Space below the last row gives an index that ValidIndex refuses.
    const int32_t index = (y - scrollY - itemArea.top) / GetItemHeight();
    return ValidIndex(index) ? index : -1;
}

// The thumb is to the track as the visible part is to the content. For an item area 104 high and
// content of 400, the inner track is 100 and the thumb 100 * 100 / 400 = 25. At scrollY -148, half
// of the range of 296, it sits 37 below the inner top, truncated from 37.5. The product is taken
// in 64 bits so that it cannot overflow.
void PopupMenu_Kelt::ComputeThumb(GP_Rect& track, GP_Rect& thumb) const
{
    const int32_t left = itemArea.right + margin;
    track = GP_Rect{left, itemArea.top, left + scrollBarWidth, itemArea.bottom};
    const GP_Rect inner{track.left + 2, track.top + 2, track.right - 2, track.bottom - 2};
    const int32_t content = GetPreferredSize().height;
    const int32_t areaHeight = itemArea.Height();
    int32_t size = content > 0 ? static_cast<int32_t>(static_cast<int64_t>(inner.Height()) * inner.Height() / content) : 4;
    size = std::min(std::max(size, 4), areaHeight - 4);
    const int32_t range = content - areaHeight;
    const int32_t top =
        inner.top + (range > 0 ? static_cast<int32_t>(std::trunc(static_cast<double>(-scrollY) / range *
                                                                  (inner.Height() - size)))
                               : 0);
    thumb = GP_Rect{inner.left, top, inner.right, top + size};
}

bool PopupMenu_Kelt::OnThumb(int32_t x, int32_t y) const
{
    if (!scrolling)
        return false;
    GP_Rect track;
    GP_Rect thumb;
    ComputeThumb(track, thumb);
    // A small thumb is widened around its centre for the hit test only; the drawn thumb keeps its
    // size.
    if (thumb.Height() < THUMB_HIT)
    {
        const int32_t centre = (thumb.top + thumb.bottom) / 2;
        thumb.top = centre - THUMB_HIT / 2;
        thumb.bottom = thumb.top + THUMB_HIT;
    }
    return thumb.Contains(x, y);
}

void PopupMenu_Kelt::ScrollBy(int32_t dx, int32_t dy)
{
    const GP_Size content = GetPreferredSize();
    // Offsets run from 0 at the start down to minus the hidden length: content of 300 in an area
    // of 200 gives -100 to 0. The min with 0 keeps the lower bound from rising above the upper one
    // when everything fits, which std::clamp requires.
    scrollY = std::clamp(scrollY + dy, std::min(0, -(content.height - itemArea.Height())), 0);
    scrollX = std::clamp(scrollX + dx, std::min(0, -(content.width - itemArea.Width())), 0);
    RedrawOpenArea();
}

// Clearing the whole branch before a new choice keeps a single chosen item in the tree, which
// GetSelectedItem relies on to find the latest one.
void PopupMenu_Kelt::ClearChosen()
{
    chosen = -1;
    for (Item& item : items)
        if (item.submenu != nullptr)
            item.submenu->ClearChosen();
}

void PopupMenu_Kelt::Choose(PopupMenu_Kelt* menu, int32_t index, uint32_t sourceEvent, void* record)
{
    if (menu == nullptr || !menu->ValidIndex(index))
        return;
    const Item& item = menu->items[static_cast<size_t>(index)];
    // Separators and items with a submenu cannot be chosen; the menu stays open.
    if (item.separator || item.submenu != nullptr)
        return;
    PopupMenu_Kelt* r = GetRoot();
    r->ClearChosen();
    menu->chosen = index;
    RedrawOpenArea();
    // The tree is closed before anyone is told, so listeners meet a closed menu that they may
    // refill or open again. The root is used for both rounds, so a listener must not destroy it
    // during the first.
    CloseAll();
    EditNotify_Kelt closed{sourceEvent, record};
    r->NotifyListeners(ControlListener_Kelt::MENU_EVENT, &closed, false);
    PopupMenuNotify_Kelt notify{sourceEvent, record, index, menu};
    r->NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
}

bool PopupMenu_Kelt::OnEvent(uint32_t eventId, void* param)
{
    switch (eventId)
    {
    case UIA_Event::TIMER:
        // Counting stops at 0, the one value at which a release is acted on; the -1 set by
        // DetachContainer is left alone.
        if (releaseBlock > 0)
            --releaseBlock;
        return true;
    case UIA_Event::MOUSE_WHEEL: {
        const auto* wheel = static_cast<const UIA_MouseWheelEvent*>(param);
        if (wheel == nullptr)
            return false;
        PopupMenu_Kelt* m = underPointer != nullptr ? underPointer : this;
        const bool ctrl = (wheel->modifiers & UIA_Modifier::CTRL) != 0;
        // A delta of WHEEL_UNITS scrolls by one row, or with Ctrl by the width of the item area.
        // Multiplying before dividing keeps smaller deltas from being lost.
        const int32_t amount = ctrl ? wheel->delta * m->itemArea.Width() / WHEEL_UNITS
                                    : wheel->delta * m->GetItemHeight() / WHEEL_UNITS;
        if (ctrl)
            m->ScrollBy(amount, 0);
        else
            m->ScrollBy(0, amount);
        return true;
    }
    case UIA_Event::MOUSE_MOVE: {
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        if (move == nullptr || openRoot == nullptr)
            return false;
        PopupMenu_Kelt* m = GetRoot()->MenuAt(move->x, move->y);
        if (m == nullptr)
        {
            // A thumb drag goes on outside the menu.
            if (GetRoot()->thumbDragging)
                m = GetRoot();
            else if (underPointer != nullptr && underPointer->thumbDragging)
                m = underPointer;
            // Outside the tree nothing changes, so an open submenu stays up when the pointer
            // leaves it.
            if (m == nullptr)
                return false;
        }
        if (m->thumbDragging)
        {
            const int32_t content = m->GetPreferredSize().height;
            const int32_t area = std::max(1, m->itemArea.Height());
            // With content of 400 in an area of 100, moving the pointer down by 10 scrolls on by
            // 40. Counting from where the drag began keeps rounding from adding up over many
            // moves.
            const int32_t next = m->dragStartScrollY + (m->dragStartY - move->y) * content / area;
            m->scrollY = std::clamp(next, std::min(0, -(content - m->itemArea.Height())), 0);
            RedrawOpenArea();
            return true;
        }
        underPointer = m;
        const int32_t index = m->ItemAt(move->x, move->y);
        bool changed = false;
        if (index != m->highlighted)
        {
            if (m->ValidIndex(m->highlighted))
                if (PopupMenu_Kelt* sub = m->items[static_cast<size_t>(m->highlighted)].submenu.get(); sub && sub->open)
                {
                    sub->CloseSubtree();
                    sub->Close(false);
                    // Close has just cleared underPointer, although the pointer is still over this
                    // menu.
                    underPointer = m;
                }
            m->highlighted = index;
            changed = true;
        }
        if (m->ValidIndex(m->highlighted))
        {
            PopupMenu_Kelt* sub = m->items[static_cast<size_t>(m->highlighted)].submenu.get();
            if (sub != nullptr && !sub->open)
            {
                // No form, overlay or capture is asked for: the position is already in the
                // parent's coordinates, and the root draws the submenu and handles its mouse
                // events.
                sub->Open(m->menuRect.right + 1, m->menuRect.top + m->margin + m->GetItemHeight() * m->highlighted,
                          nullptr, false, false);
                changed = true;
            }
        }
        if (changed)
            RedrawOpenArea();
        return true;
    }
    case UIA_Event::MOUSE_BUTTON: {
        auto* mouse = static_cast<UIA_MouseButtonEvent*>(param);
        if (mouse == nullptr)
            return false;
        if (mouse->action == 1)
        {
            releaseBlock = 0;
            if (openRoot == nullptr)
            {
                // Mode 1 opens on button 2, mode 2 on button 1 and mode 3 on either; with other
                // modes the press is left unanswered.
                const bool opens = mouse->button == 1 ? (openMode == 2 || openMode == 3)
                                                      : (mouse->button == 2 && (openMode == 1 || openMode == 3));
                if (opens)
                    Open(mouse->x, mouse->y, nullptr, false, true);
                return opens;
            }
            if (mouse->button != 1)
                return true;
            PopupMenu_Kelt* m = underPointer != nullptr ? underPointer : this;
            if (m->scrolling && m->open && m->OnThumb(mouse->x, mouse->y))
            {
                m->thumbDragging = true;
                m->dragStartY = mouse->y;
                m->dragStartScrollX = m->scrollX;
                m->dragStartScrollY = m->scrollY;
                return true;
            }
            if (PopupMenu_Kelt* hit = GetRoot()->MenuAt(mouse->x, mouse->y))
            {
                // A press on the margin or on a separator chooses nothing and leaves the menu
                // open, but still counts as taken.
                Choose(hit, hit->ItemAt(mouse->x, mouse->y), UIA_Event::MOUSE_BUTTON, param);
                return true;
            }
            // A press outside sends MENU_EVENT without a CHANGED after it, which is how listeners
            // tell a dismissal from a choice.
            PopupMenu_Kelt* r = GetRoot();
            CloseAll();
            EditNotify_Kelt closed{UIA_Event::MOUSE_BUTTON, param};
            r->NotifyListeners(ControlListener_Kelt::MENU_EVENT, &closed, false);
            return true;
        }
        if (mouse->action == 2 && releaseBlock == 0)
        {
            bool dragged = false;
            // The drag may belong to the root or to the menu under the pointer, so both are ended.
            // A release that ends a drag must not choose an item as well.
            for (PopupMenu_Kelt* m : {GetRoot(), underPointer})
                if (m != nullptr && m->thumbDragging)
                {
                    m->thumbDragging = false;
                    dragged = true;
                }
            if (!dragged && openRoot != nullptr && rect.Contains(mouse->x, mouse->y))
                if (PopupMenu_Kelt* hit = GetRoot()->MenuAt(mouse->x, mouse->y))
                    Choose(hit, hit->ItemAt(mouse->x, mouse->y), UIA_Event::MOUSE_BUTTON, param);
        }
        return true;
    }
    case ControlListener_Kelt::CHANGED:
        if (open)
        {
            PopupMenu_Kelt* r = GetRoot();
            CloseAll();
            EditNotify_Kelt closed{ControlListener_Kelt::CHANGED, param};
            r->NotifyListeners(ControlListener_Kelt::MENU_EVENT, &closed, false);
        }
        return true;
    default:
        return Control_Kelt::OnEvent(eventId, param);
    }
}

void PopupMenu_Kelt::SetContainer(Form_Kelt* form)
{
    // The check for a missing font keeps a repeated call from acquiring it a second time.
    if (form != nullptr && font.GetId() != 0 && font.Get() == nullptr)
        font.Acquire(form->GetFontMap(), form->GetPictureVariant() ? 1 : 0);
    Control_Kelt::SetContainer(form);
    // Saved for Close, because Open overwrites the rectangle with the menu's own.
    attachedRect = rect;
    if (form != nullptr && !timerOn)
    {
        StartTimer(0, 0);
        timerOn = true;
    }
}

void PopupMenu_Kelt::DetachContainer()
{
    if (timerOn)
    {
        StopTimer(0);
        timerOn = false;
    }
    releaseBlock = -1;
    // The font goes back before the base class detaches, while the form's font map can still be
    // reached.
    font.Release(GetFontMap());
    if (openRoot == this)
        openRoot = nullptr;
    Control_Kelt::DetachContainer();
}

void PopupMenu_Kelt::DrawMenu(UIA_PixelSurface& surface, PopupMenu_Kelt& rootMenu)
{
    const GP_Rect& r = menuRect;
    const int32_t s = shadow;
    const int32_t bodyRight = r.right - s;
    const int32_t bodyBottom = r.bottom - s;
    for (int32_t y = r.top; y < bodyBottom; ++y)
    {
        // The first and last rows are one pixel shorter at each end, which rounds the corners.
        const int32_t c = y == r.top || y == bodyBottom - 1 ? 1 : 0;
        // Beside the item area only the margins are painted, since the item rows fill their own
        // background.
        if (y >= itemArea.top && y < itemArea.bottom)
        {
            surface.DrawHLine(r.left + c, y, itemArea.left - (r.left + c), style.background);
            surface.DrawHLine(itemArea.right, y, bodyRight - c - itemArea.right, style.background);
        }
        else
        {
            surface.DrawHLine(r.left + c, y, bodyRight - c - (r.left + c), style.background);
        }
        if (y >= r.top + s && s > 0)
        {
            const int32_t f = y == r.top + s ? 1 : 0;
            surface.DrawHLine(bodyRight - c, y, s - f + c, style.shadow);
        }
    }
    for (int32_t y = bodyBottom; y < bodyBottom + s; ++y)
    {
        const int32_t e = y == bodyBottom + s - 1 ? 1 : 0;
        // The lower shadow is shifted right by its own depth, and its last row loses a pixel at
        // each end to match the rounded body.
        surface.DrawHLine(r.left + s + e, y, (bodyRight - r.left) - 2 * e, style.shadow);
    }
    if (scrolling)
    {
        GP_Rect track;
        GP_Rect thumb;
        ComputeThumb(track, thumb);
        surface.DrawHLine(track.left + 1, track.top, track.Width() - 2, style.lines);
        surface.DrawHLine(track.left + 1, track.bottom - 1, track.Width() - 2, style.lines);
        surface.DrawVLine(track.left, track.top + 1, track.Height() - 2, style.lines);
        surface.DrawVLine(track.right - 1, track.top + 1, track.Height() - 2, style.lines);
        surface.FillRect(thumb.left, thumb.top, thumb.Width(), thumb.Height(), style.lines);
    }
    Font_Kelt* f = rootMenu.font.Get();
    const int32_t h = GetItemHeight();
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    // Intersecting with the clip already set keeps a partial redraw inside the area it was asked
    // for.
    surface.SetClipRect(saved.clipOn ? itemArea.Intersection(saved.clipRect) : itemArea);
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int32_t top = itemArea.top + scrollY + static_cast<int32_t>(i) * h;
        if (top >= itemArea.bottom || top + h <= itemArea.top)
            continue;
        const bool lit = static_cast<int32_t>(i) == highlighted;
        surface.FillRect(itemArea.left, top, itemArea.Width(), h, lit ? style.highlight : style.background);
        const Item& item = items[i];
        if (item.separator)
        {
            surface.DrawHLine(itemArea.left, top + h / 2, itemArea.Width(), style.lines);
            continue;
        }
        if (f != nullptr)
        {
            const int32_t x = itemArea.left + scrollX;
            if (lit && style.highlightSelected)
                f->DrawSelectedText(surface, x, top, itemArea.right - x, f->GetLineHeight(), item.text.c_str());
            else
                f->DrawText(surface, x, top, itemArea.right - x, f->GetLineHeight(), item.text.c_str());
        }
        if (item.submenu != nullptr)
        {
            const int32_t x0 = itemArea.right - arrowSize - 4;
            // The arrow is four vertical lines of 7, 5, 3 and 1 pixels, centred on the row: a top
            // of 100 and a height of 20 give 106.5, truncated to 106.
            const int32_t y0 = static_cast<int32_t>(std::trunc(top + h / 2.0 - 3.5));
            for (int32_t k = 0; k < 4; ++k)
                surface.DrawVLine(x0 + k, y0 + k, 7 - 2 * k, style.lines);
        }
    }
    // The clip must be restored before the submenus are drawn, as they lie outside this menu's
    // item area. Drawing them last puts them above their parent.
    saved.Restore();
    for (Item& item : items)
        if (item.submenu != nullptr && item.submenu->open)
            item.submenu->DrawMenu(surface, rootMenu);
}

void PopupMenu_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    if (!open)
        return;
    DrawMenu(surface, *this);
}

bool PopupMenu_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, MENU_RECORD_VERSION, "kelt/src/Menus/PopupMenu_Kelt.cpp", __LINE__,
                                "Invalid PopupMenu control resource version!", version))
        return false;
    Clear();
    const uint32_t count = stream.ReadUInt32();
    // Testing the stream in each round stops the loop when the data ends early, whatever count was
    // read.
    for (uint32_t i = 0; i < count && StreamGood_Kelt(stream); ++i)
    {
        if (stream.ReadBool() != 0)
        {
            AddSeparator();
            continue;
        }
        const std::string text = stream.ReadString();
        const int32_t value = stream.ReadInt32();
        AddItem(text.c_str(), nullptr, value);
    }
    return StreamGood_Kelt(stream);
}

// Captions and submenus are not stored, so a menu read back is flat and its captions equal its
// texts. A separator takes just its flag byte, and Read skips the other fields in the same way.
bool PopupMenu_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(MENU_RECORD_VERSION);
    stream.WriteInt32(static_cast<uint32_t>(items.size()));
    for (const Item& item : items)
    {
        stream.WriteByte(item.separator ? 1 : 0);
        if (item.separator)
            continue;
        stream.WriteString(item.text);
        stream.WriteInt32(static_cast<uint32_t>(item.value));
    }
    return StreamGood_Kelt(stream);
}
