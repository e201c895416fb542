/*
 * Implements a scrolling list of text rows with columns, an optional header, up to two icons per
 * row, selection, lasso, sorting, dragging and editing inside a cell. Hit testing, drawing and the
 * placing of the editor all work from the same numbers: the view, the scroll offsets, the column
 * widths and the line step, so a change to one formula needs the same change in its counterparts.
 * Input arrives in OnEvent, is turned into a row and column by HitTest, changes the rows and is
 * reported through Notify. Icon pictures are loaded, and the cell editor made, only with a
 * container; DetachContainer gives both up.
 */
#include "kelt/src/Controls/ListControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr const char* SOURCE = "kelt/src/Controls/ListControl_Kelt.cpp";

// Compares upper-cased characters up to the end of the shorter text.
int32_t CompareTexts(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        // toupper is undefined for negative values other than EOF, so characters above 127 must
        // pass through unsigned char first.
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // A text that is the beginning of the other counts as equal: "ab" against "abc" gives 0, and
    // an empty text equals everything.
    return 0;
}

int32_t FrameWidth(const UIA_PixelSurface* picture)
{
    return picture != nullptr ? picture->GetFrameWidth() : 0;
}
} // namespace

ListControl_Kelt::ListControl_Kelt()
{
    // A negative width hides a column. The geometry and drawing loops skip such a column together
    // with its gap, so nothing shows until SetColumn or SetColumnWidth gives it a width.
    columnWidth.fill(-1);
    sortDirection.fill(1);
    // The top byte is the opacity. DrawContent leaves out the background fill when that byte is 0.
    lightColour = 0xFFD0D0E0;
}

ListControl_Kelt::~ListControl_Kelt()
{
    // Virtual calls in a destructor stop at this class, which the qualified name spells out.
    // Detaching here lets the pictures and the editor go while the list's own members still exist.
    if (container != nullptr)
        ListControl_Kelt::DetachContainer();
}

// --- geometry --------------------------------------------------------------

int32_t ListControl_Kelt::GetIconHeight() const
{
    // Stays 0 when no picture is loaded, and the font alone then decides the line step.
    int32_t h = 0;
    for (const UIA_PixelSurface* p : {iconPicture1, iconPicture2})
        if (p != nullptr)
            h = std::max(h, p->GetFrameHeight());
    return h;
}

int32_t ListControl_Kelt::GetIconsWidth() const
{
    // One iconSpacing is counted for each loaded picture. With spacing 4 and two frames of 16
    // pixels the result is 40: DrawRow puts the icons at 0 and 20, and the text of column 0 starts
    // at 40.
    int32_t w = 0;
    for (const UIA_PixelSurface* p : {iconPicture1, iconPicture2})
        if (p != nullptr)
            w += iconSpacing + p->GetFrameWidth();
    return w;
}

int32_t ListControl_Kelt::GetLineStep() const
{
    const Font_Kelt* font = rowItem.GetFont();
    const int32_t text = font != nullptr ? font->GetLineHeight() : 0;
    // The step runs from one row's top to the next and includes the spacing; the row itself is
    // rowSpacing less high. Text of 14, icons of 16 and spacing 2 give a step of 18 and a row of
    // 16.
    return std::max(text, GetIconHeight()) + rowSpacing;
}

int32_t ListControl_Kelt::GetColumnsWidth() const
{
    // The gap behind the last visible column counts as well: widths 50, -1 and 30 with a gap of 2
    // give 84.
    int32_t w = 0;
    for (int32_t c = 0; c < COLUMNS; ++c)
        if (columnWidth[static_cast<size_t>(c)] >= 0)
            w += columnWidth[static_cast<size_t>(c)] + columnGap;
    return w;
}

void ListControl_Kelt::GetContentSize(int32_t& width, int32_t& height) const
{
    width = GetColumnsWidth();
    // A visible header reserves one more line step: 10 rows at step 18 make 198.
    height = GetLineStep() * (GetRowCount() + (noHeader ? 0 : 1));
}

GP_Rect ListControl_Kelt::RowsArea() const
{
    // The header keeps its height position and follows only offsetX, so the rows get what is left
    // of the view below it.
    return GP_Rect{view.left, view.top + HeaderHeight(), view.right, view.bottom};
}

int32_t ListControl_Kelt::ColumnLeft(int32_t column) const
{
    // Scroll offsets are added to positions, so a negative offsetX moves the columns left. For a
    // hidden column the result is the place where the next visible one begins.
    int32_t x = view.left + offsetX;
    for (int32_t c = 0; c < column; ++c)
        if (columnWidth[static_cast<size_t>(c)] >= 0)
            x += columnWidth[static_cast<size_t>(c)] + columnGap;
    return x;
}

template <typename Test> int32_t ListControl_Kelt::FindColumn(Test&& test) const
{
    // Walks the visible columns from the left and hands each one's left edge and width to the
    // test. The first match wins, which matters for tests whose zones overlap between neighbours,
    // as in ColumnBorderAt.
    int32_t left = view.left + offsetX;
    for (int32_t c = 0; c < COLUMNS; ++c)
    {
        const int32_t w = columnWidth[static_cast<size_t>(c)];
        if (w < 0)
            continue;
        if (test(left, w))
            return c;
        left += w + columnGap;
    }
    return -1;
}

int32_t ListControl_Kelt::HeaderColumnAt(int32_t x, int32_t y) const
{
    // Columns may reach past the view when scrolled, so x is held to the view as well. The gap
    // behind a column belongs to that column.
    if (noHeader || y < view.top || y >= view.top + HeaderHeight() || x < view.left || x >= view.right)
        return -1;
    return FindColumn([&](int32_t left, int32_t w) { return x >= left && x < left + w + columnGap; });
}

int32_t ListControl_Kelt::ColumnBorderAt(int32_t x, int32_t y) const
{
    // For a column at x 0 with width 50 and gap 2 the zone is 49 to 53 inclusive, so it also
    // covers the first pixels of the next column. Callers must therefore test for a border before
    // they test for a column.
    if (noHeader || y < view.top || y >= view.top + HeaderHeight())
        return -1;
    // From one pixel left of the right edge to the gap and one pixel beyond.
    return FindColumn([&](int32_t left, int32_t w)
                      { return x >= left + w - 1 && x <= left + w + columnGap + 1; });
}

