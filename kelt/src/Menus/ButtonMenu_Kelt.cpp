/*
 * Joins a switch with a popup menu that it owns: a press opens the menu, and the choice comes back
 * as the switch's state and caption. While the menu is open, the button holds the mouse and passes
 * mouse events on in window coordinates. The menu answers through the listener to OnMenuEvent,
 * which updates the state, tells the button's own listeners and ends the press and the capture.
 */
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

namespace
{
int32_t menuPlacement = 1;
} // namespace

void ButtonMenu_Kelt::SetMenuPlacement(int32_t placement)
{
    menuPlacement = placement;
}

int32_t ButtonMenu_Kelt::GetMenuPlacement()
{
    return menuPlacement;
}

ButtonMenu_Kelt::ButtonMenu_Kelt()
{
    SetToggle(false);
    SetMuted(true);
}

ButtonMenu_Kelt::~ButtonMenu_Kelt()
{
    // CloseAll acts on whichever menu tree is open in the process, so without this test destroying
    // one button could close the menu of another.
    if (menu.IsOpen())
        PopupMenu_Kelt::CloseAll();
}

bool ButtonMenu_Kelt::MenuListener::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    // The test relies on SetContainer having given the menu the button's own id.
    if (controlId != owner.GetId())
        return false;
    return owner.OnMenuEvent(eventId, payload);
}

// A choice runs this twice, since the menu sends MENU_EVENT first and CHANGED after it. A press
// outside the menu sends MENU_EVENT alone, which ends the press and the capture but leaves the
// state as it was.
bool ButtonMenu_Kelt::OnMenuEvent(uint32_t eventId, void* payload)
{
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        const auto* chosen = static_cast<const PopupMenuNotify_Kelt*>(payload);
        if (chosen == nullptr || chosen->index < 0)
            return false;
        SetState(chosen->index);
        ButtonMenuNotify_Kelt notify{ControlListener_Kelt::CHANGED, payload, GetState()};
        NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
        ShowSelectedItem();
    }
    else if (eventId != ControlListener_Kelt::MENU_EVENT)
    {
        return false;
    }
    if (GetMode() == 0)
        EndPress(0, nullptr);
    if (HasMouseCapture())
        ReleaseMouse();
    return true;
}

// Treats the start of the record as a GP_Point, so only records that begin with their position may
// be passed. The position is mapped in place and put back afterwards, because the caller's record
// is in the button's coordinates.
bool ButtonMenu_Kelt::ForwardToMenu(uint32_t eventId, void* param)
{
    auto* point = static_cast<GP_Point*>(param);
    const GP_Point saved = *point;
    if (container != nullptr)
        container->MapPointToWindow(*point);
    const bool answer = menu.HandleEvent(eventId, param);
    *point = saved;
    return answer;
}

bool ButtonMenu_Kelt::OnEvent(uint32_t eventId, void* param)
{
    if (param != nullptr && eventId == UIA_Event::MOUSE_BUTTON)
    {
        auto* mouse = static_cast<UIA_MouseButtonEvent*>(param);
        // The switch does not see this press, so pressing the button again does not reopen the
        // menu.
        if (mouse->action == 1 && menu.IsOpen())
            return ForwardToMenu(eventId, param);
        if (mouse->action == 1 && (mouse->button == 1 || !IsLeftButtonOnly()))
        {
            ButtonMenuOpenNotify_Kelt opening{UIA_Event::MOUSE_BUTTON, param, &menu};
            // Listeners run before Open because Open computes the layout from the items they may
            // have added.
            NotifyListeners(ControlListener_Kelt::MENU_EVENT, &opening, true);
            if (menuPlacement == 0 || menuPlacement == 1)
                menu.Open(rect.left, menuPlacement == 1 ? rect.bottom : rect.top, container, true, false);
            return SwitchControl_Kelt::OnEvent(eventId, param);
        }
        if (mouse->action == 2 && menu.IsOpen())
        {
            // The switch's release ends its press (and any capture of it);
            // then the button holds the mouse for the open menu, so that a
            // press outside the menu reaches the menu and closes it.
            const bool answer = SwitchControl_Kelt::OnEvent(eventId, param);
            CaptureMouse();
            return answer;
        }
    }
    if (param != nullptr && eventId == UIA_Event::MOUSE_MOVE && menu.IsOpen())
    {
        SwitchControl_Kelt::OnEvent(eventId, param);
        CaptureMouse();
        ForwardToMenu(eventId, param);
        return true;
    }
    if (param != nullptr && eventId == UIA_Event::KEY_DOWN && menu.IsOpen() &&
        (static_cast<const UIA_KeyDownEvent*>(param)->keyCode & 0xFFFF) == UIA_KEY_ESCAPE)
    {
        // CloseAll sends no event, so OnMenuEvent does not run and the press and capture have to
        // be ended here.
        PopupMenu_Kelt::CloseAll();
        if (GetMode() == 0)
            EndPress(0, nullptr);
        if (HasMouseCapture())
            ReleaseMouse();
        return true;
    }
    return SwitchControl_Kelt::OnEvent(eventId, param);
}

