#pragma once

// "List": a multi-column list with a header row of column titles, rows of
// text cells with up to two icons at the start of each row, selection
// (mode 0 none, 1 single, 2 multiple with Shift ranges, Ctrl toggling and a
// lasso dragged over the rows), column resizing by dragging a header
// border, sorting by a click on a column title, in-place editing of a cell
// through a text edit, and drag-and-drop notifications for a listener that
// implements dragging rows and dropping onto rows. It scrolls as a scroll
// view (kelt/src/Controls/ScrollView_Kelt.h): the header stays at the top
// of the view and scrolls sideways with the columns.
//
// Geometry: row height = max(row item text height, icon height) + row
// spacing; each visible column (width >= 0) takes its width + the column
// gap. A cell text wider than its column (less the icons in column 0) is
// cut from the end, its last remaining character replaced by "~".
//
// Notifications (ListNotify_Kelt): 100101 every mouse-button event outside
// a resize or lasso; 100102 a drag of rows starts; 100103 the drag's owner
// is about to drop (1302); 100104 a drag hovers (true accepts); 100105
// dropped; 100106 / 100107 a row selected / deselected (row −1: every
// row); 100108 a press on a selected row (any row in mode 0); 100109 an
// edit ended; 100111 a column was resized; 100112 the rows were sorted.
//
// Record behind the common control record: uint32 version 1..9 (written
// 9): header item, row item, int32 selection mode, column gap, row
// spacing, icon spacing, uint32 background, bar, selected, marked and third
// colours, bool grid, uint32 grid colour, uint32 icon picture ids 1 and 2,
// bool sort by header, bool selection behind. Older versions hold less
// (2..5 a legacy text item in place of the row item). A version above 9 is
// fatal ("Invalid List control resource version!"); 0 answers false.
//
// GUI thread only.

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Controls/ScrollView_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextEditControl_Kelt;

struct ListNotify_Kelt
{
    uint32_t sourceEvent = 0;
    void* sourceRecord = nullptr;
    int32_t row = -1;
    int32_t column = -1;
    bool first = false;
    bool second = false;
};

class ListControl_Kelt : public ScrollView_Kelt, public ControlListener_Kelt
{
public:
    static constexpr uint32_t LIST_RECORD_VERSION = 9;
    static constexpr int32_t COLUMNS = 48;
    static constexpr int32_t MAX_CELL_TEXT = 255;
    static constexpr int32_t TICK_TIMER = 1;
    static constexpr int32_t EDGE_ZONE = 16;
    static constexpr int32_t EDGE_STEP = 20;
    static constexpr uint32_t DROP_MARKER_COLOUR = 0x80FF0000;
    static constexpr int32_t DROP_MARKER_HEIGHT = 3;

    static constexpr uint32_t MOUSE_EVENT = 100101;
    static constexpr uint32_t DRAG_START = 100102;
    static constexpr uint32_t DROP_TO_OWNER = 100103;
    static constexpr uint32_t DRAG_OVER = 100104;
    static constexpr uint32_t DROPPED = 100105;
    static constexpr uint32_t SELECTED = 100106;
    static constexpr uint32_t DESELECTED = 100107;
    static constexpr uint32_t ROW_PRESSED = 100108;
    static constexpr uint32_t EDIT_DONE = 100109;
    static constexpr uint32_t COLUMN_RESIZED = 100111;
    static constexpr uint32_t SORTED = 100112;

    enum CursorState : int32_t
    {
        CURSOR_NONE = 0,
        CURSOR_HEADER = 1,
        CURSOR_BORDER = 2,
        CURSOR_LASSO = 4
    };

    struct Row
    {
        std::array<std::string, COLUMNS> texts;
        std::array<std::string, COLUMNS> sortKeys;
        bool selected = false;
        bool marked = false;
        int32_t icon1 = -1;
        int32_t icon2 = -1;
    };

    static const char* GetTypeNameStatic() { return "List"; }
    static Control_Kelt* Create() { return new ListControl_Kelt; }

    ListControl_Kelt();
    ~ListControl_Kelt() override;

    bool OnEvent(uint32_t id, void* param) override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineStep() const override;
    virtual int32_t GetColumnsWidth() const;
    virtual int32_t GetIconHeight() const;
    virtual int32_t GetIconsWidth() const;
    virtual void DrawRow(UIA_PixelSurface& surface, int32_t x, int32_t y, int32_t row, const GP_Rect& clip);
    virtual void DrawCell(UIA_PixelSurface& surface, int32_t x, int32_t column, int32_t row,
                          const GP_Rect& textRect, bool highlighted, const std::string& text);
    // The cell editor's events.
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    bool SetCellText(int32_t row, int32_t column, const char* text, const char* sortKey);
    void SetRowSelected(int32_t row, bool selected, bool notify, bool flag);
    void ClearSelection(bool notify);
    void SortByColumn(int32_t column);
    bool StartEdit(int32_t row, int32_t column);
    void EndEdit(bool notify);
    // The row under the point (−1 none), with the column, whether the point
    // lies on the row's icons and whether it lies in the header.
    int32_t HitTest(const GP_Point& point, int32_t& column, bool& onIcons, bool& inHeader) const;
    // The column whose right border zone holds the point in the header; −1.
    int32_t ColumnBorderAt(int32_t x, int32_t y) const;
    int32_t HeaderColumnAt(int32_t x, int32_t y) const;
    GP_Rect GetCellRect(int32_t row, int32_t column) const;
    void ScrollToPoint(int32_t x, int32_t y);