int32_t ListControl_Kelt::HitTest(const GP_Point& point, int32_t& column, bool& onIcons, bool& inHeader) const
{
    // The results are reset before the first return, so a caller may read them even when no row is
    // hit.
    column = -1;
    onIcons = false;
    inHeader = false;
    if (!view.Contains(point.x, point.y))
        return -1;
    if (!noHeader && point.y < view.top + HeaderHeight())
    {
        // A header hit returns -1 as the row but still gives the column; inHeader tells it apart
        // from empty space.
        inHeader = true;
        column = HeaderColumnAt(point.x, point.y);
        return -1;
    }
    // Set before the row is known: a point below the last row yields a column together with row
    // -1.
    column = FindColumn([&](int32_t left, int32_t w)
                        { return point.x >= left && point.x < left + w + columnGap; });
    const int32_t step = GetLineStep();
    const int32_t top = RowsTop();
    // Guards the division against a step of 0. Points above the first row must also leave here,
    // because the division rounds towards zero: -5 / 18 is 0 and would pass for row 0.
    if (step <= 0 || point.y < top)
        return -1;
    // The spacing below a row counts as part of it: at step 18, distances 18 to 35 are row 1.
    const int32_t row = (point.y - top) / step;
    if (row >= GetRowCount())
        return -1;
    const int32_t rowX = view.left + offsetX;
    // The strip is measured from the loaded pictures, not from the icons this row has, so a row
    // without icons can report a hit here too.
    onIcons = point.x >= rowX && point.x < rowX + GetIconsWidth();
    return row;
}

GP_Rect ListControl_Kelt::GetCellRect(int32_t row, int32_t column) const
{
    // Anything that has no cell, a hidden column included, yields an empty rectangle. StartEdit
    // relies on this as its check of row and column.
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= COLUMNS ||
        columnWidth[static_cast<size_t>(column)] < 0)
        return GP_Rect{};
    const int32_t step = GetLineStep();
    const int32_t left = ColumnLeft(column);
    const int32_t top = RowsTop() + row * step;
    // Leaves out the row spacing and the column gap. The rectangle is not cut to the view, so a
    // cell that is scrolled away lies outside it.
    return GP_Rect{left, top, left + columnWidth[static_cast<size_t>(column)], top + step - rowSpacing};
}

// --- filling ---------------------------------------------------------------

void ListControl_Kelt::SetColumn(int32_t column, const std::string& title, int32_t width,
                                 int32_t minimumWidth, int32_t editMode)
{
    if (column < 0 || column >= COLUMNS)
        return;
    const auto c = static_cast<size_t>(column);
    columnTitle[c] = title;
    columnMinimum[c] = minimumWidth;
    columnEditMode[c] = editMode;
    // A negative width hides the column and must not be raised to the minimum, which would show it
    // again. Otherwise the minimum wins: width 10 with minimum 20 gives 20.
    columnWidth[c] = width < 0 ? width : std::max(width, minimumWidth);
    Layout();
    Invalidate(0);
}

void ListControl_Kelt::SetColumnWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= COLUMNS)
        return;
    const auto c = static_cast<size_t>(column);
    // Follows the same rule as SetColumn, with the minimum that was stored there.
    columnWidth[c] = width < 0 ? width : std::max(width, columnMinimum[c]);
    Layout();
    Invalidate(0);
}

int32_t ListControl_Kelt::AddRow(const std::vector<std::string>& texts)
{
    // Rows are held by pointer, so sorting swaps pointers instead of texts, and a Row reference
    // stays valid when the vector grows.
    auto row = std::make_unique<Row>();
    // Texts beyond COLUMNS are dropped; when there are fewer, the remaining cells stay as a new
    // Row has them.
    for (size_t c = 0; c < texts.size() && c < static_cast<size_t>(COLUMNS); ++c)
        row->texts[c] = texts[c];
    rows.push_back(std::move(row));
    Layout();
    Invalidate(0);
    return GetRowCount() - 1;
}

bool ListControl_Kelt::RemoveRow(int32_t row)
{
    if (row < 0 || row >= GetRowCount())
        return false;
    // The edit ends while its row still exists. After the erase, editRow would name the row that
    // moved up, and the editor's text would go into it.
    if (row == editRow)
        EndEdit(false);
    rows.erase(rows.begin() + row);
    // Rows below move up: the row numbers kept here follow them.
    for (int32_t* kept : {&anchorRow, &dropMarkerRow, &dropRow, &editRow})
    {
        // With row 3 removed, a kept 3 becomes -1, 5 becomes 4 and 1 stays.
        if (*kept == row)
            *kept = -1;
        else if (*kept > row)
            --*kept;
    }
    Layout();
    Invalidate(0);
    return true;
}

void ListControl_Kelt::ClearRows()
{
    // Done before the rows go, since the editor writes into its row by number. EndEdit also resets
    // editRow, which is why the reset below leaves it out.
    EndEdit(false);
    rows.clear();
    anchorRow = dropMarkerRow = dropRow = -1;
    Layout();
    Invalidate(0);
}

void ListControl_Kelt::SetRowIcons(int32_t row, int32_t icon1, int32_t icon2)
{
    if (row < 0 || row >= GetRowCount())
        return;
    // A negative index means no icon. No new layout is needed, because the space for icons depends
    // on the loaded pictures only.
    rows[static_cast<size_t>(row)]->icon1 = icon1;
    rows[static_cast<size_t>(row)]->icon2 = icon2;
    Invalidate(0);
}

void ListControl_Kelt::SetRowMarked(int32_t row, bool marked)
{
    if (row < 0 || row >= GetRowCount())
        return;
    // The mark is separate from the selection: selecting and clearing leave it alone, and DrawRow
    // fills it with its own colour.
    rows[static_cast<size_t>(row)]->marked = marked;
    Invalidate(0);
}

void ListControl_Kelt::SetNoHeader(bool value)
{
    noHeader = value;
    Layout();
    Invalidate(0);
}

void ListControl_Kelt::SetColours(uint32_t selected, uint32_t marked, uint32_t gridColourValue)
{
    selectedColour = selected;
    markedColour = marked;
    gridColour = gridColourValue;
    Invalidate(0);
}

