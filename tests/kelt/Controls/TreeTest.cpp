/*
 * Clicks, drags and scrolls a small tree on a control bench and checks which rows are hit, which
 * events are sent, what is drawn and which records can be read. SetUp builds the tree and turns
 * what the recorder hears into a list of event and item name, leaving out the mouse events, which
 * are only counted. OnText and OnIcon work out points from the present row rectangles, so they
 * have to be asked again once rows have moved. Drags enter through the window, and the recorder's
 * answer decides whether the tree accepts them.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/TreeControl_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "platform/user/PF_DebugOutput.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{

using kelttest::Recorder;

// What a listener heard: the event and the item's name ("" for none).
struct Heard
{
    uint32_t id;
    std::string item;
    // EXPECT_EQ needs this to compare whole lists, which checks the order of the events along with
    // their contents.
    bool operator==(const Heard&) const = default;
};

// A tree of 200 x 100 at (10, 10) in font 1 over an opaque background: the
// view starts at (13, 13) inside the margins. Items "A" (with "A1", "A2")
// and "B" lie below the root.
class TreeTest : public kelttest::ControlBench
{
protected:
    static constexpr uint32_t BACKGROUND = 0xFF102030;

    void SetUp() override
    {
        ControlBench::SetUp();
        tree = Add(new TreeControl_Kelt, {10, 10, 210, 110});
        tree->SetBackgroundColour(BACKGROUND);
        tree->SetFontId(1);
        a = tree->AddItem(nullptr, "A");
        a1 = tree->AddItem(a, "A1");
        tree->AddItem(a, "A2");
        b = tree->AddItem(nullptr, "B");
        tree->AddListener(&recorder);
        recorder.inspect = [this](uint32_t id, void* payload)
        {
            // Mouse events are dropped before the cast, so the payload is read as TreeNotify_Kelt
            // for the other events only. They would also add an entry for each press and release.
            if (id == TreeControl_Kelt::MOUSE_EVENT)
                return;
            const auto* note = static_cast<const TreeNotify_Kelt*>(payload);
            heard.push_back(Heard{id, note->item != nullptr ? note->item->name : ""});
        };
    }
    // A point on the item's text.
    GP_Point OnText(const TreeItem_Kelt* item)
    {
        const GP_Rect r = tree->GetRowRect(item);
        // The icon box is 10 pixels wide and the gap follows it; 2 more pixels land on the text
        // itself.
        return GP_Point{r.left + 10 + tree->GetIconGap() + 2, r.top + 2};
    }
    GP_Point OnIcon(const TreeItem_Kelt* item)
    {
        const GP_Rect r = tree->GetRowRect(item);
        return GP_Point{r.left + 2, r.top + 2};
    }
    void Click(const GP_Point& p, uint32_t modifiers = 0)
    {
        Press(p.x, p.y, 1, modifiers);
        Release(p.x, p.y, 1, modifiers);
    }

    TreeControl_Kelt* tree = nullptr;
    TreeItem_Kelt* a = nullptr;
    TreeItem_Kelt* a1 = nullptr;
    TreeItem_Kelt* b = nullptr;
    Recorder recorder;
    std::vector<Heard> heard;
};

TEST_F(TreeTest, IsMadeByItsTypeName)
{
    // The types have to be registered before a name can be looked up. A dynamic_cast of null gives
    // null, so the check below also fails when nothing was made.
    Kelt_RegisterControlTypes();
    std::unique_ptr<Control_Kelt> made(Control_Kelt::CreateByTypeName("Tree View"));
    EXPECT_NE(dynamic_cast<TreeControl_Kelt*>(made.get()), nullptr);
}

TEST_F(TreeTest, WithoutTheRootRowAClickAboveTheFirstChildHitsNothing)
{
    tree->SetShowRoot(false);
    const GP_Rect first = tree->GetRowRect(a);
    ASSERT_EQ(first.top, tree->GetView().top) << "the first child is the top row";
    // One pixel above the first row is y = 12: still inside the control, which starts at 10, but
    // in the margin above the view, which starts at 13.
    const GP_Point above{OnText(a).x, first.top - 1};
    Click(above);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(a->selected);
    EXPECT_EQ(tree->GetCurrentItem(), nullptr);
    // With the root shown, the root takes the top row and A moves down.
    tree->SetShowRoot(true);
    EXPECT_EQ(tree->HitTest(OnText(tree->GetRoot()).x, first.top + 1).item, tree->GetRoot());
    EXPECT_EQ(tree->GetRowRect(a).top, first.top + tree->GetRowHeight());
}

TEST_F(TreeTest, SingleSelectionMovesAndAReselectionSendsNothing)
{
    Click(OnText(a));
    EXPECT_EQ(heard, (std::vector<Heard>{{TreeControl_Kelt::SELECTED, "A"}}));
    heard.clear();
    Click(OnText(a));
    EXPECT_TRUE(heard.empty()) << "clicking the selected item again changes nothing";
    EXPECT_TRUE(a->selected);
    // Two clicks with a press and a release each make 4; heard.clear() empties the list but not
    // the recorder's own counts.
    EXPECT_EQ(recorder.Count(TreeControl_Kelt::MOUSE_EVENT), 4u) << "each button event is still announced";
    Click(OnText(b), UIA_Modifier::SHIFT);
    EXPECT_EQ(heard,
              (std::vector<Heard>{{TreeControl_Kelt::DESELECTED, "A"}, {TreeControl_Kelt::SELECTED, "B"}}))
        << "Shift counts only with multiple selection";
    heard.clear();
    Click(OnText(tree->GetRoot()));
    // The root is not reported as selected: the click only takes the selection away from B.
    EXPECT_EQ(heard, (std::vector<Heard>{{TreeControl_Kelt::DESELECTED, "B"}}));
    EXPECT_EQ(tree->GetCurrentItem(), nullptr) << "a click on the root clears the current item";
}

TEST_F(TreeTest, ShiftClickTogglesInMultipleSelection)
{
    tree->SetMultipleSelection(true);
    Click(OnText(a));
    Click(OnText(b), UIA_Modifier::SHIFT);
    EXPECT_TRUE(a->selected);
    EXPECT_TRUE(b->selected);
    heard.clear();
    Click(OnText(a), UIA_Modifier::SHIFT);
    EXPECT_EQ(heard, (std::vector<Heard>{{TreeControl_Kelt::DESELECTED, "A"}}));
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    // Current and selected are separate: A becomes the current item through the very click that
    // deselects it.
    EXPECT_EQ(tree->GetCurrentItem(), a);
    heard.clear();
    Click(OnText(b));
    EXPECT_TRUE(heard.empty()) << "a plain click on a selected item keeps the selection";
}

TEST_F(TreeTest, IconPressAndDoubleClickExpandAndCollapse)
{
    // The root, A and B are visible at the start, so opening A takes the count from 3 to 5.
    const int32_t rows = static_cast<int32_t>(tree->GetVisibleItems().size());
    Press(OnIcon(a).x, OnIcon(a).y);
    EXPECT_TRUE(a->expanded);
    EXPECT_EQ(static_cast<int32_t>(tree->GetVisibleItems().size()), rows + 2);
    EXPECT_EQ(tree->HitTest(OnText(a1).x, OnText(a1).y).item, a1) << "the new rows can be clicked";
    EXPECT_FALSE(a->selected) << "the icon area does not select";
    // The 3 makes this a double click. It collapses A and selects nothing, as the list of events
    // below shows.
    Mouse(OnText(a).x, OnText(a).y, 3);
    EXPECT_FALSE(a->expanded);
    EXPECT_EQ(heard,
              (std::vector<Heard>{{TreeControl_Kelt::EXPANDED, "A"}, {TreeControl_Kelt::COLLAPSED, "A"}}));
    // A narrower icon area: the same point now lies on the text.
    tree->SetIconHitReduction(10);
    // OnIcon lies 2 pixels from the row's left edge, so the two probes are at 10 and at 1: after
    // the reduction the first is off the icon area and the second still on it.
    EXPECT_FALSE(tree->HitTest(OnIcon(a).x + 8, OnIcon(a).y).onIcon);
    EXPECT_TRUE(tree->HitTest(OnIcon(a).x - 1, OnIcon(a).y).onIcon);
}

TEST_F(TreeTest, DragNearTheTopScrollsTowardsItOnEveryTickOfTheControl)
{
    for (int32_t i = 0; i < 40; ++i)
        tree->AddItem(b, "item " + std::to_string(i));
    tree->SetExpanded(b, true);
    tree->SetDropTargetEnabled(true);
    recorder.answer = true;
    // Scroll positions run from 0 at the top into the negative, so -10000 asks for more than there
    // is and is held at the bottom. The tree has to sit well below the top, or the steps of +15
    // would soon be cut off at 0.
    tree->ScrollTo(0, -10000, false);
    const int32_t bottom = tree->GetScrollY();
    ASSERT_LT(bottom, -100);
    const GP_Rect view = tree->GetView();

    UIA_DragInfo drag;
    drag.x = view.left + 20;
    drag.y = view.top + 5;
    EXPECT_TRUE(window.HandleEvent(UIA_Event::DRAG_OVER, &drag));
    // Five pixels from the top edge give a step of +15, towards 0; five from the bottom give -15.
    // The drag event only sets the step, and the ticks do the moving.
    EXPECT_EQ(tree->GetAutoscrollStep(), 15);
    EXPECT_EQ(drag.target, tree) << "an accepted drag names the tree as its target";
    EXPECT_NE(tree->GetDropTargetItem(), nullptr);
    // The tree's tick entry runs on every second tick of the form.
    Tick(2);
    EXPECT_EQ(tree->GetScrollY(), bottom + 15);
    Tick(4);
    // Four form ticks are two runs of the tree's entry, so the offset is 15 + 2 * 15 = 45.
    EXPECT_EQ(tree->GetScrollY(), bottom + 45);

    drag.y = (view.top + view.bottom) / 2;
    window.HandleEvent(UIA_Event::DRAG_OVER, &drag);
    EXPECT_EQ(tree->GetAutoscrollStep(), 0) << "outside the edge zones";
    Tick(4);
    EXPECT_EQ(tree->GetScrollY(), bottom + 45);

    drag.y = view.bottom - 5;
    window.HandleEvent(UIA_Event::DRAG_OVER, &drag);
    EXPECT_EQ(tree->GetAutoscrollStep(), -15);
    // The end of the drag goes to the tree directly and has to clear both the step and the marked
    // item. The tree stands 45 pixels above its bottom, so a step of -15 left running would show
    // in the last check.
    UIA_DragNote end;
    tree->HandleEvent(UIA_Event::DRAG_FINISHED, &end);
    EXPECT_EQ(tree->GetAutoscrollStep(), 0);
    EXPECT_EQ(tree->GetDropTargetItem(), nullptr);
    EXPECT_EQ(recorder.Count(TreeControl_Kelt::DRAG_ENDED), 1u);
    Tick(4);
    EXPECT_EQ(tree->GetScrollY(), bottom + 45);
}

TEST_F(TreeTest, RefusedDragMarksNoItem)
{
    tree->SetDropTargetEnabled(true);
    // The listener is asked once and says no, after which neither the tree nor the drag may name a
    // target.
    recorder.answer = false;
    UIA_DragInfo drag;
    drag.x = OnText(b).x;
    drag.y = OnText(b).y;
    window.HandleEvent(UIA_Event::DRAG_OVER, &drag);
    EXPECT_EQ(recorder.Count(TreeControl_Kelt::DRAG_OVER), 1u);
    EXPECT_EQ(tree->GetDropTargetItem(), nullptr);
    EXPECT_EQ(drag.target, nullptr);
}

TEST_F(TreeTest, ArmedDragStartsOnTheNextMove)
{
    tree->SetDragSourceEnabled(true);
    // The press only arms the drag; the move sends DRAG_START and disarms it, so further moves do
    // not find it armed.
    Press(OnText(a).x, OnText(a).y);
    EXPECT_TRUE(tree->IsDragArmed());
    Move(OnText(a).x + 3, OnText(a).y);
    EXPECT_EQ(recorder.Count(TreeControl_Kelt::DRAG_START), 1u);
    EXPECT_FALSE(tree->IsDragArmed());
}

TEST_F(TreeTest, ThumbIsNeverShorterThanFourPixels)
{
    for (int32_t i = 0; i < 2000; ++i)
        tree->AddItem(b, "x");
    tree->SetExpanded(b, true);
    ASSERT_TRUE(tree->IsVerticalShown());
    // With more than 2000 rows and a bar less than 100 pixels high, a thumb in true proportion
    // would shrink to nothing, hence the floor of 4.
    EXPECT_EQ(tree->GetRegionRect(TreeScrollArea_Kelt::V_THUMB).Height(), 4);
    // The thumb's zone is 16 pixels: a press just below the short thumb drags it.
    const GP_Rect thumb = tree->GetRegionRect(TreeScrollArea_Kelt::V_THUMB);
    Press(thumb.left + 1, thumb.bottom + 5);
    Move(thumb.left + 1, thumb.bottom + 25);
    EXPECT_LT(tree->GetScrollY(), -1000);
    Release(thumb.left + 1, thumb.bottom + 25);
    EXPECT_FALSE(tree->IsPressed());
}

TEST_F(TreeTest, SelectedRowIsCoveredBySelectionColour)
{
    // An opaque colour lets the test demand that no background pixel is left in B's box; a
    // translucent one would mix with what lies below.
    tree->SetSelectionColour(0xFFFFFFFF);
    tree->SetSelected(b, true);
    Tick();
    // The text is centred on the 10-pixel icon box: it reaches above the
    // row's top and ends two rows short of its bottom.
    const int32_t h = tree->GetRowHeight() - 1;
    auto textBox = [&](const TreeItem_Kelt* item)
    {
        const GP_Rect r = tree->GetRowRect(item);
        return GP_Rect{r.left + 10 + tree->GetIconGap(), r.top, r.right, r.top + h - 2};
    };
    EXPECT_EQ(kelttest::CountIn(Surface(), textBox(b), BACKGROUND), 0);
    // A is the counter-check: unselected, its box has to show both background and text.
    EXPECT_GT(kelttest::CountIn(Surface(), textBox(a), BACKGROUND), 0);
    EXPECT_GT(kelttest::CountOther(Surface(), textBox(a), BACKGROUND), 0) << "the text is drawn";
    // Without a font the rows draw nothing: the background stays.
    tree->SetFontId(0);
    Tick();
    const GP_Rect view = tree->GetView();
    // B is still selected here, so this also shows that the selection is not painted without a
    // font.
    EXPECT_EQ(kelttest::CountOther(Surface(), view, BACKGROUND), 0);
}

TEST_F(TreeTest, RecordReadsEveryVersionAndANewerOneWithAReport)
{
    std::vector<std::string> reports;
    // The sink collects the reports, and the earlier one is put back after the loop. The checks in
    // the loop are EXPECT, which does not leave the function, so the restore is reached even when
    // one fails.
    platform::DebugOutputSink previous =
        platform::SetDebugOutputSink([&](const std::string& text) { reports.push_back(text); });
    auto record = [](uint32_t version)
    {
        return kelttest::ControlRecord(
            [&](GP_DataStream& s)
            {
                s.WriteInt32(version);
                // A version 1 record is the version word alone, so its row in the table shows the
                // tree's defaults: row spacing 1 and font 0.
                if (version >= 2)
                {
                    s.WriteByte(1);
                    s.WriteInt32(7);
                    s.WriteInt32(5);
                    s.WriteInt32(9);
                    s.WriteInt32(0);
                    s.WriteInt32(0xFF112233);
                    s.WriteInt32(0xFF445566);
                    s.WriteInt32(0x80FFFFFF);
                    s.WriteInt32(0x80800000);
                }
                // The byte that came with version 4 sits ahead of the two words that came with
                // version 3: the order here is the place in the record, not the version.
                if (version >= 4)
                    s.WriteByte(1);
                if (version >= 3)
                {
                    s.WriteInt32(1);
                    s.WriteInt32(3);
                }
            });
    };
    // Version 5 is written here with the layout of version 4. The tree reads its values and
    // returns true; the newer number only adds a report.
    const struct
    {
        uint32_t version;
        int32_t rowSpacing;
        uint32_t fontId;
        uint8_t flag;
    } cases[] = {{1, 1, 0, 0}, {2, 7, 0, 0}, {3, 7, 3, 0}, {4, 7, 3, 1}, {5, 7, 3, 1}};
    for (const auto& c : cases)
    {
        reports.clear();
        TreeControl_Kelt read;
        EXPECT_TRUE(kelttest::ReadInto(read, record(c.version))) << c.version;
        EXPECT_EQ(read.GetRowSpacing(), c.rowSpacing) << c.version;
        EXPECT_EQ(read.GetFontId(), c.fontId) << c.version;
        EXPECT_EQ(read.GetStoredFlag(), c.flag) << c.version;
        EXPECT_EQ(read.GetMultipleSelection(), c.version >= 2) << c.version;
        const bool reported = reports.size() == 1 &&
                              reports[0].find("Invalid Tree control resource version!") != std::string::npos;
        EXPECT_EQ(reported, c.version == 5) << c.version;
    }
    platform::SetDebugOutputSink(previous);

    TreeControl_Kelt written;
    ASSERT_TRUE(kelttest::ReadInto(written, record(4)));
    TreeControl_Kelt copy;
    EXPECT_TRUE(kelttest::RoundTrip(written, copy));
    EXPECT_EQ(copy.GetIndent(), 9);
    EXPECT_EQ(copy.GetBackgroundColour(), 0xFF112233u);
    EXPECT_EQ(copy.GetBarColour(), 0xFF445566u);
    EXPECT_EQ(copy.GetFontId(), 3u);
    // A record that ends early is not usable.
    std::vector<uint8_t> cut = record(4);
    // Three bytes less leave the last value incomplete, and the read has to fail rather than fill
    // in the rest.
    cut.resize(cut.size() - 3);
    TreeControl_Kelt shortRead;
    EXPECT_FALSE(kelttest::ReadInto(shortRead, cut));
}

TEST_F(TreeTest, RemovingAnItemForgetsItAsCurrent)
{
    // A has to be open for A1 to have a row that can be clicked.
    tree->SetExpanded(a, true);
    Click(OnText(a1));
    ASSERT_EQ(tree->GetCurrentItem(), a1);
    // Removing A takes A1 along, so the current item has to be cleared although it was not the one
    // named. The root cannot be removed; it and B are the 2 rows left.
    EXPECT_TRUE(tree->RemoveItem(a));
    EXPECT_EQ(tree->GetCurrentItem(), nullptr);
    EXPECT_FALSE(tree->RemoveItem(tree->GetRoot()));
    EXPECT_EQ(tree->GetVisibleItems().size(), 2u);
}

} // namespace