    // Filling the list: columns and rows. Each change lays out and redraws.
    void SetColumn(int32_t column, const std::string& title, int32_t width, int32_t minimumWidth = 0,
                   int32_t editMode = 0);
    void SetColumnWidth(int32_t column, int32_t width);
    // Appends a row of cell texts (column 0 first); answers its index.
    int32_t AddRow(const std::vector<std::string>& texts);
    bool RemoveRow(int32_t row);
    void ClearRows();
    void SetRowIcons(int32_t row, int32_t icon1, int32_t icon2);
    void SetRowMarked(int32_t row, bool marked);
    void SetSelectionMode(int32_t mode) { selectionMode = mode; }
    void SetDragRows(bool value) { dragRows = value; }
    void SetAcceptDrops(bool value) { acceptDrops = value; }
    void SetNoHeader(bool value);
    void SetGrid(bool value) { grid = value; }
    void SetSortByHeader(bool value) { sortByHeader = value; }
    void SetSelectionBehind(bool value) { selectionBehind = value; }
    void SetBackgroundColour(uint32_t colour) { lightColour = colour; }
    void SetColours(uint32_t selected, uint32_t marked, uint32_t gridColour);
    void SetIconPictures(uint32_t first, uint32_t second);

    TextPanelItem_Kelt& GetHeaderItem() { return header; }
    TextPanelItem_Kelt& GetRowItem() { return rowItem; }
    int32_t GetRowCount() const { return static_cast<int32_t>(rows.size()); }
    const Row& GetRow(int32_t row) const { return *rows[static_cast<size_t>(row)]; }
    int32_t GetColumnWidth(int32_t column) const { return columnWidth[static_cast<size_t>(column)]; }
    int32_t GetSortDirection(int32_t column) const { return sortDirection[static_cast<size_t>(column)]; }
    int32_t GetSelectionMode() const { return selectionMode; }
    int32_t GetAnchorRow() const { return anchorRow; }
    int32_t GetCursorState() const { return cursorState; }
    int32_t GetEditRow() const { return editRow; }
    int32_t GetEditColumn() const { return editColumn; }
    int32_t GetDropMarkerRow() const { return dropMarkerRow; }
    int32_t GetAutoScrollStep() const { return autoScrollStep; }
    bool IsLassoActive() const { return lassoActive; }
    bool IsDragArmed() const { return dragArmed; }
    int32_t GetResizingColumn() const { return resizingColumn; }
    TextEditControl_Kelt* GetCellEditor() const { return editor; }
    uint32_t GetThirdColour() const { return thirdColour; }
    // The text as a cell of the width shows it.
    std::string FitText(const std::string& text, int32_t width) const;

private:
    int32_t HeaderHeight() const { return noHeader ? 0 : GetLineStep(); }
    int32_t RowsTop() const { return view.top + HeaderHeight() + offsetY; }
    GP_Rect RowsArea() const;
    int32_t ColumnLeft(int32_t column) const;
    // The first visible column for which test(left, width) holds; −1.
    template <typename Test> int32_t FindColumn(Test&& test) const;
    void Notify(uint32_t eventId, uint32_t sourceEvent, void* record, int32_t row, int32_t column,
                bool first = false, bool second = false);
    bool OnMouseButton(const struct UIA_MouseButtonEvent& mouse, void* record);
    bool OnMouseMove(const struct UIA_MouseMoveEvent& move, void* record);
    bool OnDrag(uint32_t id, void* param);
    void UpdateLasso(int32_t x, int32_t y, bool keepOthers);
    void SetCursorState(int32_t state);
    void EndPointerWork();
    bool ReadLegacyTextItem(GP_DataStream& stream);

    TextPanelItem_Kelt header;
    TextPanelItem_Kelt rowItem;
    int32_t selectionMode = 1;
    bool grid = false;
    bool selectionBehind = false;
    bool sortByHeader = true;
    bool noHeader = false;
    bool dragRows = false;
    bool acceptDrops = false;
    int32_t rowSpacing = 2;
    int32_t columnGap = 3;
    int32_t iconSpacing = 1;
    uint32_t iconPicture1Id = 0;
    uint32_t iconPicture2Id = 0;
    UIA_PixelSurface* iconPicture1 = nullptr;
    UIA_PixelSurface* iconPicture2 = nullptr;
    uint32_t markedColour = 0x80000080;
    uint32_t selectedColour = 0x80FFFFFF;
    uint32_t thirdColour = 0xC0000000;
    uint32_t gridColour = 0xFF808080;
    std::vector<std::unique_ptr<Row>> rows;
    std::array<int32_t, COLUMNS> columnWidth{};
    std::array<int32_t, COLUMNS> columnMinimum{};
    std::array<int32_t, COLUMNS> sortDirection{};
    std::array<std::string, COLUMNS> columnTitle;
    std::array<int32_t, COLUMNS> columnEditMode{};
    int32_t cursorState = CURSOR_NONE;
    int32_t editRow = -1;
    int32_t editColumn = -1;
    int32_t anchorRow = -1;
    int32_t dropMarkerRow = -1;
    int32_t dropRow = -1;
    int32_t resizingColumn = -1;
    int32_t resizeStartWidth = 0;
    int32_t autoScrollStep = 0;
    bool dragArmed = false;
    bool lassoActive = false;
    int32_t pressX = 0;
    int32_t pressY = 0;
    GP_Rect lasso;
    TextEditControl_Kelt* editor = nullptr;
    int32_t editorId = 0;
};