void ListControl_Kelt::SetIconPictures(uint32_t first, uint32_t second)
{
    // Without a container only the ids are stored; SetContainer calls this method again with them
    // to load the pictures.
    PictureMap_Kelt* map = container != nullptr ? GetPictureMap() : nullptr;
    if (map != nullptr)
    {
        // Release goes by id, so the old pictures must be given back before the ids are
        // overwritten below. A null pointer means that nothing was acquired under that id.
        if (iconPicture1 != nullptr)
            map->Release(iconPicture1Id);
        if (iconPicture2 != nullptr)
            map->Release(iconPicture2Id);
    }
    iconPicture1 = iconPicture2 = nullptr;
    iconPicture1Id = first;
    iconPicture2Id = second;
    if (map != nullptr)
    {
        // An id of 0 stands for no picture.
        if (first != 0)
            iconPicture1 = map->AcquirePicture(first, PictureFlag_Kelt(*this));
        if (second != 0)
            iconPicture2 = map->AcquirePicture(second, PictureFlag_Kelt(*this));
    }
    // The pictures' sizes enter the line step and the text's start in column 0, so the layout has
    // to follow.
    Layout();
    Invalidate(0);
}

bool ListControl_Kelt::SetCellText(int32_t row, int32_t column, const char* text, const char* sortKey)
{
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= COLUMNS)
        return false;
    Row& r = *rows[static_cast<size_t>(row)];
    r.texts[static_cast<size_t>(column)] = text != nullptr ? text : "";
    // A missing sort key clears the old one, and sorting then falls back to the shown text. Edits
    // made in the cell arrive here with null, so a key for the former text does not outlive it.
    r.sortKeys[static_cast<size_t>(column)] = sortKey != nullptr ? sortKey : "";
    // Keeps an open editor in step with the row. The comparison stops text that came from the
    // editor itself from being set into it again.
    if (editor != nullptr && row == editRow && column == editColumn &&
        editor->GetText() != r.texts[static_cast<size_t>(column)])
        editor->SetText(r.texts[static_cast<size_t>(column)].c_str());
    Invalidate(0);
    return true;
}

// --- selection and sorting ---------------------------------------------------

void ListControl_Kelt::Notify(uint32_t eventId, uint32_t sourceEvent, void* record, int32_t row,
                              int32_t column, bool first, bool second)
{
    // The payload lives on the stack, so a listener must not keep its address after the call.
    ListNotify_Kelt payload{sourceEvent, record, row, column, first, second};
    NotifyListeners(eventId, &payload, false);
}

void ListControl_Kelt::SetRowSelected(int32_t row, bool selected, bool notify, bool flag)
{
    if (row < 0 || row >= GetRowCount())
        return;
    // Outside mode 2 at most one row is selected, so the others are cleared first. This includes
    // the row itself: selecting a selected row again reports DESELECTED and then SELECTED.
    if (selected && selectionMode != 2)
        ClearSelection(notify);
    // In mode 0 a select request has by now cleared the selection, and no row is selected.
    if (selectionMode == 0)
        return;
    Row& r = *rows[static_cast<size_t>(row)];
    // No change means no event, so callers such as UpdateLasso can ask again for a state the row
    // already has.
    if (r.selected == selected)
        return;
    r.selected = selected;
    if (selected)
    {
        // The anchor is the row selected last. It starts a shift range and is the row reported by
        // DRAG_START.
        anchorRow = row;
        if (notify)
            Notify(SELECTED, 0, nullptr, row, -1, false, flag);
    }
    else
    {
        if (anchorRow == row)
            anchorRow = -1;
        if (notify)
            Notify(DESELECTED, 0, nullptr, row, -1, false, flag);
    }
    Invalidate(0);
}

void ListControl_Kelt::ClearSelection(bool notify)
{
    for (int32_t i = 0; i < GetRowCount(); ++i)
    {
        Row& r = *rows[static_cast<size_t>(i)];
        // Only rows that were selected are reported, one event for each, with both flags false.
        if (!r.selected)
            continue;
        r.selected = false;
        if (notify)
            Notify(DESELECTED, 0, nullptr, i, -1);
        Invalidate(0);
    }
    anchorRow = -1;
}

void ListControl_Kelt::SortByColumn(int32_t column)
{
    if (column < 0 || column >= COLUMNS)
        return;
    const auto c = static_cast<size_t>(column);
    // Either 1 for ascending or -1 for descending; it flips the sign of the comparison in the loop
    // below.
    const int32_t direction = sortDirection[c];
    auto compare = [&](const Row& a, const Row& b)
    {
        // Keys count only when both rows have one; otherwise both shown texts are compared, so a
        // key is never measured against a text.
        if (!a.sortKeys[c].empty() && !b.sortKeys[c].empty())
            return CompareTexts(a.sortKeys[c], b.sortKeys[c]);
        return CompareTexts(a.texts[c], b.texts[c]);
    };
    // Adjacent swaps only, so rows that compare equal keep their order.
    bool swapped = true;
    // A swap changes the order of one neighbouring pair only, and that pair cannot qualify for a
    // swap back, so the loop ends. The last pass is the one without a swap.
    while (swapped)
    {
        swapped = false;
        for (size_t i = 1; i < rows.size(); ++i)
        {
            if (compare(*rows[i - 1], *rows[i]) * direction > 0)
            {
                // The pointers change places, so selection, mark, icons and sort keys travel with
                // the texts.
                std::swap(rows[i - 1], rows[i]);
                swapped = true;
            }
        }
    }
    Invalidate(0);
}

// --- drawing ---------------------------------------------------------------

std::string ListControl_Kelt::FitText(const std::string& text, int32_t width) const
{
    // The cap also bounds the loop below, which measures the whole text again for each character
    // it removes.
    std::string shown = text.substr(0, MAX_CELL_TEXT);
    const Font_Kelt* font = rowItem.GetFont();
    if (font == nullptr)
        return shown;
    auto measure = [&](const std::string& s)
    { return font->GetTextWidth(s.c_str(), static_cast<int32_t>(s.size())); };
    // From the end backwards: the last remaining character becomes "~" and
    // the text ends after it.
    while (!shown.empty() && measure(shown) > width)
    {
        // A "~" from the last pass is removed before the next character is replaced: "Hello"
        // becomes "Hell~", then "Hel~".
        if (shown.back() == '~' && shown.size() > 1)
            shown.pop_back();
        shown.back() = '~';
        // One character is the least that remains, so a text that was not empty shows at least
        // "~", even where that is too wide.
        if (shown.size() == 1)
            break;
    }
    return shown;
}

