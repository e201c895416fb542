/*
 * Keeps a tree of named items and shows it as indented rows that scroll, expand, take selections
 * and marks, and serve in drag and drop. The row list is not stored: GetVisibleItems rebuilds it
 * from the item flags, and measuring, drawing and hit testing walk that list with the same row
 * height, indent and scroll offsets, so a change to one of them must be made in the others. Events
 * pass through the base control and the scroll handling before the mouse and drag code here, which
 * changes item flags and reports through TreeNotify_Kelt. The font and the icon picture are held
 * while the control is attached to a form.
 */
#include "kelt/src/Controls/TreeControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_Error.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <functional>

namespace
{
constexpr const char* SOURCE = "kelt/src/Controls/TreeControl_Kelt.cpp";
} // namespace

TreeControl_Kelt::TreeControl_Kelt() : root(std::make_unique<TreeItem_Kelt>())
{
    // The root is an ordinary item with no parent. It starts expanded because, once SetShowRoot
    // makes it a row, its children are listed only if ShowsChildren accepts it.
    root->name = "<root>";
    root->expanded = true;
    transparent = false;
}

TreeControl_Kelt::~TreeControl_Kelt()
{
    // The derived part is gone when the base destructor runs, so the timer, font and pictures
    // taken in SetContainer must be given back here.
    if (container != nullptr)
        TreeControl_Kelt::DetachContainer();
}

// --- items -----------------------------------------------------------------

TreeItem_Kelt* TreeControl_Kelt::AddItem(TreeItem_Kelt* parent, const std::string& name, int32_t closedIcon,
                                         int32_t openIcon)
{
    if (parent == nullptr)
        parent = root.get();
    // The parent's children vector owns the item; the returned pointer stays valid until
    // RemoveItem or Clear destroys the item or one of its ancestors. The depth is fixed here from
    // the parent, and code that moved an item elsewhere would have to update it for the whole
    // subtree.
    auto item = std::make_unique<TreeItem_Kelt>();
    item->name = name;
    item->closedIcon = closedIcon;
    item->openIcon = openIcon;
    item->parent = parent;
    item->depth = parent->depth + 1;
    TreeItem_Kelt* added = item.get();
    parent->children.push_back(std::move(item));
    Changed();
    return added;
}

void TreeControl_Kelt::ForgetSubtree(const TreeItem_Kelt* item)
{
    // Climbs the parent links from the candidate, so a pointer to the item itself or to any
    // descendant counts as inside. A null candidate gives false.
    auto inside = [&](const TreeItem_Kelt* candidate)
    {
        for (const TreeItem_Kelt* p = candidate; p != nullptr; p = p->parent)
            if (p == item)
                return true;
        return false;
    };
    if (inside(current))
        current = nullptr;
    if (inside(dropTargetItem))
        dropTargetItem = nullptr;
}

bool TreeControl_Kelt::RemoveItem(TreeItem_Kelt* item)
{
    // The root has no parent, so it is refused here and the tree keeps its root.
    if (item == nullptr || item->parent == nullptr)
        return false;
    // Must come before the erase: the check follows parent links through items that the erase
    // destroys, and current or dropTargetItem would otherwise be left dangling.
    ForgetSubtree(item);
    auto& siblings = item->parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == item; });
    if (it == siblings.end())
        return false;
    siblings.erase(it);
    Changed();
    return true;
}

void TreeControl_Kelt::Clear()
{
    current = nullptr;
    dropTargetItem = nullptr;
    root->children.clear();
    Changed();
}

void TreeControl_Kelt::RenameItem(TreeItem_Kelt* item, const std::string& name)
{
    if (item == nullptr)
        return;
    item->name = name;
    Changed();
}

void TreeControl_Kelt::SetExpanded(TreeItem_Kelt* item, bool value)
{
    if (item == nullptr || item->expanded == value)
        return;
    item->expanded = value;
    Changed();
}

void TreeControl_Kelt::SetMarked(TreeItem_Kelt* item, bool value)
{
    if (item == nullptr || item->marked == value)
        return;
    // A mark changes colours but no row positions, so a repaint is enough and no layout is needed.
    item->marked = value;
    Control_Kelt::Invalidate(0);
}

