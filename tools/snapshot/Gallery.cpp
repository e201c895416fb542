/*
 * Puts a form's controls into fixed states so that one picture shows them together. BuildGallery
 * loads the form through the snapshot, finds controls by id, sets some states by direct calls and
 * reaches others by mouse events sent to the window, then adds a tree and a list made in code. The
 * order matters: the menu must be open before its item area is read, the text edit starts after
 * the last click, and the closing ticks come when the states are set.
 */
#include "tools/snapshot/Gallery.h"

#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/ListControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TreeControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include "uia/src/UIA_Events.h"

namespace snapshotprogram
{

namespace
{
// A dynamic_cast gives null for a null pointer and for a control of another type alike, so one
// null test at the caller covers both.
template <typename T> T* Find(Form_Kelt& form, int32_t id)
{
    return dynamic_cast<T*>(form.FindControl(id));
}

// The centre of a control, as the mouse would reach it.
GP_Point Centre(const Control_Kelt& control)
{
    // Whole-number halves: a control from 10 to 200 has its centre at 105. The point goes into
    // window events unchanged, with no conversion between form and window coordinates.
    const GP_Rect& r = control.GetRect();
    return GP_Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A tree of instrument families: one open, one closed, a selected and a
// marked item, and enough rows for its scroll bar.
void AddTree(Form_Kelt& form)
{
    auto* tree = new TreeControl_Kelt;
    tree->SetId(GALLERY_TREE);
    tree->SetRect(GP_Rect{10, 380, 200, 470});
    tree->SetBackgroundColour(0xFF1A1610);
    tree->SetSelectionColour(0x80FFD281);
    form.AddControl(tree);
    tree->SetFontId(1);
    TreeItem_Kelt* root = tree->GetRoot();
    tree->RenameItem(root, "Instruments");
    TreeItem_Kelt* pianos = tree->AddItem(root, "Pianos");
    tree->AddItem(pianos, "Acoustic Grand Piano");
    tree->SetSelected(tree->AddItem(pianos, "Bright Acoustic Piano"), true);
    tree->AddItem(pianos, "Electric Grand Piano");
    tree->SetExpanded(pianos, true);
    // Organs gets a child but no SetExpanded call, unlike Pianos: it is the closed family.
    TreeItem_Kelt* organs = tree->AddItem(root, "Organs");
    tree->AddItem(organs, "Drawbar Organ");
    tree->SetMarked(tree->AddItem(root, "Drum kits"), true);
    tree->AddItem(root, "Strings");
}

// A list of programs sorted by name: a selected row, a marked row and a
// name too long for its column.
void AddList(Form_Kelt& form)
{
    auto* list = new ListControl_Kelt;
    list->SetId(GALLERY_LIST);
    list->GetHeaderItem().SetFontId(4);
    list->GetHeaderItem().SetKind(PanelItem_Kelt::KIND_COLOUR);
    list->GetHeaderItem().SetColour(0xFF604F2F);
    list->GetRowItem().SetFontId(1);
    list->SetBackgroundColour(0xFF1A1610);
    list->SetBarColour(0xFF8C7A52);
    list->SetColours(0x80FFD281, 0x80806A3F, 0xFF3E3524);
    list->SetRect(GP_Rect{210, 380, 630, 470});
    form.AddControl(list);
    list->SetColumn(0, "Program", 50);
    list->SetColumn(1, "Name", 150, 40);
    list->SetColumn(2, "Family", 120);
    // The rows are out of name order, so the sort below has work to do: program 25 is added last,
    // yet "Acoustic Guitar (nylon)" comes second by ascending name.
    const char* const rows[][3] = {{"1", "Acoustic Grand Piano", "Piano"},
                                   {"17", "Drawbar Organ", "Organ"},
                                   {"41", "Violin", "Strings"},
                                   {"57", "Trumpet", "Brass"},
                                   {"89", "Pad 1 (new age) with a long name", "Synth Pad"},
                                   {"25", "Acoustic Guitar (nylon)", "Guitar"}};
    for (const auto& row : rows)
        list->AddRow({row[0], row[1], row[2]});
    list->SortByColumn(1);
    list->SetRowSelected(1, true, false, false);
    list->SetRowMarked(4, true);
}
} // namespace

// Fails before any state is set, either when the load fails or when one of the five controls
// looked up first is missing. The controls looked up later are optional: an absent id is passed
// over.
bool BuildGallery(FormSnapshot& snapshot, std::string& error)
{
    // Menus in the player's colours and font, as the player's start-up sets them.
    const PopupMenu_Kelt::Style library = PopupMenu_Kelt::GetDefaultStyle();
    PopupMenu_Kelt::SetDefaultStyle(
        PopupMenu_Kelt::Style{2, 0xFF382F19, 0xFF604F2F, 0xFFFFD281, 0xFFFFD281, false});
    const bool loaded = snapshot.Load(GALLERY_FRM, 1, 1, error, GALLERY_PICTURE_MAP);
    // The default style is shared by the whole program, so the saved copy goes back before the
    // result of the load is tested; a failed load restores it too.
    PopupMenu_Kelt::SetDefaultStyle(library);
    if (!loaded)
        return false;
    Form_Kelt& form = *snapshot.GetForm();
    FormWindow_Kelt& window = snapshot.Window();
    auto* pressed = Find<SwitchControl_Kelt>(form, GALLERY_PRESSED_SWITCH);
    auto* hovered = Find<SwitchControl_Kelt>(form, 13);
    auto* disabled = Find<SwitchControl_Kelt>(form, 14);
    auto* editing = Find<ValueEditControl_Kelt>(form, GALLERY_EDITING_VALUE);
    auto* menu = Find<ButtonMenu_Kelt>(form, GALLERY_OPEN_MENU);
    // These five pointers are used below without another test, so all of them are checked here.
    if (pressed == nullptr || hovered == nullptr || disabled == nullptr || editing == nullptr ||
        menu == nullptr)
    {
        error = "the gallery form lacks its controls";
        return false;
    }
    pressed->SetPressed(true);
    disabled->SetEnabled(false);
    // The hovered state has no direct call here; it comes from a mouse move through the window,
    // the way a real pointer would cause it.
    GP_Point over = Centre(*hovered);
    UIA_MouseMoveEvent move{over.x, over.y, 0};
    window.HandleEvent(UIA_Event::MOUSE_MOVE, &move);

    if (auto* v = Find<ValueEditControl_Kelt>(form, 21))
        v->SetValue(Value_Kelt(12.5f), false, 0, nullptr, true);
    editing->SetValue(Value_Kelt(64, Value_Kelt::KIND_MIDI_VALUE), false, 0, nullptr, true);
    if (auto* v = Find<ValueEditControl_Kelt>(form, 23))
        v->SetValue(Value_Kelt(0, Value_Kelt::KIND_CHANNEL), false, 0, nullptr, true);

    const struct
    {
        int32_t id;
        float value;
    } selectors[] = {{31, 0.7f}, {32, 0.25f}, {33, 10.0f}, {34, 64.0f}};
    // Values are passed as they stand, with no scaling: id 31 gets 0.7 and id 34 gets 64.
    for (const auto& s : selectors)
        if (auto* selector = Find<SelectorControl_Kelt>(form, s.id))
            selector->SetValue(s.value);
    if (auto* level = Find<LevelMonitorControl_Kelt>(form, 35))
        level->SetLevel(128);
    if (auto* level = Find<LevelMonitorControl_Kelt>(form, 36))
        level->SetLevel(240);
    if (auto* chosen = Find<ButtonMenu_Kelt>(form, 51))
        chosen->SetSelection(3);
    AddTree(form);
    AddList(form);

    // The open menu: more programs than fit the form's height, opened by a
    // click on its button, an item under the mouse, scrolled by the wheel.
    std::string items;
    for (int32_t i = 1; i <= 40; ++i)
    {
        // The comma goes before each item but the first, giving "Program 1,Program 2" up to
        // "Program 40" with no empty item at the end.
        if (i > 1)
            items.push_back(',');
        items.append("Program ");
        items.append(std::to_string(i));
    }
    menu->SetItems(items.c_str());
    const GP_Point button = Centre(*menu);
    // Press and release share one point, the button's centre, and differ only in their last field,
    // so together they make a click.
    UIA_MouseButtonEvent press{button.x, button.y, 0, 1, 1};
    window.HandleEvent(UIA_Event::MOUSE_BUTTON, &press);
    UIA_MouseButtonEvent release{button.x, button.y, 0, 1, 2};
    window.HandleEvent(UIA_Event::MOUSE_BUTTON, &release);
    // The next two events are placed by the menu's item area and item height, so these are read
    // only after the click that opens it.
    const PopupMenu_Kelt& open = menu->GetMenu();
    UIA_MouseWheelEvent wheel{open.GetItemArea().left + 4, open.GetItemArea().top + 40, 0, -3 * 120};
    window.HandleEvent(UIA_Event::MOUSE_WHEEL, &wheel);
    // Three item heights plus 2 reaches into the fourth row's band: with items 16 high, that is 50
    // below the top of the item area. The move follows the wheel, so the item under the mouse is
    // one of the scrolled list.
    UIA_MouseMoveEvent onItem{open.GetItemArea().left + 4,
                              open.GetItemArea().top + 3 * open.GetItemHeight() + 2, 0};
    window.HandleEvent(UIA_Event::MOUSE_MOVE, &onItem);
    // Last, since a click elsewhere would end it: a text being typed.
    editing->StartTextEdit();

    // The load does no tick of its own and the caller adds none for the gallery, so these ticks
    // also draw the picture that is written.
    for (int32_t i = 0; i < GALLERY_TICKS; ++i)
        snapshot.Tick();
    return true;
}

} // namespace snapshotprogram
