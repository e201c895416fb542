/*
 * Reads and changes a menu through its platform handle, item by position. GetItemKind sorts items
 * into three kinds, FindItem uses that to walk the menu and its submenus, and EnableItem falls
 * back on FindItem when the direct call finds nothing.
 */
#include "uia/src/UIA_Menu.h"

#include "platform/window/PF_Menu.h"

int32_t UIA_Menu::GetItemCount() const
{
    return platform::GetMenuItemCount(handle);
}

uint32_t UIA_Menu::GetItemId(int32_t position) const
{
    return platform::GetMenuItemID(handle, position);
}

int32_t UIA_Menu::GetItemKind(int32_t position) const
{
    const uint32_t state =
        platform::GetMenuState(handle, static_cast<uint32_t>(position), platform::MF_BYPOSITION);
    // Tested first, because the no-item value would otherwise be read as flag bits.
    if (state == platform::MENU_NO_ITEM)
        return KIND_COMMAND;
    // A submenu's state holds its item count in the high byte, where eight items set the
    // separator's bit 0x800, so this test comes before the separator's.
    if ((state & platform::MF_POPUP) != 0)
        return KIND_SUBMENU;
    if ((state & platform::MF_SEPARATOR) != 0)
        return KIND_SEPARATOR;
    return KIND_COMMAND;
}

UIA_Menu UIA_Menu::GetSubMenu(int32_t position) const
{
    return UIA_Menu(platform::GetSubMenu(handle, position));
}

bool UIA_Menu::FindItem(uint32_t commandId, UIA_Menu& found, int32_t& position) const
{
    const int32_t count = GetItemCount();
    for (int32_t i = 0; i < count; ++i)
    {
        switch (GetItemKind(i))
        {
        case KIND_COMMAND:
            if (GetItemId(i) == commandId)
            {
                found = *this;
                position = i;
                return true;
            }
            break;
        case KIND_SUBMENU:
            // On success the innermost call has set found to the submenu that holds the item; on
            // false found and position stay as they were.
            if (GetSubMenu(i).FindItem(commandId, found, position))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

void UIA_Menu::EnableItemAt(int32_t position, bool enable)
{
    platform::EnableMenuItem(handle, static_cast<uint32_t>(position),
                             platform::MF_BYPOSITION | (enable ? platform::MF_ENABLED : platform::MF_GRAYED));
}

void UIA_Menu::EnableItem(uint32_t commandId, bool enable)
{
    if (platform::EnableMenuItem(handle, commandId,
                                 platform::MF_BYCOMMAND |
                                     (enable ? platform::MF_ENABLED : platform::MF_GRAYED)) != -1)
        return;
    UIA_Menu found;
    int32_t position = 0;
    if (FindItem(commandId, found, position))
        found.EnableItemAt(position, enable);
}