// Sets this one flag without telling listeners, clearing other selections or moving current,
// unlike a click. It needs a full layout because an item with expandWhenSelected shows or hides
// its children along with its selection.
void TreeControl_Kelt::SetSelected(TreeItem_Kelt* item, bool value)
{
    if (item == nullptr || item->selected == value)
        return;
    item->selected = value;
    Changed();
}

void TreeControl_Kelt::SetExpandAll(bool value)
{
    expandAll = value;
    Changed();
}

void TreeControl_Kelt::SetShowRoot(bool value)
{
    showRoot = value;
    Changed();
}

void TreeControl_Kelt::SetRowSpacing(int32_t value)
{
    rowSpacing = value;
    Changed();
}

void TreeControl_Kelt::SetIconGap(int32_t value)
{
    iconGap = value;
    Changed();
}

void TreeControl_Kelt::SetIndent(int32_t value)
{
    indent = value;
    Changed();
}

void TreeControl_Kelt::Changed()
{
    Layout();
    Control_Kelt::Invalidate(0);
}

// --- geometry --------------------------------------------------------------

bool TreeControl_Kelt::ShowsChildren(const TreeItem_Kelt& item) const
{
    // Any one of the three conditions is enough. With expandAll set, clearing an item's expanded
    // flag therefore hides nothing.
    return item.expanded || expandAll || (item.expandWhenSelected && item.selected);
}

int32_t TreeControl_Kelt::IconWidth() const
{
    // Without a picture, as before the control is attached, the layout still gets a fixed size to
    // work with.
    return iconPicture != nullptr ? iconPicture->GetFrameWidth() : MISSING_SIZE;
}

int32_t TreeControl_Kelt::IconHeight() const
{
    return iconPicture != nullptr ? iconPicture->GetFrameHeight() : MISSING_SIZE;
}

int32_t TreeControl_Kelt::FontHeight() const
{
    return font != nullptr ? font->GetLineHeight() : MISSING_SIZE;
}

int32_t TreeControl_Kelt::TextWidth(const TreeItem_Kelt& item) const
{
    if (font == nullptr)
        return 0;
    return font->GetTextWidth(item.name.c_str(), static_cast<int32_t>(item.name.size()));
}

int32_t TreeControl_Kelt::GetRowHeight() const
{
    // The taller of text and icon sets the height, the same for every row: a font of 14, an icon
    // of 16 and a spacing of 2 give 18.
    return std::max(FontHeight(), IconHeight()) + rowSpacing;
}

void TreeControl_Kelt::CollectRows(TreeItem_Kelt& item, std::vector<TreeItem_Kelt*>& rows) const
{
    // Parent before children, depth first, which is the order of the rows from top to bottom. A
    // closed item is still listed, but nothing below it is.
    rows.push_back(&item);
    if (!ShowsChildren(item))
        return;
    for (const auto& child : item.children)
        CollectRows(*child, rows);
}

std::vector<TreeItem_Kelt*> TreeControl_Kelt::GetVisibleItems() const
{
    std::vector<TreeItem_Kelt*> rows;
    if (showRoot)
    {
        CollectRows(*root, rows);
    }
    else
    {
        // With the root hidden its own flags are not consulted, so its children appear even if it
        // was collapsed while shown.
        for (const auto& child : root->children)
            CollectRows(*child, rows);
    }
    return rows;
}

void TreeControl_Kelt::GetContentSize(int32_t& width, int32_t& height) const
{
    const std::vector<TreeItem_Kelt*> rows = GetVisibleItems();
    height = static_cast<int32_t>(rows.size()) * GetRowHeight();
    int32_t widest = 0;
    for (const TreeItem_Kelt* item : rows)
        widest = std::max(widest, indent * item->depth + TextWidth(*item));
    // Icon and gap are the same for each row and are added once, after the widest indent plus text
    // is found. With an indent of 16, a 40 wide name at depth 1 gives 56 and a 30 wide one at
    // depth 2 gives 62; a gap of 4 and an icon of 16 make the width 82.
    width = widest + iconGap + IconWidth();
}