void ListControl_Kelt::DrawCell(UIA_PixelSurface& surface, int32_t x, int32_t column, int32_t row,
                                const GP_Rect& textRect, bool highlighted, const std::string& text)
{
    (void)x;
    (void)row;
    GP_Rect box = textRect;
    // The icons stand in column 0 only, so only its text is moved to the right.
    if (column == 0)
        box.left += GetIconsWidth();
    const uint32_t kind = rowItem.GetKind();
    // The row's colour was already filled beneath the text, so the item's own kind is switched off
    // for this cell. All cells share rowItem, which is why the kind must be put back after
    // drawing.
    if (selectionBehind && highlighted)
        rowItem.SetKind(PanelItem_Kelt::KIND_NONE);
    rowItem.Draw(surface, box, 0, box, text.c_str(), false);
    rowItem.SetKind(kind);
}

void ListControl_Kelt::DrawRow(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t row,
                               const GP_Rect& clip)
{
    const Row& r = *rows[static_cast<size_t>(row)];
    const int32_t step = GetLineStep();
    const GP_Rect rowRect{x, y, x + GetColumnsWidth(), y + step - rowSpacing};
    // The selection is filled after the mark and so lies over it on a row that has both. The fills
    // run before the texts or after the icons, depending on selectionBehind.
    auto fills = [&]
    {
        if (r.marked)
            surface.FillRect(rowRect.left, rowRect.top, rowRect.Width(), rowRect.Height(), markedColour);
        if (r.selected)
            surface.FillRect(rowRect.left, rowRect.top, rowRect.Width(), rowRect.Height(), selectedColour);
    };
    if (selectionBehind)
        fills();
    int32_t left = x;
    for (int32_t c = 0; c < COLUMNS && left < clip.right; ++c)
    {
        const int32_t w = columnWidth[static_cast<size_t>(c)];
        if (w < 0)
            continue;
        // The icons take their width from column 0; when nothing is left, the text is not drawn at
        // all.
        const int32_t available = w - (c == 0 ? GetIconsWidth() : 0);
        // The cell being edited is left empty, because the editor control shows its text there.
        const bool editing = row == editRow && c == editColumn;
        if (left + w > clip.left && !editing && available > 0)
        {
            const GP_Rect cell{left, rowRect.top, left + w, rowRect.bottom};
            DrawCell(surface, left, c, row, cell, r.selected || r.marked,
                     FitText(r.texts[static_cast<size_t>(c)], available));
        }
        // The vertical line fills the column gap over the full step, spacing included, so the
        // lines of neighbouring rows join.
        if (grid)
            surface.FillRect(left + w, rowRect.top, columnGap, step, gridColour);
        left += w + columnGap;
    }
    if (grid)
        surface.FillRect(rowRect.left, rowRect.bottom, rowRect.Width(), rowSpacing, gridColour);
    if (r.icon1 >= 0 && iconPicture1 != nullptr)
        surface.DrawPicture(x, y, *iconPicture1, static_cast<uint32_t>(r.icon1), nullptr);
    if (r.icon2 >= 0 && iconPicture2 != nullptr)
    {
        // The second icon moves to the row's left edge only when the first picture is not loaded.
        // If merely this row lacks a first icon, the place stays free and the second icons line
        // up.
        const int32_t at = x + (iconPicture1 != nullptr ? iconSpacing + FrameWidth(iconPicture1) : 0);
        surface.DrawPicture(at, y, *iconPicture2, static_cast<uint32_t>(r.icon2), nullptr);
    }
    if (!selectionBehind)
        fills();
    // Drawn last so that neither text nor fills cover the marker.
    if (row == dropMarkerRow)
        surface.FillRect(rowRect.left, rowRect.top, rowRect.Width(), DROP_MARKER_HEIGHT, DROP_MARKER_COLOUR);
}

void ListControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    Layout();
    if ((lightColour >> 24) != 0)
        surface.FillRect(rect.left, rect.top, rect.Width(), rect.Height(), lightColour);
    ScrollView_Kelt::DrawContent(surface);
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    GP_Rect clip = view;
    // A clip that is already set may be smaller than the view and must not be widened here.
    if (surface.IsClipOn())
        clip = clip.Intersection(surface.GetClipRect());
    surface.SetClipRect(clip);
    const int32_t step = GetLineStep();
    if (!noHeader)
    {
        int32_t left = view.left + offsetX;
        for (int32_t c = 0; c < COLUMNS; ++c)
        {
            const int32_t w = columnWidth[static_cast<size_t>(c)];
            if (w < 0)
                continue;
            // A column of width 0 gets no title but still takes up its gap, as it does in the
            // rows.
            if (w > 0)
            {
                const GP_Rect cell{left, view.top, left + w, view.top + header.GetPreferredHeight()};
                const Font_Kelt* font = header.GetFont();
                std::string title = columnTitle[static_cast<size_t>(c)];
                // Titles are shortened from the end without the "~" that FitText gives to cells.
                if (font != nullptr)
                    while (!title.empty() &&
                           font->GetTextWidth(title.c_str(), static_cast<int32_t>(title.size())) > w)
                        title.pop_back();
                header.Draw(surface, cell, 0, cell, title.c_str(), false);
            }
            left += w + columnGap;
        }
    }
    const GP_Rect area = RowsArea().Intersection(clip);
    if (!area.IsEmpty() && step > 0)
    {
        // The narrower clip keeps a row that is partly scrolled away from painting over the
        // header.
        surface.SetClipRect(area);
        const int32_t top = RowsTop();
        for (int32_t i = 0; i < GetRowCount(); ++i)
        {
            const int32_t y = top + i * step;
            // Rows wholly above the area are skipped, and the first one below it ends the loop,
            // since y only grows.
            if (y + step <= area.top)
                continue;
            if (y >= area.bottom)
                break;
            DrawRow(surface, view.left + offsetX, y, i, area);
        }
    }
    // Back to the wider clip, because the lasso may reach up over the header.
    surface.SetClipRect(clip);
    if (lassoActive)
    {
        // The end corner can lie left of or above the start, so the corners are sorted. Both end
        // points belong to the lasso, hence the 1 added: from 10 to 10 is one pixel wide.
        const GP_Rect l{std::min(lasso.left, lasso.right), std::min(lasso.top, lasso.bottom),
                        std::max(lasso.left, lasso.right) + 1, std::max(lasso.top, lasso.bottom) + 1};
        // Takes the selection's colour without its opacity, so the outline stays solid when the
        // fill is translucent.
        const uint32_t colour = 0xFF000000 | (selectedColour & 0xFFFFFF);
        surface.DrawHLine(l.left, l.top, l.Width(), colour);
        surface.DrawHLine(l.left, l.bottom - 1, l.Width(), colour);
        surface.DrawVLine(l.left, l.top, l.Height(), colour);
        surface.DrawVLine(l.right - 1, l.top, l.Height(), colour);
    }
    saved.Restore();
}

