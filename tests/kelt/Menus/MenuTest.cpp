/*
 * Drives popup menus and the buttons that open them with simulated presses, moves, releases, wheel
 * turns and ticks, and checks the resulting state and notifications. The fixture removes the font
 * from the default menu style, so item positions can be worked out by hand and clicks can be aimed
 * at them. One recorder listens to the button and another to its menu, which lets a test tell who
 * reported what and in which order. The open menu is tracked globally, so tests also check that
 * nothing stays open. The last test covers the stored record and its versions.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "kelt/src/Menus/PopupMenu_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::Recorder;

// Items are 14 pixels high (no font: 10 + spacing 4); a button at (20, 20)
// opens its menu at (20, 40), whose items start at (24, 44) and are 2
// pixels wide (no text width without a font).
constexpr int32_t ITEM = 14;
// The middle of an item's row, so small shifts still hit it: item 1 is at 44 + 14 + 7 = 65.
// Separators count as rows here.
int32_t ItemY(int32_t index)
{
    return 44 + ITEM * index + ITEM / 2;
}

class MenuTest : public kelttest::ControlBench
{
protected:
    // The default style is global: it is saved first, changed on a copy and put back in TearDown.
    // It has to be set before a test creates its menus.
    void SetUp() override
    {
        ControlBench::SetUp();
        saved = PopupMenu_Kelt::GetDefaultStyle();
        PopupMenu_Kelt::Style plain = saved;
        plain.fontId = 0;
        PopupMenu_Kelt::SetDefaultStyle(plain);
        ButtonMenu_Kelt::SetMenuPlacement(1);
    }
    void TearDown() override
    {
        // Closes open menus first, while the bench's form and window still exist.
        PopupMenu_Kelt::CloseAll();
        PopupMenu_Kelt::SetDefaultStyle(saved);
        ControlBench::TearDown();
    }
    ButtonMenu_Kelt* MakeButton(const char* items)
    {
        auto* button = new ButtonMenu_Kelt;
        button->SetItems(items);
        button->GetMenu().SetItemSpacing(4);
        Add(button, {20, 20, 100, 40}, 5);
        button->AddListener(&heard);
        button->GetMenu().AddListener(&menuHeard);
        // The payload is cast only for CHANGED, as the button also reports MENU_EVENT through this
        // hook.
        heard.inspect = [&](uint32_t id, void* payload) {
            if (id == ControlListener_Kelt::CHANGED)
                states.push_back(static_cast<ButtonMenuNotify_Kelt*>(payload)->state);
        };
        return button;
    }

    PopupMenu_Kelt::Style saved{};
    Recorder heard;
    Recorder menuHeard;
    std::vector<int32_t> states;
};

TEST_F(MenuTest, SetItemsSplitsAtCommasCountingOnlyItems)
{
    // Only real items are numbered, so "Low" after a separator has value 1. A leading or doubled
    // comma yields an empty item, but a trailing one yields nothing. The -2 is this test's own
    // mark for a separator.
    const struct
    {
        const char* list;
        std::vector<std::pair<std::string, int32_t>> items; // separator: value -2
    } cases[] = {
        {"Off,-,Low,High", {{"Off", 0}, {"", -2}, {"Low", 1}, {"High", 2}}},
        {",a", {{"", 0}, {"a", 1}}},
        {"a,b,", {{"a", 0}, {"b", 1}}},
        {"a,,b", {{"a", 0}, {"", 1}, {"b", 2}}},
        {"", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases)
    {
        ButtonMenu_Kelt button;
        // Filling the list first shows that the second call replaces it, and that an empty or null
        // list clears it.
        button.SetItems("x,y,z");
        button.SetItems(c.list);
        std::vector<std::pair<std::string, int32_t>> got;
        for (const PopupMenu_Kelt::Item& item : button.GetMenu().GetItems())
            got.emplace_back(item.text, item.separator ? -2 : item.value);
        EXPECT_EQ(got, c.items) << (c.list != nullptr ? c.list : "null");
    }
}

TEST_F(MenuTest, PressOnAnItemChoosesItAndTheRootTellsCloseThenChoice)
{
    ButtonMenu_Kelt* button = MakeButton("Off,-,Low,High");
    Press(30, 30);
    ASSERT_TRUE(button->GetMenu().IsOpen());
    EXPECT_EQ(button->GetMenu().GetMenuRect().left, 20);
    EXPECT_EQ(button->GetMenu().GetMenuRect().top, 40);
    EXPECT_EQ(heard.ids, (std::vector<uint32_t>{ControlListener_Kelt::MENU_EVENT})) << "about to open";
    Release(30, 30);
    Tick(8);
    Press(24, ItemY(1));
    EXPECT_TRUE(button->GetMenu().IsOpen()) << "a separator chooses nothing";
    EXPECT_TRUE(states.empty());
    // The state is the position in the item list with the separator counted, so "High" gives 3
    // although its value is 2.
    Press(24, ItemY(3));
    EXPECT_FALSE(button->GetMenu().IsOpen());
    // The menu reports that it closed before it reports the choice; a listener must not expect the
    // menu to be open when CHANGED arrives.
    EXPECT_EQ(menuHeard.ids, (std::vector<uint32_t>{ControlListener_Kelt::MENU_EVENT, ControlListener_Kelt::CHANGED}));
    EXPECT_EQ(states, (std::vector<int32_t>{3}));
    EXPECT_EQ(button->GetState(), 3);
    EXPECT_EQ(button->GetPanel().GetText(), "High");
    EXPECT_EQ(form->GetCapturedControl(), nullptr);
    EXPECT_EQ(window.GetRootForm().IsShown(), false) << "the overlay is gone";
}

TEST_F(MenuTest, AReleaseSoonAfterOpeningDoesNothingAndEscClosesSilently)
{
    ButtonMenu_Kelt* button = MakeButton("a,b,c");
    Press(30, 30);
    // The pointer is already over item 1, yet the release is ignored because it comes right after
    // the opening press. Once the blocking ticks have passed, the same release chooses the item.
    Release(24, ItemY(1));
    EXPECT_TRUE(button->GetMenu().IsOpen()) << "the opening click's release";
    Tick(PopupMenu_Kelt::RELEASE_BLOCK_TICKS);
    Move(24, ItemY(1));
    EXPECT_EQ(button->GetMenu().GetHighlightedIndex(), 1);
    Release(24, ItemY(1));
    EXPECT_FALSE(button->GetMenu().IsOpen());
    EXPECT_EQ(button->GetState(), 1);

    heard.ids.clear();
    menuHeard.ids.clear();
    Press(30, 30);
    ASSERT_TRUE(button->GetMenu().IsOpen());
    // Cleared again because opening the menu made the button send MENU_EVENT. The menu's recorder
    // is not cleared, so it must have stayed silent during the opening as well.
    heard.ids.clear();
    Key(UIA_KEY_ESCAPE);
    EXPECT_FALSE(button->GetMenu().IsOpen());
    EXPECT_TRUE(heard.ids.empty());
    EXPECT_TRUE(menuHeard.ids.empty());
    EXPECT_EQ(PopupMenu_Kelt::GetOpenRoot(), nullptr);

    // A press outside the open menu closes it and says so.
    Press(30, 30);
    Release(30, 30);
    Tick(8);
    // This point lies outside both the button and the menu. The menu then sends the closing event
    // without CHANGED, which is how a listener can tell a dismissal from a choice.
    Press(300, 250);
    EXPECT_FALSE(button->GetMenu().IsOpen());
    EXPECT_EQ(menuHeard.ids, (std::vector<uint32_t>{ControlListener_Kelt::MENU_EVENT}));
    EXPECT_EQ(button->GetState(), 1) << "nothing chosen";
}

TEST_F(MenuTest, ATallMenuScrollsInsideItsFormAndAMenuNearTheEdgeMovesIn)
{
    auto* menu = new PopupMenu_Kelt;
    menu->SetItemSpacing(4);
    Add(menu, {0, 0, 0, 0}, 9);
    for (int32_t i = 0; i < 10; ++i)
        menu->AddItem("x", nullptr, i);
    menu->Open(0, 0, nullptr, false, true);
    // Ten items take 140 pixels and fit the form, so this is the width without scrolling, the base
    // for the comparison below.
    const int32_t plainWidth = menu->GetMenuRect().Width();
    EXPECT_FALSE(menu->IsScrolling());
    PopupMenu_Kelt::CloseAll();
    for (int32_t i = 10; i < 40; ++i)
        menu->AddItem("x", nullptr, i);
    // Forty items need 40 * 14 = 560 pixels, more than the form's 300. The menu therefore ignores
    // the requested y of 50, takes the full height from 0 and grows 16 pixels wider.
    menu->Open(0, 50, nullptr, false, true);
    EXPECT_TRUE(menu->IsScrolling());
    EXPECT_EQ(menu->GetMenuRect(), (GP_Rect{0, 0, plainWidth + 16, 300}));
    // The wheel scrolls a notch of items, within the content.
    Wheel(5, 100, -120);
    EXPECT_EQ(menu->GetScrollY(), -ITEM);
    // A hundred notches would scroll by 1400 pixels; the offset stops where the last item meets
    // the bottom of the item area. Offsets are zero or negative.
    Wheel(5, 100, -120 * 100);
    EXPECT_EQ(menu->GetScrollY(), -(40 * ITEM - menu->GetItemArea().Height()));
    Wheel(5, 100, 120 * 100);
    EXPECT_EQ(menu->GetScrollY(), 0);
    PopupMenu_Kelt::CloseAll();

    // Opened 10 pixels from the right edge, the menu is wider than the space left and is shifted
    // until its right side touches 400.
    menu->Open(400 - 10, 10, nullptr, false, true);
    EXPECT_EQ(menu->GetMenuRect().right, 400);
    PopupMenu_Kelt::CloseAll();
}

TEST_F(MenuTest, NestedMenuOpensOnHoverClosesOnAnotherItemAndItsChoiceIsTheCaption)
{
    ButtonMenu_Kelt* button = MakeButton("Sub,Plain");
    auto* sub = new PopupMenu_Kelt;
    sub->AddItem("deep", "Deep choice", 7);
    sub->AddItem("other", nullptr, 8);
    ASSERT_TRUE(button->GetMenu().SetSubmenu(0, sub));
    // The button's menu has two items, so index 5 is refused.
    EXPECT_FALSE(button->GetMenu().SetSubmenu(5, nullptr));
    sub->SetItemSpacing(4);
    Press(30, 30);
    Tick(8);
    Move(24, ItemY(0));
    ASSERT_TRUE(sub->IsOpen());
    EXPECT_EQ(sub->GetMenuRect().left, button->GetMenu().GetMenuRect().right + 1);
    Move(24, ItemY(1));
    EXPECT_FALSE(sub->IsOpen()) << "another item of the same menu";
    Move(24, ItemY(0));
    ASSERT_TRUE(sub->IsOpen());
    // Read from the open submenu, because its place depends on the parent's width.
    const int32_t subX = sub->GetItemArea().left;
    const int32_t subY = sub->GetItemArea().top + ITEM / 2;
    Move(subX, subY);
    EXPECT_TRUE(sub->IsOpen()) << "moving into the submenu keeps it";
    Press(subX, subY);
    EXPECT_FALSE(button->GetMenu().IsOpen());
    // The root names the submenu that holds the choice, and the submenu holds the index. The
    // button shows the item's second string, "Deep choice", instead of its list text "deep".
    EXPECT_EQ(button->GetMenu().GetSelectedItem(), sub);
    EXPECT_EQ(sub->GetChosenIndex(), 0);
    EXPECT_EQ(button->GetPanel().GetText(), "Deep choice");
}

TEST_F(MenuTest, AMenuDeletedWhileOpenLeavesNoOverlayBehind)
{
    // The test owns this menu and never adds it to the form, so it can be destroyed while open.
    // The destructor has to hide the overlay and clear the open root.
    auto menu = std::make_unique<PopupMenu_Kelt>();
    menu->SetId(77);
    menu->AddItem("a", nullptr, 0);
    menu->Open(10, 10, form, true, false);
    ASSERT_TRUE(window.GetRootForm().IsShown());
    EXPECT_EQ(PopupMenu_Kelt::GetOpenRoot(), menu.get());
    menu.reset();
    EXPECT_FALSE(window.GetRootForm().IsShown());
    EXPECT_EQ(PopupMenu_Kelt::GetOpenRoot(), nullptr);
    // Ticks and a press where the menu used to be would reach the deleted object if the window
    // still pointed to it.
    Tick(2);
    Press(12, 12);
}

TEST_F(MenuTest, ButtonMenuRecordCarriesTheSwitchAndTheMenu)
{
    ButtonMenu_Kelt written;
    written.SetItems("One,-,Two");
    written.SetShowSelection(false);
    written.SetMode(1);
    ButtonMenu_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(written, read));
    EXPECT_FALSE(read.GetShowSelection());
    EXPECT_EQ(read.GetMode(), 1);
    ASSERT_EQ(read.GetMenu().GetItems().size(), 3u);
    EXPECT_TRUE(read.GetMenu().GetItems()[1].separator);
    EXPECT_EQ(read.GetMenu().GetItems()[2].text, "Two");
    EXPECT_EQ(read.GetMenu().GetItems()[2].value, 1);

    // Writes a record by hand, field by field, so that versions the current writer doesn't produce
    // can be read. The order must match the reader: switch part, button version, the selection
    // byte from version 2 on, then the menu's common part and version.
    const auto withVersions = [&](uint32_t buttonVersion, uint32_t menuVersion) {
        return kelttest::Record([&](GP_DataStream& s) {
            SwitchControl_Kelt base;
            base.Write(s);
            s.WriteInt32(buttonVersion);
            if (buttonVersion >= 2)
                s.WriteByte(1);
            Control_Kelt common;
            common.Write(s);
            s.WriteInt32(menuVersion);
            s.WriteInt32(0);
            return true;
        });
    };
    // A version 1 record has no selection byte, and the button shows its selection after reading
    // it.
    ButtonMenu_Kelt v1;
    EXPECT_TRUE(kelttest::ReadInto(v1, withVersions(1, 1)));
    EXPECT_TRUE(v1.GetShowSelection());
    // The read ends the process, so it runs in a child process where the exit code and message can
    // be checked. Version 3 is refused for the button, version 2 for the menu.
    EXPECT_EXIT(kelttest::ReadInto(v1, withVersions(3, 1)), testing::ExitedWithCode(1),
                "Invalid ButtonMenu control resource version!");
    EXPECT_EXIT(kelttest::ReadInto(v1, withVersions(2, 2)), testing::ExitedWithCode(1),
                "Invalid PopupMenu control resource version!");
}

} // namespace
