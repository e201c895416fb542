#pragma once

// "Tree View": a hierarchy of named items, one per row, indented by depth,
// each with an optional icon (a frame of the icon picture; −1 shows "+"),
// expand and collapse, single or multiple selection, a mark, and dragging
// items out of and onto the tree. The content scrolls inside the control's
// rectangle through the control's own scroll area (TreeScrollArea_Kelt).
//
// Rows: the root's (unless show root is off), then depth first the children
// of every item that shows them: expanded, expand all on, or selected with
// expand-when-selected set. Drawing, hit-testing and the content size all
// count the same rows, so every row drawn can be clicked.
//   row height = max(font height, icon frame height) + row spacing (a
//                missing font or icon picture counts 10)
//   icon box   at view left + scroll x + indent × depth, icon wide (10
//              without picture); the text after it and the icon gap
//   hit        [row x, text end) × [row top, row top + row height − 1); the
//              icon area is [row x, row x + icon width + gap − icon hit
//              reduction)
//
// Notifications (TreeNotify_Kelt): 100101 a mouse-button event the scroll
// area did not take, 100102 a drag should start, 100103 a drag hovers
// (a listener answering true accepts the drop on the item), 100104 dropped,
// 100105 drag ended, 100106 selected, 100107 deselected, 100108 expanded,
// 100109 collapsed.
//
// A drag hovering within 16 pixels of the view's top or bottom scrolls by
// (distance to that edge) + 20 pixels towards it on each of the control's
// ticks (timer entry 1, period 1: every second tick of the form).
//
// Record behind the common control record, version 4: uint32 version;
// (2+) uint8 multiple selection, int32 row spacing, icon gap, indent,
// uint32 icon picture id, background, scroll-bar, selection and mark
// colours; (4) uint8 stored flag; (3+) uint32 reserved (written 1), uint32
// font id. A newer version is reported ("Invalid Tree control resource
// version!") through the debug output and read as version 4.
//
// The control owns its items. GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Controls/TreeScrollArea_Kelt.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Font_Kelt;

struct TreeItem_Kelt
{
    std::string name;
    uint32_t userData = 0;
    int32_t depth = 0;
    int32_t closedIcon = -1;
    int32_t openIcon = -1;
    TreeItem_Kelt* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem_Kelt>> children;
    uint8_t reserved = 0;
    bool expanded = false;
    bool selected = false;
    bool marked = false;
    bool expandWhenSelected = false;
};

// The payload of the tree's notifications.
struct TreeNotify_Kelt
{
    uint32_t sourceEvent = 0;
    void* sourceRecord = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    TreeItem_Kelt* item = nullptr;
};

class TreeControl_Kelt : public Control_Kelt, public TreeScrollArea_Kelt
{
public:
    static constexpr uint32_t TREE_RECORD_VERSION = 4;
    static constexpr int32_t TICK_TIMER = 1;
    static constexpr int32_t TICK_PERIOD = 1;
    static constexpr int32_t MISSING_SIZE = 10;
    static constexpr int32_t EDGE_ZONE = 16;
    static constexpr int32_t EDGE_STEP = 20;
    static constexpr uint32_t DROP_TARGET_COLOUR = 0x80FF0000;

    static constexpr uint32_t MOUSE_EVENT = 100101;
    static constexpr uint32_t DRAG_START = 100102;
    static constexpr uint32_t DRAG_OVER = 100103;
    static constexpr uint32_t DROPPED = 100104;
    static constexpr uint32_t DRAG_ENDED = 100105;
    static constexpr uint32_t SELECTED = 100106;
    static constexpr uint32_t DESELECTED = 100107;
    static constexpr uint32_t EXPANDED = 100108;
    static constexpr uint32_t COLLAPSED = 100109;

    static const char* GetTypeNameStatic() { return "Tree View"; }
    static Control_Kelt* Create() { return new TreeControl_Kelt; }

    TreeControl_Kelt();
    ~TreeControl_Kelt() override;

    bool OnEvent(uint32_t id, void* param) override;
    bool IsTransparent() const override { return (backgroundColour >> 24) < 0xFF; }
    void SetRect(const GP_Rect& rect) override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    // Scroll area side.
    void CaptureMouse() override { Control_Kelt::CaptureMouse(); }
    bool HasMouseCapture() const override { return Control_Kelt::HasMouseCapture(); }
    bool ReleaseMouse() override { return Control_Kelt::ReleaseMouse(); }
    void StartTimer(int32_t timerId, int32_t period) override { Control_Kelt::StartTimer(timerId, period); }
    void StopTimer(int32_t timerId) override { Control_Kelt::StopTimer(timerId); }
    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineHeight() const override { return GetRowHeight(); }
    int32_t GetLineWidth() const override { return 10; }
    void InvalidateView() override { Control_Kelt::Invalidate(0); }