GP_Rect TreeControl_Kelt::GetRowRect(const TreeItem_Kelt* item) const
{
    const std::vector<TreeItem_Kelt*> rows = GetVisibleItems();
    auto it = std::find(rows.begin(), rows.end(), item);
    // An item under a closed parent, or a null pointer, is not in the list and gets an empty
    // rectangle.
    if (it == rows.end())
        return GP_Rect{};
    const int32_t h = GetRowHeight();
    // The scroll offset is added, so it is negative when the content has moved up: with view.top
    // 100, scrollY -36 and a row height of 18, the row at index 5 starts at 100 - 36 + 90 = 154.
    // The result is not clipped to the view.
    const int32_t top = view.top + scrollY + static_cast<int32_t>(it - rows.begin()) * h;
    const int32_t x = view.left + scrollX + indent * item->depth;
    return GP_Rect{x, top, x + IconWidth() + iconGap + TextWidth(*item), top + h};
}

TreeControl_Kelt::Hit TreeControl_Kelt::HitTest(int32_t x, int32_t y) const
{
    Hit hit;
    if (!view.Contains(x, y))
        return hit;
    const int32_t h = GetRowHeight();
    int32_t top = view.top + scrollY;
    for (TreeItem_Kelt* item : GetVisibleItems())
    {
        const int32_t rowX = view.left + scrollX + indent * item->depth;
        const int32_t end = rowX + IconWidth() + iconGap + TextWidth(*item);
        // Only the span from the icon to the end of the text counts, not the indent or the space
        // to the right. The last pixel line of a row is left out: a row at 100 with height 18 is
        // hit from 100 to 116.
        if (x >= rowX && x < end && y >= top && y < top + h - 1)
        {
            hit.item = item;
            // The gap belongs to the icon zone, which is then shortened by iconHitReduction. With
            // rowX 10, an icon of 16, a gap of 4 and a reduction of 2, x below 28 is on the icon,
            // while the text is drawn from 30.
            hit.onIcon = x < rowX + IconWidth() + iconGap - iconHitReduction;
            return hit;
        }
        top += h;
    }
    return hit;
}

// --- drawing ---------------------------------------------------------------

void TreeControl_Kelt::DrawRow(UIA_PixelSurface& surface, const TreeItem_Kelt& item, int32_t top)
{
    if (font == nullptr)
        return;
    const int32_t x = view.left + scrollX + indent * item.depth;
    const int32_t iconW = IconWidth();
    const int32_t iconH = IconHeight();
    // Differs from ShowsChildren in one case: an item that is merely expanded but has no children
    // gets its closed icon.
    const bool open =
        (!item.children.empty() && item.expanded) || expandAll || (item.expandWhenSelected && item.selected);
    const int32_t frame = open ? item.openIcon : item.closedIcon;
    if (frame >= 0 && iconPicture != nullptr)
    {
        surface.DrawPicture(x, top, *iconPicture, static_cast<uint32_t>(frame), nullptr);
    }
    else if (frame < 0)
    {
        const int32_t plusWidth = font->GetTextWidth("+", 1);
        font->DrawText(surface, x + (iconW - plusWidth) / 2, top + (iconH - font->GetLineHeight()) / 2,
                       plusWidth, font->GetLineHeight(), "+");
    }
    const int32_t textX = x + iconW + iconGap;
    const int32_t textY = top + (iconH - font->GetLineHeight()) / 2;
    const int32_t textW = TextWidth(item);
    const int32_t textH = font->GetLineHeight();
    if (item.selected)
        surface.FillRect(textX, textY, textW, textH, selectionColour);
    // Filled after the selection colour, so the mark colour lies on top when an item is both
    // selected and marked.
    if (item.marked)
        surface.FillRect(textX, textY, textW, textH, markColour);
    if (item.selected || item.marked)
        font->DrawSelectedText(surface, textX, textY, textW, textH, item.name.c_str());
    else
        font->DrawText(surface, textX, textY, textW, textH, item.name.c_str());
    // Painted after the text, so it covers the name as well as the background.
    if (&item == dropTargetItem)
        surface.FillRect(textX, textY, textW, textH, DROP_TARGET_COLOUR);
}

void TreeControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    Layout();
    surface.FillRect(rect.left, rect.top, rect.Width(), rect.Height(), backgroundColour);
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    // Rows are limited to the view, and also to a clip that the caller already set, so drawing
    // cannot spill past either.
    GP_Rect clip = view;
    if (surface.IsClipOn())
        clip = clip.Intersection(surface.GetClipRect());
    surface.SetClipRect(clip);
    const int32_t h = GetRowHeight();
    int32_t top = view.top + scrollY;
    for (const TreeItem_Kelt* item : GetVisibleItems())
    {
        // Rows wholly above or below the view are skipped, but top still advances for them; partly
        // visible rows are drawn and cut by the clip.
        if (top + h > view.top && top < view.bottom)
            DrawRow(surface, *item, top);
        top += h;
    }
    // The scroll bars are drawn under a clip made from the whole control rectangle, not the view,
    // so the caller's clip has to be back in place before the new one is built from it.
    saved.Restore();
    GP_Rect own = rect;
    if (surface.IsClipOn())
        own = own.Intersection(surface.GetClipRect());
    surface.SetClipRect(own);
    DrawScrollBars(surface);
    saved.Restore();
}

// --- attachment ------------------------------------------------------------

void TreeControl_Kelt::SetRect(const GP_Rect& value)
{
    Control_Kelt::SetRect(value);
    SetFrame(rect);
}

void TreeControl_Kelt::ResolveFont()
{
    FontMap_Kelt* fonts = GetFontMap();
    // The release uses the current fontId, so that must still be the id the font was acquired
    // with. ResolveIcons follows the same rule with iconPictureId.
    if (font != nullptr && fonts != nullptr)
        fonts->Release(fontId);
    font = nullptr;
    if (fontId != 0 && fonts != nullptr && container != nullptr)
        font = fonts->AcquireFont(fontId, PictureFlag_Kelt(*this));
}

void TreeControl_Kelt::ResolveIcons()
{
    PictureMap_Kelt* pictures = GetPictureMap();
    if (iconPicture != nullptr && pictures != nullptr)
        pictures->Release(iconPictureId);
    iconPicture = nullptr;
    if (iconPictureId != 0 && pictures != nullptr && container != nullptr)
        iconPicture = pictures->AcquirePicture(iconPictureId, PictureFlag_Kelt(*this));
}

void TreeControl_Kelt::SetFontId(uint32_t id)
{
    // The old font is released before the id changes, since the release needs the old id. Setting
    // the pointer to null keeps ResolveFont from releasing a second time under the new id.
    if (container != nullptr && font != nullptr)
    {
        GetFontMap()->Release(fontId);
        font = nullptr;
    }
    fontId = id;
    if (container != nullptr)
        ResolveFont();
    Changed();
}

void TreeControl_Kelt::SetIconPictureId(uint32_t id)
{
    if (container != nullptr && iconPicture != nullptr)
    {
        GetPictureMap()->Release(iconPictureId);
        iconPicture = nullptr;
    }
    iconPictureId = id;
    if (container != nullptr)
        ResolveIcons();
    Changed();
}

void TreeControl_Kelt::SetContainer(Form_Kelt* form)
{
    // The base call comes first because ResolveFont and ResolveIcons acquire nothing while
    // container is null.
    Control_Kelt::SetContainer(form);
    if (form == nullptr)
        return;
    AttachRegions(GetPictureMap(), PictureFlag_Kelt(*this));
    ResolveFont();
    ResolveIcons();
    SetFrame(rect);
    // This timer drives the automatic scrolling during a drag; see the TIMER case in OnEvent.
    Control_Kelt::StartTimer(TICK_TIMER, TICK_PERIOD);
}

void TreeControl_Kelt::DetachContainer()
{
    if (container != nullptr)
    {
        Control_Kelt::StopTimer(TICK_TIMER);
        if (iconPicture != nullptr && GetPictureMap() != nullptr)
            GetPictureMap()->Release(iconPictureId);
        iconPicture = nullptr;
        if (font != nullptr && GetFontMap() != nullptr)
            GetFontMap()->Release(fontId);
        font = nullptr;
        ReleaseRegions(GetPictureMap());
    }
    // OnDragOver may have named this control as the drag's target, so the drag code must drop it,
    // even if no container is set. The base detach comes last because the releases above depend on
    // container.
    UIA_DragDrop::Forget(this);
    Control_Kelt::DetachContainer();
}

// --- events ----------------------------------------------------------------

void TreeControl_Kelt::Notify(uint32_t eventId, uint32_t sourceEvent, void* record, int32_t x, int32_t y,
                              TreeItem_Kelt* item)
{
    // The payload lives on the stack, so a listener must copy what it wants to keep after the
    // call.
    TreeNotify_Kelt payload{sourceEvent, record, x, y, item};
    NotifyListeners(eventId, &payload, false);
}

