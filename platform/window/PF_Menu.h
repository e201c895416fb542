#pragma once

// Menus of the window system: a menu is a list of items, each a command
// (with an id and a text), a separator or a submenu, with enabled, greyed
// and checked states. A menu bar is attached to a top-level window with
// SetMenu (platform/window/PF_Window.h); a window with WS_SYSMENU has a
// system menu of its own, made when first asked for. Destroying a window
// destroys its menu bar and its system menu; destroying a menu destroys its
// submenus.
//
// Nothing here shows a menu: a window learns that one of its menus opens
// through WM_INITMENUPOPUP (wParam: the menu's handle), which the display
// side or a test sends.
//
// Lookups by command search only the menu's own items, not its submenus.
// GUI thread only.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <string>

namespace platform
{

inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
// What GetMenuState and GetMenuItemID answer for no item.
inline constexpr uint32_t MENU_NO_ITEM = 0xFFFFFFFFu;

MenuHandle CreateMenu();
MenuHandle CreatePopupMenu();
// Destroys the menu and its submenus; false for a handle that names none.
bool DestroyMenu(MenuHandle menu);
bool IsMenu(MenuHandle menu);
// Adds an item: with MF_POPUP idOrSubmenu is the submenu's handle id, with
// MF_SEPARATOR it is not used, otherwise it is the command id.
bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t idOrSubmenu, const char* text);
// Inserts before the item at position (MF_BYPOSITION; 0xFFFFFFFF appends) or
// before the item with that command id.
bool InsertMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t idOrSubmenu, const char* text);
// -1 for a handle that names no menu.
int32_t GetMenuItemCount(MenuHandle menu);
// The command id at the position; MENU_NO_ITEM for a submenu or no item.
uint32_t GetMenuItemID(MenuHandle menu, int32_t position);
// The item's state bits (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR,
// MF_POPUP); for a submenu the item count of the submenu in bits 8 to 15.
// MENU_NO_ITEM when there is no such item.
uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags);
// None when the item is not a submenu.
MenuHandle GetSubMenu(MenuHandle menu, int32_t position);
// Sets MF_ENABLED, MF_GRAYED or MF_DISABLED; answers the previous state
// (MF_GRAYED and MF_DISABLED bits), or -1 when there is no such item.
int32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t enable);
// The item's text; empty when there is none.
std::string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags);
// The window's system menu (windows with WS_SYSMENU only), made with one
// "&Close" item (SC_CLOSE) on first ask. revert puts the menu back to that
// item and answers none.
MenuHandle GetSystemMenu(WindowHandle window, bool revert);
// The menu bar changed; true for a window.
bool DrawMenuBar(WindowHandle window);

} // namespace platform
