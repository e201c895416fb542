#pragma once

// A popup menu: a list of text items that opens over a form, follows the
// mouse, opens nested menus to the right of their items, scrolls when it
// does not fit its form, and reports the chosen item. It is created by code
// (a button menu embeds one; forms build their own), never from the
// control-type registry.
//
// The open menus of a tree are drawn and hit by the root menu: its control
// rectangle grows to cover its open nested menus, so that its form routes
// their mouse events to it. One tree is open at a time in the process (the
// open root and the menu under the pointer are process-wide).
//
// A release within 7 ticks of opening is ignored (the release of the click
// that opened the menu); a press on an item chooses it at once.
//
// Listener events of the root: 100101 {source id, record} when the tree
// closes, then, for a choice, 100001 PopupMenuNotify_Kelt.
//
// Record, behind the common control record: uint32 version (1; newer:
// fatal "Invalid PopupMenu control resource version!"), uint32 count, then
// per item u8 separator and, for an item, string text and int32 value.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/ResourceRef_Kelt.h"

#include <memory>
#include <string>
#include <vector>

class FormWindow_Kelt;
class PopupMenu_Kelt;

struct PopupMenuNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    int32_t index;
    PopupMenu_Kelt* menu;
};

class PopupMenu_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t MENU_RECORD_VERSION = 1;
    static constexpr int32_t RELEASE_BLOCK_TICKS = 7;
    static constexpr int32_t WHEEL_UNITS = 120;
    static constexpr int32_t THUMB_HIT = 16;

    struct Item
    {
        std::string text;
        std::string caption;
        int32_t value = -1;
        bool separator = false;
        std::unique_ptr<PopupMenu_Kelt> submenu;
    };

    struct Style
    {
        uint32_t fontId;
        uint32_t background;
        uint32_t highlight;
        uint32_t shadow;
        uint32_t lines;
        bool highlightSelected;
    };

    PopupMenu_Kelt();
    ~PopupMenu_Kelt() override;

    bool OnEvent(uint32_t id, void* param) override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    const GP_Rect& GetAttachedRect() const { return attachedRect; }
    // Width and height of the items.
    GP_Size GetPreferredSize() const;

    int32_t AddItem(const char* text, const char* caption, int32_t value);
    int32_t AddSeparator();
    bool SetItemText(int32_t index, const char* text, const char* caption);
    bool SetItemValue(int32_t index, int32_t value);
    // The menu becomes the item's submenu (owned); its tree's root is ours.
    bool SetSubmenu(int32_t index, PopupMenu_Kelt* menu);
    bool MakeSeparator(int32_t index);
    void Clear();

    // Opens at (x, y) of the form (null: the menu's own form); with overlay
    // the form's window shows the menu over everything.
    void Open(int32_t x, int32_t y, Form_Kelt* form, bool overlay, bool capture);
    void Close(bool forget);
    // Closes the open tree.
    static void CloseAll();
    // The menu of the tree whose chosen index is set (this one first, then
    // the submenus depth first), or null.
    PopupMenu_Kelt* GetSelectedItem();

    static void SetDefaultStyle(const Style& style);
    static const Style& GetDefaultStyle();
    static PopupMenu_Kelt* GetOpenRoot();

    void SetOpenMode(int32_t value) { openMode = value; }
    void SetItemSpacing(int32_t value) { itemSpacing = value; }
    void SetChosenIndex(int32_t value) { chosen = value; }
    bool IsOpen() const { return open; }
    bool IsScrolling() const { return scrolling; }
    int32_t GetChosenIndex() const { return chosen; }
    int32_t GetHighlightedIndex() const { return highlighted; }
    int32_t GetReleaseBlock() const { return releaseBlock; }
    int32_t GetScrollY() const { return scrollY; }
    const GP_Rect& GetMenuRect() const { return menuRect; }
    const GP_Rect& GetItemArea() const { return itemArea; }
    const std::vector<Item>& GetItems() const { return items; }
    int32_t GetItemHeight() const;
    PopupMenu_Kelt* GetRoot() { return root != nullptr ? root : this; }

private:
    bool ValidIndex(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(items.size()); }
    void Layout(int32_t x, int32_t y);
    GP_Size FormSize() const;
    // The open menu of the tree at the point (root first), or null.
    PopupMenu_Kelt* MenuAt(int32_t x, int32_t y);
    int32_t ItemAt(int32_t x, int32_t y) const;
    bool OnThumb(int32_t x, int32_t y) const;
    void Choose(PopupMenu_Kelt* menu, int32_t index, uint32_t sourceEvent, void* record);
    void ClearChosen();
    void CloseSubtree();
    void RedrawOpenArea();
    void ScrollBy(int32_t dx, int32_t dy);
    void ComputeThumb(GP_Rect& track, GP_Rect& thumb) const;
    void DrawMenu(UIA_PixelSurface& surface, PopupMenu_Kelt& rootMenu);
    void SetRootOfTree(PopupMenu_Kelt* value);

    int32_t releaseBlock = -1;
    PopupMenu_Kelt* root = nullptr;
    int32_t itemSpacing = 2;
    int32_t margin = 4;
    int32_t arrowSize = 3;
    int32_t shadow = 1;
    bool overlay = false;
    FormWindow_Kelt* overlayWindow = nullptr;
    int32_t scrollBarWidth = 12;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    bool thumbDragging = false;
    bool scrolling = false;
    int32_t dragStartY = 0;
    int32_t dragStartScrollX = 0;
    int32_t dragStartScrollY = 0;
    GP_Rect itemArea;
    std::vector<Item> items;
    int32_t chosen = -1;
    int32_t highlighted = -1;
    int32_t openMode = 1;
    GP_Rect menuRect;
    bool open = false;
    GP_Rect attachedRect;
    Style style;
    FontRef_Kelt font;
    bool timerOn = false;
};