void TreeControl_Kelt::ToggleExpansion(TreeItem_Kelt* item, uint32_t sourceEvent, void* record, int32_t x,
                                       int32_t y)
{
    item->expanded = !item->expanded;
    // The layout is updated before listeners are told, so they see the new rows and scroll range.
    Layout();
    Notify(item->expanded ? EXPANDED : COLLAPSED, sourceEvent, record, x, y, item);
    Control_Kelt::Invalidate(0);
}

void TreeControl_Kelt::DeselectAll(uint32_t sourceEvent, void* record, int32_t x, int32_t y)
{
    // Visits the whole tree, including items under closed parents, and sends one DESELECTED for
    // each item that was selected. The flag is cleared before its notification.
    std::function<void(TreeItem_Kelt&)> walk = [&](TreeItem_Kelt& item)
    {
        if (item.selected)
        {
            item.selected = false;
            Notify(DESELECTED, sourceEvent, record, x, y, &item);
        }
        for (const auto& child : item.children)
            walk(*child);
    };
    walk(*root);
}

bool TreeControl_Kelt::OnMouseButton(const UIA_MouseButtonEvent& mouse, void* record)
{
    const uint32_t source = UIA_Event::MOUSE_BUTTON;
    const Hit hit = HitTest(mouse.x, mouse.y);
    // Listeners get this for each button event, whatever the button or action and even with no
    // item under the pointer, before the tree reacts.
    Notify(MOUSE_EVENT, source, record, mouse.x, mouse.y, hit.item);
    if (mouse.button != 1)
        return false;
    // Checked before the hit test result, so a drag is disarmed wherever in or outside the rows
    // this action occurs.
    if (mouse.action == 2)
    {
        dragArmed = false;
        return false;
    }
    if (hit.item == nullptr)
        return false;
    if (mouse.action == 3)
    {
        if (hit.onIcon)
            return false;
        ToggleExpansion(hit.item, source, record, mouse.x, mouse.y);
        return true;
    }
    if (mouse.action != 1)
        return false;
    if (hit.onIcon)
    {
        ToggleExpansion(hit.item, source, record, mouse.x, mouse.y);
        return true;
    }
    // A click on the root clears the selection instead of selecting the root.
    if (hit.item == root.get())
    {
        DeselectAll(source, record, mouse.x, mouse.y);
        current = nullptr;
    }
    else
    {
        TreeItem_Kelt* item = hit.item;
        const bool was = item->selected;
        if (multipleSelection && (mouse.modifiers & UIA_Modifier::SHIFT) != 0)
        {
            item->selected = !item->selected;
        }
        else if (!item->selected)
        {
            DeselectAll(source, record, mouse.x, mouse.y);
            item->selected = true;
        }
        current = item;
        if (item->selected != was)
        {
            Layout();
            Notify(item->selected ? SELECTED : DESELECTED, source, record, mouse.x, mouse.y, item);
        }
    }
    if (dragSource)
        dragArmed = true;
    Control_Kelt::Invalidate(0);
    return true;
}

bool TreeControl_Kelt::OnDragOver(UIA_DragInfo& drag)
{
    // The event is consumed, but with no target set and no listener asked.
    if (!dropTarget)
        return true;
    TreeItem_Kelt* item = HitTest(drag.x, drag.y).item;
    TreeNotify_Kelt payload{UIA_Event::DRAG_OVER, &drag, drag.x, drag.y, item};
    const bool accepted = NotifyListeners(DRAG_OVER, &payload, true);
    // A refused position loses its highlight, but the edge test below still runs, so the tree can
    // scroll on to rows that may accept the drop.
    if (!accepted)
        item = nullptr;
    if (drag.y < view.top + EDGE_ZONE)
        autoscrollStep = (view.top - drag.y) + EDGE_STEP;
    else if (drag.y > view.bottom - EDGE_ZONE)
        autoscrollStep = (view.bottom - drag.y) - EDGE_STEP;
    else
        autoscrollStep = 0;
    if (item != dropTargetItem)
    {
        dropTargetItem = item;
        Control_Kelt::Invalidate(0);
    }
    if (accepted)
        drag.target = this;
    return true;
}

