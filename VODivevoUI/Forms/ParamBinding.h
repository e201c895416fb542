#pragma once

// The record that binds a control of a player form to a parameter of the
// engine's scripts: the section (the title of the script slot that declares
// the parameter), the parameter's name and the control kind, which is also
// the kind of the script control. Records are constants of the forms that
// use them; nothing owns or frees them.

#include <cstdint>

enum class ParamKind : int32_t
{
    BUTTON = 0,     // shown by a switch
    KNOB = 1,       // shown by a selector
    MENU = 2,       // shown by a button menu
    VALUE_EDIT = 3, // shown by a value edit
    LABEL = 4,      // shown by a label, never written
};

struct ParamBinding
{
    // Bit of flags: the write follows the model's all-channels state.
    static constexpr uint32_t FOLLOWS_ALL_CHANNELS = 1;

    int32_t controlId = 0;
    ParamKind kind = ParamKind::BUTTON;
    uint32_t flags = 0;
    const char* section = "";
    const char* name = "";
    int32_t valueLabelId = 0; // knobs: a label showing the raw value, 0 none
    int32_t upSwitchId = 0;   // value edits: a switch stepping up by 1, 0 none
    int32_t downSwitchId = 0; // value edits: a switch stepping down by 1, 0 none
};