// --- attachment ------------------------------------------------------------

void ListControl_Kelt::SetContainer(Form_Kelt* form)
{
    // The base class goes first, because SetIconPictures loads pictures only when container is
    // set.
    ScrollView_Kelt::SetContainer(form);
    if (form == nullptr)
        return;
    SetIconPictures(iconPicture1Id, iconPicture2Id);
    AttachTextPanelItem_Kelt(*this, header);
    AttachTextPanelItem_Kelt(*this, rowItem);
    if (editor == nullptr)
    {
        editor = new TextEditControl_Kelt;
        editor->SetTypeName(TextEditControl_Kelt::GetTypeNameStatic());
        // The editor's id is the list's id with the top bit set: list 5 gives 0x80000005.
        // DetachContainer looks the editor up by this id.
        editorId = static_cast<int32_t>(static_cast<uint32_t>(id) | 0x80000000u);
        editor->SetId(editorId);
        editor->SetLayer(layer + 1);
        editor->GetItem().SetFontId(rowItem.GetFontId());
        form->AddControl(editor);
        // The list becomes a listener only after the editor is set up and hidden, so it gets no
        // events from that work.
        editor->SetVisible(false);
        editor->AddListener(this);
    }
    // The timer's events drive the automatic scrolling during a drag.
    Control_Kelt::StartTimer(TICK_TIMER, 0);
    Layout();
}

void ListControl_Kelt::DetachContainer()
{
    if (container != nullptr)
    {
        // The form deletes its controls itself when it goes: the editor is
        // removed and deleted here only while the form still lists it.
        // Only the pointer is compared: the editor may be gone already.
        if (editor != nullptr && container->FindControl(editorId) == editor)
        {
            container->RemoveControl(editorId);
            delete editor;
        }
        // With the pointer cleared, the next SetContainer makes a new editor.
        editor = nullptr;
        editRow = editColumn = -1;
        Control_Kelt::StopTimer(TICK_TIMER);
        // The map is fetched before the base class detaches, as the pictures have to be released
        // while the form can still be reached.
        if (PictureMap_Kelt* map = GetPictureMap())
        {
            if (iconPicture1 != nullptr)
                map->Release(iconPicture1Id);
            if (iconPicture2 != nullptr)
                map->Release(iconPicture2Id);
        }
        // Only the pointers are cleared. The ids stay, so the pictures load again when the list
        // gets another form.
        iconPicture1 = iconPicture2 = nullptr;
        ReleaseTextPanelItem_Kelt(*this, header);
        ReleaseTextPanelItem_Kelt(*this, rowItem);
    }
    // OnDrag enters this list as the target of a drag, so the drag code is told to forget it on
    // leaving.
    UIA_DragDrop::Forget(this);
    ScrollView_Kelt::DetachContainer();
}

// --- editing ---------------------------------------------------------------

bool ListControl_Kelt::StartEdit(int32_t row, int32_t column)
{
    if (editor == nullptr)
        return false;
    // Nothing typed is lost by this, since OnControlEvent writes each reported change into the row
    // at once; only the EDIT_DONE event is left out.
    if (editRow >= 0)
        EndEdit(false);
    GP_Rect cell = GetCellRect(row, column);
    if (cell.IsEmpty())
        return false;
    // The editor has to cover the place where DrawCell puts the text, so it gets the same shift
    // past the icons and then the item's margins.
    if (column == 0)
        cell.left += GetIconsWidth();
    cell = GP_Rect{cell.left + rowItem.GetMarginLeft(), cell.top + rowItem.GetMarginTop(),
                   cell.right - rowItem.GetMarginRight(), cell.bottom - rowItem.GetMarginBottom()};
    // Set before the editor is shown and started: OnControlEvent ignores the editor while editRow
    // is negative, and EndEdit would return without hiding it if BeginEdit fails.
    editRow = row;
    editColumn = column;
    editor->SetRect(cell);
    editor->SetText(rows[static_cast<size_t>(row)]->texts[static_cast<size_t>(column)].c_str());
    editor->SetVisible(true);
    editor->SetEnabled(true);
    editor->SetFocusable(true);
    if (!editor->BeginEdit(GP_Point{cell.left, cell.top}))
    {
        EndEdit(false);
        return false;
    }
    Invalidate(0);
    return true;
}

void ListControl_Kelt::EndEdit(bool notify)
{
    // The cell is let go first: hiding the editor can make it report the
    // end of its own edit, which must not end this one a second time.
    const int32_t row = editRow;
    const int32_t column = editColumn;
    editRow = editColumn = -1;
    // Without an open edit nothing happens, so callers need not check first.
    if (editor == nullptr || row < 0)
        return;
    editor->SetVisible(false);
    editor->SetFocusable(false);
    // Uses the copies, as the members are already -1 here.
    if (notify)
        Notify(EDIT_DONE, 0, nullptr, row, column);
    editor->SetEnabled(false);
    Invalidate(0);
}

bool ListControl_Kelt::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    (void)controlId;
    (void)payload;
    // Events that arrive when no cell is open are ignored, including those the editor sends while
    // EndEdit hides it.
    if (editor == nullptr || editRow < 0)
        return false;
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        const std::string text = editor->GetText();
        // The row follows the editor change by change, so ending the edit needs no further copying
        // and there is no former text to return to.
        SetCellText(editRow, editColumn, text.c_str(), nullptr);
        return true;
    }
    if (eventId == ControlListener_Kelt::EDIT_ENDED)
    {
        EndEdit(true);
        return true;
    }
    return false;
}