    // Filling the tree. A null parent is the root. Each change lays the
    // content out again and redraws.
    TreeItem_Kelt* GetRoot() { return root.get(); }
    TreeItem_Kelt* AddItem(TreeItem_Kelt* parent, const std::string& name, int32_t closedIcon = -1,
                           int32_t openIcon = -1);
    // Deletes the item with its children (the root cannot be removed; false).
    bool RemoveItem(TreeItem_Kelt* item);
    // Deletes every item below the root.
    void Clear();
    void RenameItem(TreeItem_Kelt* item, const std::string& name);
    void SetExpanded(TreeItem_Kelt* item, bool value);
    void SetMarked(TreeItem_Kelt* item, bool value);
    // Selection by program: sends nothing.
    void SetSelected(TreeItem_Kelt* item, bool value);
    void SetExpandAll(bool value);
    void SetShowRoot(bool value);
    void SetMultipleSelection(bool value) { multipleSelection = value; }
    void SetDragSourceEnabled(bool value) { dragSource = value; }
    void SetDropTargetEnabled(bool value) { dropTarget = value; }
    void SetFontId(uint32_t id);
    void SetIconPictureId(uint32_t id);
    void SetRowSpacing(int32_t value);
    void SetIconGap(int32_t value);
    void SetIndent(int32_t value);
    void SetIconHitReduction(int32_t value) { iconHitReduction = value; }
    void SetSelectionColour(uint32_t value) { selectionColour = value; }
    void SetMarkColour(uint32_t value) { markColour = value; }
    void SetBackgroundColour(uint32_t value) { backgroundColour = value; }

    struct Hit
    {
        TreeItem_Kelt* item = nullptr;
        bool onIcon = false;
    };
    // The row under the point (form coordinates), only inside the view.
    Hit HitTest(int32_t x, int32_t y) const;
    // The row rectangle of a visible item (empty when it is not shown).
    GP_Rect GetRowRect(const TreeItem_Kelt* item) const;
    int32_t GetRowHeight() const;
    // Items in row order.
    std::vector<TreeItem_Kelt*> GetVisibleItems() const;

    TreeItem_Kelt* GetCurrentItem() const { return current; }
    TreeItem_Kelt* GetDropTargetItem() const { return dropTargetItem; }
    int32_t GetAutoscrollStep() const { return autoscrollStep; }
    bool IsDragArmed() const { return dragArmed; }
    bool GetMultipleSelection() const { return multipleSelection; }
    bool GetShowRoot() const { return showRoot; }
    int32_t GetRowSpacing() const { return rowSpacing; }
    int32_t GetIconGap() const { return iconGap; }
    int32_t GetIndent() const { return indent; }
    uint32_t GetIconPictureId() const { return iconPictureId; }
    uint32_t GetFontId() const { return fontId; }
    uint32_t GetBackgroundColour() const { return backgroundColour; }
    uint32_t GetSelectionColour() const { return selectionColour; }
    uint32_t GetMarkColour() const { return markColour; }
    uint8_t GetStoredFlag() const { return storedFlag; }

private:
    bool ShowsChildren(const TreeItem_Kelt& item) const;
    int32_t IconWidth() const;
    int32_t IconHeight() const;
    int32_t FontHeight() const;
    int32_t TextWidth(const TreeItem_Kelt& item) const;
    void CollectRows(TreeItem_Kelt& item, std::vector<TreeItem_Kelt*>& rows) const;
    void DrawRow(UIA_PixelSurface& surface, const TreeItem_Kelt& item, int32_t top);
    void Changed();
    void Notify(uint32_t eventId, uint32_t sourceEvent, void* record, int32_t x, int32_t y,
                TreeItem_Kelt* item);
    void ToggleExpansion(TreeItem_Kelt* item, uint32_t sourceEvent, void* record, int32_t x, int32_t y);
    void DeselectAll(uint32_t sourceEvent, void* record, int32_t x, int32_t y);
    bool OnMouseButton(const struct UIA_MouseButtonEvent& mouse, void* record);
    bool OnDragOver(struct UIA_DragInfo& drag);
    void ResolveFont();
    void ResolveIcons();
    // Forgets the current and drop-target items when they lie in the subtree.
    void ForgetSubtree(const TreeItem_Kelt* item);

    uint32_t fontId = 0;
    Font_Kelt* font = nullptr;
    uint32_t iconPictureId = 0;
    UIA_PixelSurface* iconPicture = nullptr;
    int32_t rowSpacing = 1;
    int32_t iconGap = 3;
    int32_t indent = 4;
    int32_t iconHitReduction = 0;
    uint32_t selectionColour = 0x80FFFFFF;
    uint32_t markColour = 0x80800000;
    uint32_t backgroundColour = 0xFF1A1610;
    uint8_t storedFlag = 0;
    int32_t autoscrollStep = 0;
    std::unique_ptr<TreeItem_Kelt> root;
    TreeItem_Kelt* current = nullptr;
    bool expandAll = false;
    bool multipleSelection = false;
    bool showRoot = true;
    bool dragSource = false;
    bool dropTarget = false;
    bool dragArmed = false;
    TreeItem_Kelt* dropTargetItem = nullptr;
};
