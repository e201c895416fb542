/*
 * Drives a list control through a window with simulated mouse, keyboard, drag and tick input, and
 * checks selection, sorting, column widths, cell editing, drops and record versions. The fixture
 * fills four rows whose second column holds their original place, so the order after a sort can be
 * read back as a string of digits. WatchedList notes the text passed to the drawing of a cell,
 * which is how shortening becomes visible. Events reach the recorder, and the fixture keeps their
 * id and row in heard, except for mouse events.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/ListControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{

using kelttest::Recorder;

// A list that keeps the texts its cells were drawn with.
class WatchedList : public ListControl_Kelt
{
public:
    void DrawCell(UIA_PixelSurface& surface, int32_t x, int32_t column, int32_t row, const GP_Rect& textRect,
                  bool highlighted, const std::string& text) override
    {
        // The key is row first, then column, the reverse of the parameter order. A later drawing
        // of the same cell replaces the text, so the map holds the latest one after a tick.
        drawn[{row, column}] = text;
        ListControl_Kelt::DrawCell(surface, x, column, row, textRect, highlighted, text);
    }
    std::map<std::pair<int32_t, int32_t>, std::string> drawn;
};

// A list of 300 x 200 at (10, 10), font 1 for header and rows, two columns
// "Name" (60 wide, at least 20) and "Id" (50), and four rows.
class ListTest : public kelttest::ControlBench
{
protected:
    void SetUp() override
    {
        ControlBench::SetUp();
        list = new WatchedList;
        list->GetHeaderItem().SetFontId(1);
        list->GetRowItem().SetFontId(1);
        Add(list, {10, 10, 310, 210});
        list->SetColumn(0, "Name", 60, 20);
        list->SetColumn(1, "Id", 50);
        // The id is the row count before adding plus one, so the ids run from 1 to 4 and Ids()
        // starts as "1234".
        for (const char* name : {"b", "A", "a", "C"})
            list->AddRow({name, std::to_string(list->GetRowCount() + 1)});
        list->AddListener(&recorder);
        recorder.inspect = [this](uint32_t id, void* payload)
        {
            // The cast alone does not touch the payload. Its row is read after mouse events are
            // ruled out, so for those the payload need not be a ListNotify_Kelt.
            const auto* note = static_cast<const ListNotify_Kelt*>(payload);
            if (id != ListControl_Kelt::MOUSE_EVENT)
                heard.push_back({id, note->row});
        };
    }
    // A point in the cell.
    GP_Point Cell(int32_t row, int32_t column)
    {
        const GP_Rect r = list->GetCellRect(row, column);
        return GP_Point{r.left + 4, r.top + 2};
    }
    GP_Point Title(int32_t column)
    {
        // The x comes from the first row's cell and the y from the top of the view, which is where
        // the titles are. Row 0 must therefore exist.
        const GP_Rect r = list->GetCellRect(0, column);
        return GP_Point{r.left + 4, list->GetViewRect().top + 2};
    }
    void Click(const GP_Point& p, uint32_t modifiers = 0)
    {
        Press(p.x, p.y, 1, modifiers);
        Release(p.x, p.y, 1, modifiers);
    }
    std::string Ids()
    {
        std::string ids;
        for (int32_t i = 0; i < list->GetRowCount(); ++i)
            ids += list->GetRow(i).texts[1];
        return ids;
    }
    std::string Selected()
    {
        std::string rows;
        for (int32_t i = 0; i < list->GetRowCount(); ++i)
            if (list->GetRow(i).selected)
                rows += std::to_string(i);
        return rows;
    }

    WatchedList* list = nullptr;
    Recorder recorder;
    std::vector<std::pair<uint32_t, int32_t>> heard;
};

TEST_F(ListTest, IsMadeByItsTypeName)
{
    Kelt_RegisterControlTypes();
    std::unique_ptr<Control_Kelt> made(Control_Kelt::CreateByTypeName("List"));
    EXPECT_NE(dynamic_cast<ListControl_Kelt*>(made.get()), nullptr);
}

TEST_F(ListTest, CellWiderThanItsColumnShowsItsStartAndATilde)
{
    const std::string text = "Grand piano with a long name";
    list->SetCellText(1, 0, text.c_str(), nullptr);
    Tick();
    const std::string shown = list->drawn.at({1, 0});
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), '~');
    EXPECT_EQ(text.compare(0, shown.size() - 1, shown, 0, shown.size() - 1), 0) << shown;
    const Font_Kelt* font = list->GetRowItem().GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_LE(font->GetTextWidth(shown.c_str(), static_cast<int32_t>(shown.size())), 60);
    // One more character would not have fitted.
    const std::string longer = text.substr(0, shown.size()) + "~";
    // If "Grand~" is shown, the text tried here is "Grand ~": one more character of the original
    // and the tilde again. Together with the check above this pins the cut to the longest start
    // that fits into 60 pixels.
    EXPECT_GT(font->GetTextWidth(longer.c_str(), static_cast<int32_t>(longer.size())), 60);
    EXPECT_EQ(list->drawn.at({1, 1}), "2") << "a cell that fits is drawn whole";
    list->SetColumnWidth(0, 250);
    Tick();
    EXPECT_EQ(list->drawn.at({1, 0}), text);
}

TEST_F(ListTest, SortingTwiceReversesAndKeepsEqualRowsInOrder)
{
    // Letters compare without regard to case. The first click gives C, b, A, a, that is ids 4, 1,
    // 2, 3; the second gives A, a, b, C, or 2, 3, 1, 4. Rows 2 and 3 are equal and keep their
    // order in both directions, so descending is not simply ascending reversed.
    Click(Title(0));
    EXPECT_EQ(Ids(), "4123") << "descending: C, b, then A and a as they were";
    Click(Title(0));
    EXPECT_EQ(Ids(), "2314") << "ascending: A and a still in their order";
    EXPECT_EQ(recorder.Count(ListControl_Kelt::SORTED), 2u);
    // Sort keys count when both rows have one.
    for (int32_t i = 0; i < 4; ++i)
        list->SetCellText(i, 0, list->GetRow(i).texts[0].c_str(), std::to_string(9 - i).c_str());
    // The rows stand as ids 2, 3, 1, 4 and have just received the keys 9, 8, 7, 6. Ascending by
    // key gives 4, 1, 3, 2, whereas the unchanged names would give 2, 3, 1, 4 again.
    list->SortByColumn(0);
    EXPECT_EQ(Ids(), "4132");
    list->SetSortByHeader(false);
    Click(Title(0));
    EXPECT_EQ(Ids(), "4132");
}

TEST_F(ListTest, ModifiersCountOnlyInMultipleSelection)
{
    // Row 0 is clicked plainly, then row 2 with the modifiers. In mode 2 Ctrl adds the row to the
    // selection, Shift takes the range from 0 to 2, and a plain click replaces what was there; in
    // mode 1 the second click always replaces.
    const struct
    {
        int32_t mode;
        uint32_t modifiers;
        const char* selected;
    } cases[] = {{1, UIA_Modifier::CTRL, "2"},
                 {1, UIA_Modifier::SHIFT, "2"},
                 {2, UIA_Modifier::CTRL, "02"},
                 {2, UIA_Modifier::SHIFT, "012"},
                 {2, 0, "2"}};
    for (const auto& c : cases)
    {
        list->SetSelectionMode(c.mode);
        // The selection is emptied so that a case does not inherit rows from the one before.
        list->ClearSelection(false);
        Click(Cell(0, 1));
        Click(Cell(2, 1), c.modifiers);
        EXPECT_EQ(Selected(), c.selected) << "mode " << c.mode << " modifiers " << c.modifiers;
    }
    // Ctrl toggles a selected row off again.
    Click(Cell(2, 1), UIA_Modifier::CTRL);
    EXPECT_EQ(Selected(), "");
}

TEST_F(ListTest, WithoutSelectionAPressOnARowIsStillReported)
{
    list->SetSelectionMode(0);
    Click(Cell(1, 0));
    Click(Cell(3, 1));
    EXPECT_EQ(Selected(), "");
    // Two entries for two clicks: the press is what gets reported, and the release adds nothing to
    // heard.
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>>{{ListControl_Kelt::ROW_PRESSED, 1},
                                                                {ListControl_Kelt::ROW_PRESSED, 3}}));
}

TEST_F(ListTest, PressOnASelectedRowReportsItAndPressOnEmptySpaceClears)
{
    list->SetSelectionMode(2);
    Click(Cell(1, 0));
    heard.clear();
    // Row 1 is already selected, so this press changes nothing in the selection and the list
    // reports the press alone.
    Click(Cell(1, 0));
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>>{{ListControl_Kelt::ROW_PRESSED, 1}}));
    heard.clear();
    const GP_Rect below = list->GetCellRect(3, 0);
    // Twenty pixels below the last row there is no row to hit. In mode 2 the press clears the
    // selection, reports it with row -1 and starts a lasso.
    Press(below.left + 2, below.bottom + 20);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>>{{ListControl_Kelt::DESELECTED, -1}}));
    EXPECT_TRUE(list->IsLassoActive());
    // The lasso dragged up over rows 2 and 3 selects them.
    Move(below.left + 2, list->GetCellRect(2, 0).top + 2);
    EXPECT_EQ(Selected(), "23");
    Release(below.left + 2, list->GetCellRect(2, 0).top + 2);
    EXPECT_FALSE(list->IsLassoActive());
}

TEST_F(ListTest, ColumnNeverGetsNarrowerThanItsMinimum)
{
    const GP_Rect name = list->GetCellRect(0, 0);
    const int32_t border = name.right;
    const int32_t y = list->GetViewRect().top + 2;
    EXPECT_EQ(list->ColumnBorderAt(border, y), 0);
    Press(border, y);
    EXPECT_EQ(list->GetResizingColumn(), 0);
    // The new width counts from the press: 60 - 100 would be negative and becomes the minimum of
    // 20. The next move gives 60 + 30 = 90, not 20 plus the 130 pixels travelled since, so the
    // border stays under the mouse after the limit was reached.
    Move(border - 100, y);
    EXPECT_EQ(list->GetColumnWidth(0), 20);
    Move(border + 30, y);
    EXPECT_EQ(list->GetColumnWidth(0), 90);
    EXPECT_EQ(recorder.Count(ListControl_Kelt::COLUMN_RESIZED), 2u);
    Release(border + 30, y);
    EXPECT_EQ(list->GetResizingColumn(), -1);
    EXPECT_EQ(list->GetCellRect(0, 1).left, list->GetCellRect(0, 0).left + 90 + 3)
        << "the next column follows";
    EXPECT_EQ(Ids(), "1234") << "a press on a border does not sort";
}

TEST_F(ListTest, EditableCellIsEditedInPlace)
{
    list->SetColumn(1, "Id", 50, 0, 1);
    Click(Cell(2, 1));
    Press(Cell(2, 1).x, Cell(2, 1).y);
    // This pointer is used again for the second edit below, so the list must hide its editor after
    // an edit and keep the object alive.
    TextEditControl_Kelt* editor = list->GetCellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(list->GetEditRow(), 2);
    EXPECT_EQ(list->GetEditColumn(), 1);
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_EQ(editor->GetText(), "3");
    // Typing replaces the selected text; Enter stores it in the cell.
    Type("77");
    Key(13);
    EXPECT_EQ(list->GetRow(2).texts[1], "77");
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(list->GetEditRow(), -1);
    EXPECT_EQ(recorder.Count(ListControl_Kelt::EDIT_DONE), 1u);

    // A press outside the edited cell ends an edit too.
    Press(Cell(2, 1).x, Cell(2, 1).y);
    ASSERT_TRUE(editor->IsVisible());
    // The cell is changed from outside while its editor is open. The editor has to take over the
    // new text, or ending the edit could put the old one back.
    list->SetCellText(2, 1, "30", nullptr);
    EXPECT_EQ(editor->GetText(), "30") << "the editor follows the cell";
    Press(Cell(0, 0).x, Cell(0, 0).y);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(list->GetEditRow(), -1);
    EXPECT_EQ(recorder.Count(ListControl_Kelt::EDIT_DONE), 2u);
}

TEST_F(ListTest, DragOverRowsAsksTheListenersAndMarksTheRow)
{
    list->SetAcceptDrops(true);
    recorder.answer = true;
    UIA_DragInfo drag;
    drag.x = Cell(1, 0).x;
    drag.y = Cell(1, 0).y;
    EXPECT_TRUE(window.HandleEvent(UIA_Event::DRAG_OVER, &drag));
    EXPECT_EQ(list->GetDropMarkerRow(), 1);
    EXPECT_EQ(drag.target, list);
    UIA_DragNote end;
    list->HandleEvent(UIA_Event::DRAG_FINISHED, &end);
    EXPECT_EQ(list->GetDropMarkerRow(), -1);
    recorder.answer = false;
    // The accepted drag left the list here as target. It is reset by hand so that a null
    // afterwards shows that a refused drag does not claim the target.
    drag.target = nullptr;
    window.HandleEvent(UIA_Event::DRAG_OVER, &drag);
    EXPECT_EQ(list->GetDropMarkerRow(), -1);
    EXPECT_EQ(drag.target, nullptr);

    // Near the top of the rows the list scrolls towards them on every tick.
    for (int32_t i = 0; i < 40; ++i)
        list->AddRow({"row", std::to_string(i)});
    // The offset asked for is far past the end, and the call returns the one really set. It must
    // be below -100 to leave room for the 45 pixels scrolled next.
    const int32_t bottom = list->SetScrollOffset(0, -100000);
    ASSERT_LT(bottom, -100);
    drag.y = list->GetViewRect().top + list->GetLineStep() + 5;
    // The recorder still refuses the drop, yet the list scrolls: three ticks of 15 pixels make 45.
    // After DRAG_FINISHED three more ticks must not move it.
    window.HandleEvent(UIA_Event::DRAG_OVER, &drag);
    EXPECT_EQ(list->GetAutoScrollStep(), 15);
    Tick(3);
    EXPECT_EQ(list->GetOffsetY(), bottom + 45);
    list->HandleEvent(UIA_Event::DRAG_FINISHED, &end);
    Tick(3);
    EXPECT_EQ(list->GetOffsetY(), bottom + 45);
}

TEST_F(ListTest, RecordVersions)
{
    ListControl_Kelt source;
    source.SetSelectionMode(2);
    source.SetGrid(true);
    source.SetSelectionBehind(true);
    source.SetIconPictures(4913, 0);
    ListControl_Kelt copy;
    ASSERT_TRUE(kelttest::RoundTrip(source, copy));
    EXPECT_EQ(copy.GetSelectionMode(), 2);

    // Writes a record as the given version lays it out, since fields were added, replaced and
    // dropped over time. Version 5, for example, has the header, the older row item, the words 0,
    // 5 and 6, four colours, one extra word, the third colour, a flag and a last colour.
    auto record = [](uint32_t version)
    {
        return kelttest::ControlRecord(
            [&](GP_DataStream& s)
            {
                s.WriteInt32(version);
                if (version >= 2)
                {
                    TextPanelItem_Kelt header;
                    header.Write(s);
                }
                if (version >= 6)
                {
                    TextPanelItem_Kelt row;
                    row.Write(s);
                }
                else if (version >= 2)
                {
                    TextItem_Kelt legacy;
                    legacy.SetFontId(4);
                    legacy.Write(s);
                }
                if (version >= 3)
                    s.WriteInt32(0);
                if (version >= 4)
                {
                    s.WriteInt32(5);
                    s.WriteInt32(6);
                }
                if (version >= 7)
                    s.WriteInt32(2);
                if (version >= 5)
                {
                    for (uint32_t colour : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u})
                        s.WriteInt32(colour);
                    // Versions 5 to 7 have one more word here. A reader that did not skip it would
                    // take 0xDEADBEEF for the third colour instead of 0xC0000005.
                    if (version <= 7)
                        s.WriteInt32(0xDEADBEEF);
                    s.WriteInt32(0xC0000005);
                    s.WriteBool(true);
                    s.WriteInt32(0xFF000006);
                }
                if (version >= 7)
                {
                    s.WriteInt32(0);
                    s.WriteInt32(0);
                }
                if (version >= 8)
                    s.WriteBool(false);
                if (version >= 9)
                    s.WriteBool(true);
            });
    };
    for (uint32_t version = 1; version <= 9; ++version)
    {
        ListControl_Kelt read;
        EXPECT_TRUE(kelttest::ReadInto(read, record(version))) << version;
        // Fields that a version lacks keep their defaults: selection mode 1 before version 3,
        // third colour 0xC0000000 before version 5. The font id is 4 for versions 2 to 5, whose
        // older row item sets it; from version 6 on an untouched row item with font 0 is written.
        EXPECT_EQ(read.GetSelectionMode(), version >= 3 ? 0 : 1) << version;
        EXPECT_EQ(read.GetThirdColour(), version >= 5 ? 0xC0000005u : 0xC0000000u) << version;
        EXPECT_EQ(read.GetRowItem().GetFontId(), version >= 2 && version <= 5 ? 4u : 0u) << version;
    }
    ListControl_Kelt zero;
    // The two ends are refused differently: version 0 makes the read return false, while version
    // 10 ends the process with a message.
    EXPECT_FALSE(kelttest::ReadInto(zero, record(0)));
    ListControl_Kelt newer;
    EXPECT_EXIT(kelttest::ReadInto(newer, record(10)), testing::ExitedWithCode(1),
                "Invalid List control resource version!");
}

} // namespace