// --- events ----------------------------------------------------------------

void ListControl_Kelt::SetCursorState(int32_t state)
{
    // Mouse moves call this constantly; the cursor is touched only when the state changes.
    if (state == cursorState)
        return;
    cursorState = state;
    switch (state)
    {
    case CURSOR_HEADER:
        SetCursor(GetControlCursor_Kelt(1));
        break;
    case CURSOR_BORDER:
        SetCursor(GetControlCursor_Kelt(5));
        break;
    case CURSOR_LASSO:
        SetCursor(GetControlCursor_Kelt(7));
        break;
    default:
        ResetCursor();
        break;
    }
}

void ListControl_Kelt::EndPointerWork()
{
    dragArmed = false;
    // Capture is taken for a lasso and for resizing only, so an armed drag needs no release.
    if (lassoActive || resizingColumn >= 0)
    {
        lassoActive = false;
        resizingColumn = -1;
        // The capture may already be gone by now, so it is checked before it is released.
        if (HasMouseCapture())
            ReleaseMouse();
        Invalidate(0);
    }
}

void ListControl_Kelt::UpdateLasso(int32_t x, int32_t y, bool keepOthers)
{
    // Only the end corner moves; left and top keep the point of the press, and the limits below
    // sort the two.
    lasso.right = x;
    lasso.bottom = y;
    const int32_t step = GetLineStep();
    const int32_t top = RowsTop();
    const int32_t lowY = std::min(lasso.top, lasso.bottom);
    const int32_t highY = std::max(lasso.top, lasso.bottom);
    const int32_t lowX = std::min(lasso.left, lasso.right);
    const int32_t highX = std::max(lasso.left, lasso.right);
    const int32_t rowsLeft = view.left + offsetX;
    const int32_t rowsRight = rowsLeft + GetColumnsWidth();
    for (int32_t i = 0; i < GetRowCount(); ++i)
    {
        const int32_t y0 = top + i * step;
        // The lasso's ends are inclusive, a row's lower edge is not. A row at 100 with step 18
        // covers 100 to 117: a lasso from 117 down meets it, one from 118 does not.
        const bool meets = lowY < y0 + step && highY >= y0 && lowX < rowsRight && highX >= rowsLeft;
        // Rows the lasso no longer meets are deselected again, unless keepOthers asks to add to
        // the selection.
        if (meets)
            SetRowSelected(i, true, true, false);
        else if (!keepOthers && rows[static_cast<size_t>(i)]->selected)
            SetRowSelected(i, false, true, false);
    }
}

void ListControl_Kelt::ScrollToPoint(int32_t x, int32_t y)
{
    const GP_Rect area = RowsArea();
    int32_t dx = 0;
    int32_t dy = 0;
    // The content moves by as much as the point lies outside. With the bottom at 200 and y at 210,
    // dy is 199 - 210 = -11 and the rows move up.
    if (x < area.left)
        dx = area.left - x;
    else if (x >= area.right)
        dx = area.right - 1 - x;
    if (y < area.top)
        dy = area.top - y;
    else if (y >= area.bottom)
        dy = area.bottom - 1 - y;
    if (dx == 0 && dy == 0)
        return;
    // The offsets actually reached are compared, not the ones asked for, so the lasso stays right
    // if the scroll is limited.
    const int32_t oldX = offsetX;
    const int32_t oldY = offsetY;
    SetScrollOffset(offsetX + dx, offsetY + dy);
    // The lasso's points belong to the content: they move with it.
    lasso = lasso.Offset(offsetX - oldX, offsetY - oldY);
    Invalidate(0);
}

bool ListControl_Kelt::OnMouseButton(const UIA_MouseButtonEvent& mouse, void* record)
{
    int32_t column = -1;
    bool onIcons = false;
    bool inHeader = false;
    const int32_t row = HitTest(GP_Point{mouse.x, mouse.y}, column, onIcons, inHeader);
    // Listeners hear of every button here, before the list acts on it, but not while a lasso or a
    // resize is running.
    if (!lassoActive && resizingColumn < 0)
        Notify(MOUSE_EVENT, UIA_Event::MOUSE_BUTTON, record, row, column, inHeader, onIcons);
    if (mouse.button != 1)
        return false;
    // Shift and ctrl count in mode 2 only; in the other modes such a press is a plain one.
    const bool shift = selectionMode == 2 && (mouse.modifiers & UIA_Modifier::SHIFT) != 0;
    const bool ctrl = selectionMode == 2 && (mouse.modifiers & UIA_Modifier::CTRL) != 0;
    if (mouse.action == 2)
    {
        if (lassoActive || resizingColumn >= 0)
        {
            EndPointerWork();
        }
        else if (row >= 0 && (rows[static_cast<size_t>(row)]->selected || selectionMode == 0) && !shift &&
                 !ctrl)
        {
            // A press on a selected row leaves the other selected rows alone so that they can be
            // dragged together. Only the release reduces the selection to this row.
            for (int32_t i = 0; i < GetRowCount(); ++i)
                if (i != row && rows[static_cast<size_t>(i)]->selected)
                    SetRowSelected(i, false, true, false);
        }
        Invalidate(0);
        return true;
    }
    if (mouse.action != 1 && mouse.action != 3)
        return false;
    if (inHeader)
    {
        // Tested before sorting, because the border zone reaches into the neighbouring titles.
        const int32_t border = ColumnBorderAt(mouse.x, mouse.y);
        if (border >= 0)
        {
            resizingColumn = border;
            // Moves compute the new width from this start value and pressX, so a width held at its
            // minimum does not shift the border against the pointer.
            resizeStartWidth = columnWidth[static_cast<size_t>(border)];
            pressX = mouse.x;
            pressY = mouse.y;
            CaptureMouse();
        }
        else if (sortByHeader && column >= 0)
        {
            // The direction turns before sorting. It starts at 1, so the first click on a column
            // sorts it descending and the second ascending.
            sortDirection[static_cast<size_t>(column)] = -sortDirection[static_cast<size_t>(column)];
            SortByColumn(column);
            Notify(SORTED, UIA_Event::MOUSE_BUTTON, record, -1, column);
        }
        Invalidate(0);
        return true;
    }
    if (row < 0)
    {
        if (selectionMode == 2 && !shift)
        {
            // The rows are cleared silently, and one DESELECTED with row -1 stands for them all.
            ClearSelection(false);
            Notify(DESELECTED, UIA_Event::MOUSE_BUTTON, record, -1, -1);
        }
        if (view.Contains(mouse.x, mouse.y))
        {
            lassoActive = true;
            // Start and end coincide; UpdateLasso then moves the end.
            lasso = GP_Rect{mouse.x, mouse.y, mouse.x, mouse.y};
            CaptureMouse();
        }
        Invalidate(0);
        return true;
    }
    Row& hit = *rows[static_cast<size_t>(row)];
    if (shift)
    {
        // Without an anchor the range is the pressed row alone.
        const int32_t anchor = anchorRow >= 0 ? anchorRow : row;
        for (int32_t i = std::min(anchor, row); i <= std::max(anchor, row); ++i)
            SetRowSelected(i, true, true, onIcons);
        // SetRowSelected moved the anchor to each row it selected. Putting it back lets the next
        // shift press start from the same row: after anchor 2 and a press on 5, it is 2 again.
        anchorRow = anchor;
    }
    else if (ctrl)
    {
        SetRowSelected(row, !hit.selected, true, onIcons);
    }
    else if (hit.selected || selectionMode == 0)
    {
        // Where rows can be dragged, a plain press on a selected row may begin a drag, so only
        // action 3 reports ROW_PRESSED and can open the editor.
        if (!onIcons && (!dragRows || mouse.action == 3))
        {
            Notify(ROW_PRESSED, UIA_Event::MOUSE_BUTTON, record, row, column);
            // Unless the mode is 0, the first press only selects the row and a later one opens the
            // cell. If the editor does not start, the press goes on as usual.
            if (column >= 0 && columnEditMode[static_cast<size_t>(column)] == 1 && StartEdit(row, column))
                return true;
        }
        if (dragRows)
            dragArmed = true;
    }
    else
    {
        // SetRowSelected does not clear the others in mode 2, so that is done here.
        ClearSelection(true);
        SetRowSelected(row, true, true, onIcons);
        if (dragRows)
            dragArmed = true;
    }
    if (dragArmed)
    {
        pressX = mouse.x;
        pressY = mouse.y;
    }
    // Action 3 never leaves a drag armed, whichever branch armed it.
    if (mouse.action == 3)
        dragArmed = false;
    Invalidate(0);
    return true;
}

