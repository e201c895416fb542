#pragma once

// "ButtonMenu": a switch whose press opens its popup menu at the button's
// left-bottom corner (placement 1, the module's setting; 0 opens at the
// left-top corner, other placements do not open), over the form window.
// Choosing an item sets the switch state to the item's index and, with
// show selection on, the caption to the item's caption text. Esc closes an
// open menu without an event; a press outside it closes it with 100101.
//
// Listener events: 100101 {1000, press record, PopupMenu_Kelt*} before the
// menu opens (the first listener that answers true ends the round;
// listeners may fill the menu then); 100001 ButtonMenuNotify_Kelt when an
// item was chosen. The switch's own notifications are muted.
//
// Record: the switch record, uint32 version (2; 1 has no flag; newer: fatal
// "Invalid ButtonMenu control resource version!"), version 2: u8 show
// selection, then the whole popup menu record.
//
// GUI thread only.

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Menus/PopupMenu_Kelt.h"

#include <string>

struct ButtonMenuOpenNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    PopupMenu_Kelt* menu;
};

struct ButtonMenuNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord; // the menu's PopupMenuNotify_Kelt
    int32_t state;
};

class ButtonMenu_Kelt : public SwitchControl_Kelt
{
public:
    static constexpr uint32_t BUTTON_MENU_RECORD_VERSION = 2;
    static const char* GetTypeNameStatic() { return "ButtonMenu"; }
    static Control_Kelt* Create() { return new ButtonMenu_Kelt; }

    ButtonMenu_Kelt();
    ~ButtonMenu_Kelt() override;

    bool OnEvent(uint32_t id, void* param) override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    bool ReleaseWithoutCapture() const override { return false; }

    // Rebuilds the menu from a comma-separated list: "-" is a separator,
    // every other piece (an empty one too) an item valued by a counter from
    // 0; a comma at the very end adds nothing.
    void SetItems(const char* list);
    void SetSelection(int32_t index);
    void ShowSelectedItem();
    void SetShowSelection(bool value) { showSelection = value; }
    bool GetShowSelection() const { return showSelection; }
    PopupMenu_Kelt& GetMenu() { return menu; }
    const PopupMenu_Kelt& GetMenu() const { return menu; }

    // Process-wide: 0 left-top, 1 left-bottom, others do not open.
    static void SetMenuPlacement(int32_t placement);
    static int32_t GetMenuPlacement();

private:
    class MenuListener : public ControlListener_Kelt
    {
    public:
        explicit MenuListener(ButtonMenu_Kelt& owner) : owner(owner) {}
        bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    private:
        ButtonMenu_Kelt& owner;
    };

    bool OnMenuEvent(uint32_t eventId, void* payload);
    // Passes a mouse record to the menu in the window's coordinates.
    bool ForwardToMenu(uint32_t eventId, void* param);

    MenuListener listener{*this};
    bool showSelection = true;
    PopupMenu_Kelt menu;
    bool listenerAttached = false;
};
