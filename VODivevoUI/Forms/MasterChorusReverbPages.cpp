/*
 * Describes three pages purely as constant tables and hands them to the MasterPage constructor;
 * binding, page switching and key toggling all run in that base class. MasterPage keeps spans
 * rather than copies, so the tables have to be static data that outlives each page. Both edit
 * pages share one table for the way back.
 */
#include "VODivevoUI/Forms/MasterChorusReverbPages.h"

namespace
{
constexpr const char* MASTER = MasterPage::MASTER_CONTROL;
using Slot = MasterPage::Slot;
using PageSwitch = MasterPage::PageSwitch;
using ToggleKey = MasterPage::ToggleKey;

// The slot's selector values.
constexpr int32_t CHORUS_EDIT = 0;
constexpr int32_t REVERB_EDIT = 1;
// MasterForm.cpp uses these values as indices into row 0 of SELECTOR_FORMS, {28, 29, 25}: 2 leads
// to form 25.
constexpr int32_t QUICK = 2;

constexpr ParamBinding QUICK_BINDINGS[] = {
    {4, ParamKind::BUTTON, 0, MASTER, "Chorus"},
    {11, ParamKind::MENU, 0, MASTER, "ChorusType"},
    {5, ParamKind::BUTTON, 0, MASTER, "Reverb"},
    {10, ParamKind::MENU, 0, MASTER, "ReverbType"},
};
constexpr PageSwitch QUICK_SWITCHES[] = {{8, Slot::CHORUS_REVERB, CHORUS_EDIT}, {9, Slot::CHORUS_REVERB, REVERB_EDIT}};
// The keys point at records by index, so reordering QUICK_BINDINGS would make them toggle
// something else.
constexpr ToggleKey QUICK_KEYS[] = {{MasterPage::KEY_F5, &QUICK_BINDINGS[0]}, {MasterPage::KEY_F6, &QUICK_BINDINGS[2]}};

// The trailing number is the knob's value label: the rate shows in label 2.
constexpr ParamBinding CHORUS_BINDINGS[] = {
    {8, ParamKind::BUTTON, 0, MASTER, "Chorus"},
    {5, ParamKind::KNOB, 0, MASTER, "C_Rate", 2},
    {6, ParamKind::KNOB, 0, MASTER, "C_Depth", 3},
    {7, ParamKind::KNOB, 0, MASTER, "C_Return", 4},
};
constexpr ToggleKey CHORUS_KEYS[] = {{MasterPage::KEY_F5, &CHORUS_BINDINGS[0]}};

// Label 5 is the type knob's value label and the script's type label: bound
// last, the script's text is what it shows.
constexpr ParamBinding REVERB_BINDINGS[] = {
    {8, ParamKind::BUTTON, 0, MASTER, "Reverb"},  {1, ParamKind::KNOB, 0, MASTER, "Ba_Re", 5},
    {5, ParamKind::LABEL, 0, MASTER, "Ba_Re_label"}, {7, ParamKind::KNOB, 0, MASTER, "R_Time", 4},
    {9, ParamKind::KNOB, 0, MASTER, "R_Return", 11},
};
constexpr ToggleKey REVERB_KEYS[] = {{MasterPage::KEY_F6, &REVERB_BINDINGS[0]}};

constexpr PageSwitch BACK_SWITCHES[] = {{10, Slot::CHORUS_REVERB, QUICK}};
} // namespace

MasterChorusReverbQuickForm::MasterChorusReverbQuickForm()
    : MasterPage(__FILE__, __LINE__, QUICK_BINDINGS, QUICK_SWITCHES, QUICK_KEYS)
{
}

MasterChorusEditForm::MasterChorusEditForm()
    : MasterPage(__FILE__, __LINE__, CHORUS_BINDINGS, BACK_SWITCHES, CHORUS_KEYS)
{
}

MasterReverbEditForm::MasterReverbEditForm()
    : MasterPage(__FILE__, __LINE__, REVERB_BINDINGS, BACK_SWITCHES, REVERB_KEYS)
{
}
