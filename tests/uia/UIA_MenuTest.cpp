/*
 * Runs UIA_Menu against a small menu tree made through the platform layer. The fixture rebuilds
 * the tree for each test; three of the tests wrap the bar's handle in a UIA_Menu and compare what
 * it reports or changes with the platform's own handles and states. Lookups by command id are
 * expected to descend through nested submenus, while a position counts within the menu that holds
 * the item.
 */
#include "uia/src/UIA_Menu.h"

#include "platform/window/PF_Menu.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

namespace
{
// File (New 101, separator, Recent > (Clear 201, More > (Deep 301))), Quit 102.
class Menus : public testing::Test
{
protected:
    // Built from the innermost menu outwards, because appending a popup needs the id of a menu
    // that exists already.
    void SetUp() override
    {
        platform::ResetWindowSystem();
        more = platform::CreatePopupMenu();
        platform::AppendMenu(more, platform::MF_STRING, 301, "Deep");
        recent = platform::CreatePopupMenu();
        platform::AppendMenu(recent, platform::MF_STRING, 201, "Clear");
        platform::AppendMenu(recent, platform::MF_POPUP, more.id, "More");
        bar = platform::CreateMenu();
        platform::AppendMenu(bar, platform::MF_STRING, 101, "New");
        platform::AppendMenu(bar, platform::MF_SEPARATOR, 0, nullptr);
        platform::AppendMenu(bar, platform::MF_POPUP, recent.id, "Recent");
        platform::AppendMenu(bar, platform::MF_STRING, 102, "Quit");
    }
    // Destroying the bar takes recent and more with it, so they are not destroyed separately.
    void TearDown() override { platform::DestroyMenu(bar); }

    platform::MenuHandle bar, recent, more;
};
} // namespace

TEST_F(Menus, KindsAndIds)
{
    UIA_Menu menu(bar);
    EXPECT_EQ(menu.GetItemCount(), 4);
    EXPECT_EQ(menu.GetItemKind(0), UIA_Menu::KIND_COMMAND);
    EXPECT_EQ(menu.GetItemKind(1), UIA_Menu::KIND_SEPARATOR);
    EXPECT_EQ(menu.GetItemKind(2), UIA_Menu::KIND_SUBMENU);
    EXPECT_EQ(menu.GetItemId(3), 102u);
    EXPECT_EQ(menu.GetSubMenu(2).GetHandle(), recent);
}

TEST_F(Menus, FindsACommandInASubmenuOfASubmenu)
{
    UIA_Menu menu(bar);
    UIA_Menu found;
    int32_t position = -1;
    // 301 lies two levels down: found becomes the menu that directly holds it, and position its
    // index there, 0.
    ASSERT_TRUE(menu.FindItem(301, found, position));
    EXPECT_EQ(found.GetHandle(), more);
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(menu.FindItem(102, found, position)) << "found after a submenu was searched";
    EXPECT_EQ(found.GetHandle(), bar);
    EXPECT_EQ(position, 3);
    EXPECT_FALSE(menu.FindItem(999, found, position));
}

TEST_F(Menus, EnableItemReachesItemsInSubmenus)
{
    UIA_Menu menu(bar);
    menu.EnableItem(201, false);
    // Read from recent itself, so that a change made in another menu would not pass.
    EXPECT_EQ(platform::GetMenuState(recent, 0, platform::MF_BYPOSITION) & platform::MF_GRAYED,
              platform::MF_GRAYED);
    menu.EnableItem(201, true);
    EXPECT_EQ(platform::GetMenuState(recent, 0, platform::MF_BYPOSITION) & platform::MF_GRAYED, 0u);
    menu.EnableItem(101, false);
    EXPECT_EQ(platform::GetMenuState(bar, 101, platform::MF_BYCOMMAND) & platform::MF_GRAYED,
              platform::MF_GRAYED);
    menu.EnableItem(999, false); // nowhere: nothing happens
}

TEST_F(Menus, DestroyingAMenuDestroysItsSubmenus)
{
    platform::DestroyMenu(bar);
    EXPECT_FALSE(platform::IsMenu(recent));
    EXPECT_FALSE(platform::IsMenu(more));
    // The handle is dead by now; clearing it keeps TearDown from destroying the same menu again.
    bar = platform::MenuHandle{};
}