void ButtonMenu_Kelt::SetContainer(Form_Kelt* form)
{
    SwitchControl_Kelt::SetContainer(form);
    menu.SetId(id);
    // The container can be set more than once; a second AddListener could report each choice
    // twice.
    if (!listenerAttached)
    {
        menu.AddListener(&listener);
        listenerAttached = true;
    }
    ShowSelectedItem();
}

void ButtonMenu_Kelt::DetachContainer()
{
    if (menu.IsOpen())
        PopupMenu_Kelt::CloseAll();
    SwitchControl_Kelt::DetachContainer();
}

// Item values skip separators while indices count them: "A,-,B" gives B the value 1 but the index
// 2, and the index is what becomes the switch state.
void ButtonMenu_Kelt::SetItems(const char* list)
{
    menu.Clear();
    if (list == nullptr || *list == '\0')
        return;
    const std::string text(list);
    int32_t counter = 0;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (piece == "-")
            menu.AddSeparator();
        else
            menu.AddItem(piece.c_str(), nullptr, counter++);
        // After a trailing comma, start would equal the text's size, which the loop condition
        // still admits, and an empty item would be added.
        if (comma == std::string::npos || comma + 1 == text.size())
            break;
        start = comma + 1;
    }
}

void ButtonMenu_Kelt::SetSelection(int32_t index)
{
    SetState(index);
    menu.SetChosenIndex(index);
    ShowSelectedItem();
}

void ButtonMenu_Kelt::ShowSelectedItem()
{
    if (!showSelection)
        return;
    // The menu returned may be a nested one, so the index belongs to its items and not to those of
    // the button's own menu.
    PopupMenu_Kelt* holder = menu.GetSelectedItem();
    if (holder == nullptr)
        return;
    const int32_t index = holder->GetChosenIndex();
    if (index < 0 || index >= static_cast<int32_t>(holder->GetItems().size()))
        return;
    SetTextFromString(holder->GetItems()[static_cast<size_t>(index)].caption);
}

bool ButtonMenu_Kelt::Read(GP_DataStream& stream)
{
    if (!SwitchControl_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, BUTTON_MENU_RECORD_VERSION, "kelt/src/Menus/ButtonMenu_Kelt.cpp", __LINE__,
                                "Invalid ButtonMenu control resource version!", version))
        return false;
    // A version 1 record leaves the flag at its present value, which is true for a new button.
    if (version >= 2)
        showSelection = stream.ReadBool() != 0;
    return menu.Read(stream);
}

bool ButtonMenu_Kelt::Write(GP_DataStream& stream) const
{
    if (!SwitchControl_Kelt::Write(stream))
        return false;
    stream.WriteInt32(BUTTON_MENU_RECORD_VERSION);
    stream.WriteByte(showSelection ? 1 : 0);
    return menu.Write(stream);
}
