#pragma once

// Slot A of the master column: the chorus and reverb pages.
//
// - MasterChorusReverbQuickForm (FRM 25): chorus and reverb on/off and
//   their type menus; switches 8 and 9 open the chorus and the reverb edit
//   page; F5 toggles the chorus, F6 the reverb.
// - MasterChorusEditForm (FRM 28): chorus on/off and its rate, depth and
//   return knobs, each with a label showing its value; F5 toggles it.
// - MasterReverbEditForm (FRM 29): reverb on/off, its two-position type
//   knob (whose label shows the script's type text), time and return; F6
//   toggles it.
//
// The edit pages' switch 10 leads back to the quick page. Every control is
// a "Master Control" script control of the default multi.
//
// GUI thread only.

#include "VODivevoUI/Forms/MasterPage.h"

class MasterChorusReverbQuickForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 25;
    MasterChorusReverbQuickForm();
};

class MasterChorusEditForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 28;
    MasterChorusEditForm();
};

class MasterReverbEditForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 29;
    MasterReverbEditForm();
};