bool ListControl_Kelt::OnMouseMove(const UIA_MouseMoveEvent& move, void* record)
{
    if (lassoActive)
    {
        // The selection is updated first; scrolling then shifts the lasso, and the next move sets
        // its end corner to the pointer again.
        UpdateLasso(move.x, move.y, (move.modifiers & UIA_Modifier::SHIFT) != 0);
        ScrollToPoint(move.x, move.y);
        SetCursorState(CURSOR_LASSO);
        Invalidate(0);
        return true;
    }
    if (resizingColumn >= 0)
    {
        const auto c = static_cast<size_t>(resizingColumn);
        // From a start of 80, a move 40 to the left gives 40, and a minimum of 50 holds it at 50.
        columnWidth[c] = std::max(resizeStartWidth + (move.x - pressX), columnMinimum[c]);
        // The column's number travels in the row argument of this event; the column argument is
        // -1.
        Notify(COLUMN_RESIZED, 0, nullptr, resizingColumn, -1);
        Layout();
        SetCursorState(CURSOR_BORDER);
        Invalidate(0);
        return true;
    }
    if (dragArmed)
    {
        // Disarmed before listeners are told, so one press starts one drag at most.
        dragArmed = false;
        Notify(DRAG_START, UIA_Event::MOUSE_MOVE, record, anchorRow, -1);
        return true;
    }
    if (ColumnBorderAt(move.x, move.y) >= 0)
        SetCursorState(CURSOR_BORDER);
    else if (HeaderColumnAt(move.x, move.y) >= 0)
        SetCursorState(CURSOR_HEADER);
    else
        SetCursorState(CURSOR_NONE);
    return false;
}

bool ListControl_Kelt::OnDrag(uint32_t id, void* param)
{
    switch (id)
    {
    case UIA_Event::DRAG_OVER:
    {
        auto* drag = static_cast<UIA_DragInfo*>(param);
        if (!acceptDrops || drag == nullptr)
            return false;
        int32_t column = -1;
        bool onIcons = false;
        bool inHeader = false;
        // Gives -1 over the header and below the last row, and listeners are still asked about
        // such a place.
        dropRow = HitTest(GP_Point{drag->x, drag->y}, column, onIcons, inHeader);
        ListNotify_Kelt payload{id, drag, dropRow, -1, false, false};
        const bool accepted = NotifyListeners(DRAG_OVER, &payload, true);
        // A refused place loses its row, which also removes the marker below.
        if (!accepted)
            dropRow = -1;
        else
            drag->target = this;
        const GP_Rect area = RowsArea();
        // At the top edge of the rows the step equals EDGE_STEP and grows by one for each pixel
        // further up. The bottom mirrors this with a negative step. The timer applies the step
        // until another event changes it.
        if (drag->y < area.top + EDGE_ZONE)
            autoScrollStep = (area.top - drag->y) + EDGE_STEP;
        else if (drag->y > area.bottom - EDGE_ZONE)
            autoScrollStep = (area.bottom - drag->y) - EDGE_STEP;
        else
            autoScrollStep = 0;
        // Drag events keep coming while the pointer rests, so a redraw is asked for only when the
        // marker changes rows.
        if (dropMarkerRow != dropRow)
        {
            dropMarkerRow = dropRow;
            Invalidate(0);
        }
        return accepted;
    }
    case UIA_Event::DROP_TO_OWNER:
        if (!acceptDrops)
            return false;
        Notify(DROP_TO_OWNER, id, param, dropRow, -1);
        return true;
    case UIA_Event::DROP:
        Notify(DROPPED, id, param, dropMarkerRow, -1);
        return true;
    default: // 1304 and 1004
        // The marker is checked before it is reset, otherwise its last place would stay on the
        // screen.
        if (dropMarkerRow >= 0)
            Invalidate(0);
        dropMarkerRow = dropRow = -1;
        autoScrollStep = 0;
        if (id == UIA_Event::MOUSE_LEAVE)
            dragArmed = false;
        return id == UIA_Event::DRAG_FINISHED;
    }
}

