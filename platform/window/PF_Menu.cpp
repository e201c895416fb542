/*
 * Keeps menus as records in a table of the shared state, keyed by handle id; a handle whose menu
 * is gone finds no record, and the call answers its failure value. Items are held by value in
 * their menu and name submenus by handle, so a submenu is a table entry of its own and destruction
 * walks down those handles. Appending is an insertion past the end, and lookups by position or by
 * command share one index search. A window's system menu is made here on request, with its handle
 * kept in the window's record.
 */
#include "platform/window/PF_Menu.h"

#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowSystemState.h"

#include <algorithm>

namespace platform
{

using namespace windowsystem;

namespace
{
// The pointer refers into the table itself, so it must not be used after the menu is destroyed.
MenuRecord* FindMenu(MenuHandle menu)
{
    auto& menus = S().menus;
    auto it = menus.find(menu.id);
    return menu && it != menus.end() ? &it->second : nullptr;
}

// Id 0 stands for no menu, so a counter that wraps restarts at 1.
MenuHandle NewMenu(bool popup)
{
    State& s = S();
    uint32_t id = s.nextMenuId++;
    if (s.nextMenuId == 0)
        s.nextMenuId = 1;
    s.menus[id].popup = popup;
    return MenuHandle{id};
}

// The index of the item by position or by command; -1 when none.
int32_t IndexOf(const MenuRecord& m, uint32_t item, uint32_t flags)
{
    if ((flags & MF_BYPOSITION) != 0)
        return item < m.items.size() ? static_cast<int32_t>(item) : -1;
    // Submenus and separators carry no command id and are passed over; of several items with the
    // same id the first one wins.
    for (size_t i = 0; i < m.items.size(); ++i)
    {
        const MenuItemRecord& r = m.items[i];
        if ((r.flags & (MF_POPUP | MF_SEPARATOR)) == 0 && r.id == item)
            return static_cast<int32_t>(i);
    }
    return -1;
}

MenuItemRecord MakeItem(uint32_t flags, uintptr_t idOrSubmenu, const char* text)
{
    MenuItemRecord r;
    // Only kind and state bits are stored. MF_BYPOSITION says how the caller addressed an item and
    // is dropped here.
    r.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if ((flags & MF_POPUP) != 0)
        r.submenu = HandleFromParam<MenuHandle>(idOrSubmenu);
    else if ((flags & MF_SEPARATOR) == 0)
        r.id = static_cast<uint32_t>(idOrSubmenu);
    if (text != nullptr && (flags & MF_SEPARATOR) == 0)
        r.text = text;
    return r;
}

// Submenus are destroyed before the list is cleared, because the items hold the handles needed to
// reach them.
void FillSystemMenu(MenuRecord& m)
{
    for (const MenuItemRecord& item : m.items)
        if (item.submenu)
            DestroyMenu(item.submenu);
    m.items.clear();
    m.items.push_back(MakeItem(MF_STRING, SC_CLOSE, "&Close"));
}
} // namespace

MenuHandle CreateMenu()
{
    return NewMenu(false);
}

MenuHandle CreatePopupMenu()
{
    return NewMenu(true);
}

bool DestroyMenu(MenuHandle menu)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr)
        return false;
    // The items are moved out and the record erased before the submenus are visited. If menu A
    // holds B and B holds A, the second visit to A finds no record and the recursion ends.
    std::vector<MenuItemRecord> items;
    items.swap(m->items);
    S().menus.erase(menu.id);
    for (const MenuItemRecord& item : items)
        if (item.submenu)
            DestroyMenu(item.submenu);
    return true;
}

bool IsMenu(MenuHandle menu)
{
    return FindMenu(menu) != nullptr;
}

bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t idOrSubmenu, const char* text)
{
    // MENU_NO_ITEM is 0xFFFFFFFF, larger than any real position, so InsertMenu keeps its default
    // place at the end.
    return InsertMenu(menu, MENU_NO_ITEM, flags | MF_BYPOSITION, idOrSubmenu, text);
}

