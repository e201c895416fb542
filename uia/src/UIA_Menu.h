#pragma once

// A thin wrapper of a window-system menu handle (platform/window/PF_Menu.h),
// made on the stack around a handle that a window or the system gives. The
// wrapper never destroys the menu. The window procedure announces a menu
// about to open through it, item by item (events 1201 and 1202), and the
// window wrapper enables and greys commands with it. GUI thread.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

class UIA_Menu
{
public:
    static constexpr int32_t KIND_COMMAND = 0;
    static constexpr int32_t KIND_SUBMENU = 1;
    static constexpr int32_t KIND_SEPARATOR = 2;

    explicit UIA_Menu(platform::MenuHandle handle = {}) : handle(handle) {}
    virtual ~UIA_Menu() = default;
    UIA_Menu(const UIA_Menu&) = default;
    UIA_Menu& operator=(const UIA_Menu&) = default;

    platform::MenuHandle GetHandle() const { return handle; }

    int32_t GetItemCount() const;
    uint32_t GetItemId(int32_t position) const;
    // KIND_SUBMENU, else KIND_SEPARATOR, else KIND_COMMAND.
    int32_t GetItemKind(int32_t position) const;
    UIA_Menu GetSubMenu(int32_t position) const;
    // Depth first: a command with the id in this menu or (before the next
    // position) in a submenu. found and position receive where it is.
    bool FindItem(uint32_t commandId, UIA_Menu& found, int32_t& position) const;
    void EnableItemAt(int32_t position, bool enable);
    // By command; when this menu holds no such item, the item is looked for
    // in the submenus and set where it is found.
    void EnableItem(uint32_t commandId, bool enable);

private:
    platform::MenuHandle handle;
};