bool ListControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    // While a cell is edited, the wheel is swallowed and any other event
    // but the tick ends the edit once the editor has stopped, or for a
    // press outside the edited cell.
    if (editor != nullptr && editRow >= 0 && editor->IsVisible() && eventId != UIA_Event::TIMER)
    {
        // The editor's rectangle is set only in StartEdit, so a scroll would move the cell away
        // from under it.
        if (eventId == UIA_Event::MOUSE_WHEEL)
            return true;
        bool end = editor->GetState() == TextEditControl_Kelt::STATE_IDLE;
        if (eventId == UIA_Event::MOUSE_BUTTON && param != nullptr)
        {
            const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
            if ((mouse->action == 1 || mouse->action == 3) &&
                !GetCellRect(editRow, editColumn).Contains(mouse->x, mouse->y))
                end = true;
        }
        // The event still goes on to the switch, so the press that ends an edit also acts on the
        // row it hits.
        if (end)
            EndEdit(true);
    }
    switch (eventId)
    {
    case UIA_Event::MOUSE_BUTTON:
    case UIA_Event::MOUSE_MOVE:
        // The base class goes first, and a mouse event it takes does not reach the rows.
        if (ScrollView_Kelt::OnEvent(eventId, param))
            return true;
        if (param == nullptr)
            return false;
        if (eventId == UIA_Event::MOUSE_BUTTON)
            return OnMouseButton(*static_cast<const UIA_MouseButtonEvent*>(param), param);
        return OnMouseMove(*static_cast<const UIA_MouseMoveEvent*>(param), param);
    case UIA_Event::TIMER:
        ScrollView_Kelt::OnEvent(eventId, param);
        if (autoScrollStep != 0)
        {
            SetScrollOffset(offsetX, offsetY + autoScrollStep);
            Invalidate(0);
        }
        return false;
    // Sent to the list itself, unlike the editor's event of the same name, which comes through
    // OnControlEvent. It breaks off a lasso, a resize or an armed drag.
    case ControlListener_Kelt::CHANGED:
        EndPointerWork();
        return true;
    case UIA_Event::DRAG_OVER:
    case UIA_Event::DROP_TO_OWNER:
    case UIA_Event::DROP:
    case UIA_Event::DRAG_FINISHED:
        return OnDrag(eventId, param);
    case UIA_Event::MOUSE_LEAVE:
        // The result is ignored: the base class has to hear of the leaving pointer too.
        OnDrag(eventId, param);
        SetCursorState(CURSOR_NONE);
        return ScrollView_Kelt::OnEvent(eventId, param);
    default:
        return ScrollView_Kelt::OnEvent(eventId, param);
    }
}

// --- record ----------------------------------------------------------------

bool ListControl_Kelt::ReadLegacyTextItem(GP_DataStream& stream)
{
    TextItem_Kelt legacy;
    if (!legacy.Read(stream))
        return false;
    // Only the font and the two alignments are taken over from the older item; the rest of rowItem
    // keeps its values.
    rowItem.SetFontId(legacy.GetFontId());
    rowItem.SetHAlign(legacy.GetHAlign());
    rowItem.SetVAlign(legacy.GetVAlign());
    return true;
}

bool ListControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, LIST_RECORD_VERSION, SOURCE, __LINE__,
                                "Invalid List control resource version!", version))
        return false;
    if (version == 0)
        return false;
    // The fields must be read in the order in which they were written. Those an older record lacks
    // keep the values they had before the call.
    if (version >= 2 && !header.Read(stream))
        return false;
    if (version >= 6)
    {
        if (!rowItem.Read(stream))
            return false;
    }
    else if (version >= 2 && !ReadLegacyTextItem(stream))
    {
        return false;
    }
    if (version >= 3)
        selectionMode = stream.ReadInt32();
    if (version >= 4)
    {
        columnGap = stream.ReadInt32();
        rowSpacing = stream.ReadInt32();
    }
    // This field stands before the colours although they came in with a lower version, so the
    // tests follow the record's order and not the version numbers.
    if (version >= 7)
        iconSpacing = stream.ReadInt32();
    if (version >= 5)
    {
        lightColour = stream.ReadUInt32();
        darkColour = stream.ReadUInt32();
        selectedColour = stream.ReadUInt32();
        markedColour = stream.ReadUInt32();
        // Records up to version 7 hold one more value here. It is read and dropped so that the
        // fields behind it are found at their places.
        if (version <= 7)
            stream.ReadUInt32();
        thirdColour = stream.ReadUInt32();
        grid = stream.ReadBool() != 0;
        gridColour = stream.ReadUInt32();
    }
    if (version >= 7)
    {
        // Only the ids are read; the pictures themselves are loaded in SetContainer.
        iconPicture1Id = stream.ReadUInt32();
        iconPicture2Id = stream.ReadUInt32();
    }
    if (version >= 8)
        sortByHeader = stream.ReadBool() != 0;
    if (version >= 9)
        selectionBehind = stream.ReadBool() != 0;
    // The single reads above are not checked, so a record that ends too early shows up here, with
    // some members already changed.
    return StreamGood_Kelt(stream);
}

bool ListControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    // Always writes the current version. The order below has to match what Read expects for that
    // version, and a new field needs a higher version and its own test there.
    stream.WriteInt32(LIST_RECORD_VERSION);
    if (!header.Write(stream) || !rowItem.Write(stream))
        return false;
    // The cast keeps the bits, so a negative number comes back unchanged through ReadInt32.
    stream.WriteInt32(static_cast<uint32_t>(selectionMode));
    stream.WriteInt32(static_cast<uint32_t>(columnGap));
    stream.WriteInt32(static_cast<uint32_t>(rowSpacing));
    stream.WriteInt32(static_cast<uint32_t>(iconSpacing));
    stream.WriteInt32(lightColour);
    stream.WriteInt32(darkColour);
    stream.WriteInt32(selectedColour);
    stream.WriteInt32(markedColour);
    stream.WriteInt32(thirdColour);
    stream.WriteBool(grid);
    stream.WriteInt32(gridColour);
    stream.WriteInt32(iconPicture1Id);
    stream.WriteInt32(iconPicture2Id);
    stream.WriteBool(sortByHeader);
    stream.WriteBool(selectionBehind);
    return StreamGood_Kelt(stream);
}