bool InsertMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t idOrSubmenu, const char* text)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr)
        return false;
    if ((flags & MF_POPUP) != 0)
    {
        MenuHandle sub = HandleFromParam<MenuHandle>(idOrSubmenu);
        if (FindMenu(sub) == nullptr || sub == menu)
            return false;
    }
    size_t at = m->items.size();
    if ((flags & MF_BYPOSITION) != 0)
    {
        // A position past the end appends: 7 in a menu of 3 items inserts at 3.
        if (position < m->items.size())
            at = position;
    }
    else
    {
        // Unlike a position past the end, an unknown command id makes the call fail.
        int32_t index = IndexOf(*m, position, MF_BYCOMMAND);
        if (index < 0)
            return false;
        at = static_cast<size_t>(index);
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, idOrSubmenu, text));
    return true;
}

int32_t GetMenuItemCount(MenuHandle menu)
{
    MenuRecord* m = FindMenu(menu);
    return m != nullptr ? static_cast<int32_t>(m->items.size()) : -1;
}

uint32_t GetMenuItemID(MenuHandle menu, int32_t position)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return MENU_NO_ITEM;
    const MenuItemRecord& item = m->items[static_cast<size_t>(position)];
    return (item.flags & MF_POPUP) != 0 ? MENU_NO_ITEM : item.id;
}

uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr)
        return MENU_NO_ITEM;
    int32_t index = IndexOf(*m, item, flags);
    if (index < 0)
        return MENU_NO_ITEM;
    const MenuItemRecord& r = m->items[static_cast<size_t>(index)];
    uint32_t state = r.flags;
    // A submenu with 3 items answers 0x0310: 3 in bits 8 to 15 plus MF_POPUP. A submenu destroyed
    // on its own counts -1, which max turns into 0.
    if ((r.flags & MF_POPUP) != 0)
        state |= (static_cast<uint32_t>(std::max(GetMenuItemCount(r.submenu), 0)) & 0xFF) << 8;
    return state;
}

MenuHandle GetSubMenu(MenuHandle menu, int32_t position)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return {};
    return m->items[static_cast<size_t>(position)].submenu;
}

int32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t enable)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr)
        return -1;
    // enable carries both the way to find the item and its new state, as in MF_BYPOSITION |
    // MF_GRAYED.
    int32_t index = IndexOf(*m, item, enable);
    if (index < 0)
        return -1;
    MenuItemRecord& r = m->items[static_cast<size_t>(index)];
    const int32_t previous = static_cast<int32_t>(r.flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are cleared first, so MF_ENABLED, which is 0, enables the item; a check mark
    // stays.
    r.flags = (r.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

std::string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags)
{
    MenuRecord* m = FindMenu(menu);
    if (m == nullptr)
        return {};
    int32_t index = IndexOf(*m, item, flags);
    return index >= 0 ? m->items[static_cast<size_t>(index)].text : std::string();
}

MenuHandle GetSystemMenu(WindowHandle window, bool revert)
{
    WindowRecord* w = Find(window);
    if (w == nullptr || (w->style & WS_SYSMENU) == 0)
        return {};
    // Testing the handle with IsMenu also covers a system menu that was destroyed through its
    // handle: a fresh one is made.
    if (!IsMenu(w->systemMenu))
    {
        w->systemMenu = NewMenu(true);
        FillSystemMenu(*FindMenu(w->systemMenu));
    }
    else if (revert)
    {
        FillSystemMenu(*FindMenu(w->systemMenu));
    }
    return revert ? MenuHandle{} : w->systemMenu;
}

bool DrawMenuBar(WindowHandle window)
{
    if (Find(window) == nullptr)
        return false;
    GetWindowBackend().WindowChanged(window);
    return true;
}

} // namespace platform