bool TreeControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    if (Control_Kelt::OnEvent(eventId, param))
        return true;
    if (HandleScrollEvent(eventId, param))
        return true;
    switch (eventId)
    {
    case UIA_Event::DRAG_OVER:
        return param != nullptr && OnDragOver(*static_cast<UIA_DragInfo*>(param));
    case UIA_Event::DROP:
    {
        // The item is the one last accepted in OnDragOver, not a new hit test. The highlight stays
        // until DRAG_FINISHED clears it.
        TreeNotify_Kelt payload{eventId, param, 0, 0, dropTargetItem};
        if (const auto* drag = static_cast<const UIA_DragInfo*>(param))
        {
            payload.x = drag->x;
            payload.y = drag->y;
        }
        NotifyListeners(DROPPED, &payload, false);
        return true;
    }
    case UIA_Event::DRAG_FINISHED:
        if (dropTargetItem != nullptr)
        {
            dropTargetItem = nullptr;
            Control_Kelt::Invalidate(0);
        }
        // Without this reset the timer would go on scrolling after the drag has ended.
        autoscrollStep = 0;
        Notify(DRAG_ENDED, eventId, param, 0, 0, nullptr);
        return true;
    case UIA_Event::MOUSE_LEAVE:
        dragArmed = false;
        if (dropTargetItem != nullptr)
        {
            dropTargetItem = nullptr;
            Control_Kelt::Invalidate(0);
        }
        return false;
    case UIA_Event::TIMER:
        if (autoscrollStep != 0)
        {
            ScrollTo(scrollX, scrollY + autoscrollStep, false);
            Control_Kelt::Invalidate(0);
        }
        return false;
    case UIA_Event::MOUSE_MOVE:
        if (!dragArmed)
            return false;
        // Disarmed at once, so one press gives at most one DRAG_START, sent on the first move that
        // reaches this point.
        dragArmed = false;
        Notify(DRAG_START, eventId, param, 0, 0, nullptr);
        return true;
    case UIA_Event::MOUSE_BUTTON:
        return param != nullptr && OnMouseButton(*static_cast<const UIA_MouseButtonEvent*>(param), param);
    default:
        return false;
    }
}

// --- record ----------------------------------------------------------------

bool TreeControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = stream.ReadUInt32();
    // Tested before the version is used, since a failed read leaves no meaningful number to choose
    // the fields by.
    if (!StreamGood_Kelt(stream))
        return false;
    if (version > TREE_RECORD_VERSION)
    {
        // A newer record is reported, and read as far as this reader knows it.
        GP_DebugPrint("%s(%d): Invalid Tree control resource version!\n", SOURCE, __LINE__);
        version = TREE_RECORD_VERSION;
    }
    // Members that an older record lacks keep their present values. The ids are only stored here;
    // SetContainer acquires the font and picture for them.
    if (version >= 2)
    {
        multipleSelection = static_cast<uint8_t>(stream.ReadBool()) != 0;
        rowSpacing = stream.ReadInt32();
        iconGap = stream.ReadInt32();
        indent = stream.ReadInt32();
        iconPictureId = stream.ReadUInt32();
        backgroundColour = stream.ReadUInt32();
        SetBarColour(stream.ReadUInt32());
        selectionColour = stream.ReadUInt32();
        markColour = stream.ReadUInt32();
    }
    // The flag came in with version 4 but lies before the version 3 fields, so these two blocks
    // must keep this order.
    if (version >= 4)
        storedFlag = static_cast<uint8_t>(stream.ReadBool());
    if (version >= 3)
    {
        stream.ReadUInt32();
        fontId = stream.ReadUInt32();
    }
    SetFrame(rect);
    return StreamGood_Kelt(stream);
}

bool TreeControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(TREE_RECORD_VERSION);
    stream.WriteByte(multipleSelection ? 1 : 0);
    stream.WriteInt32(rowSpacing);
    stream.WriteInt32(iconGap);
    stream.WriteInt32(indent);
    stream.WriteInt32(iconPictureId);
    stream.WriteInt32(backgroundColour);
    stream.WriteInt32(GetBarColour());
    stream.WriteInt32(selectionColour);
    stream.WriteInt32(markColour);
    stream.WriteByte(storedFlag);
    // Fills the place of the number that Read skips before the font id. The order and sizes here
    // must match Read field by field.
    stream.WriteInt32(1);
    stream.WriteInt32(fontId);
    return StreamGood_Kelt(stream);
}
