#pragma once

// The records of a script's UI controls, one list per kind in the program:
// buttons, menus, knobs, value edits, labels and tables. A control variable
// holds the index of its record in its list.
//
// Positions are cells 0..5 of the script page's 6 x 6 grid (-1: not
// placed). A menu's value is the index of its selected item; a table's
// cells hold its values, size of them in use.
//
// Threads: created while the script compiles; the audio thread changes
// values and label texts while callbacks run, the user interface reads them
// without a lock. A label's text is a fixed buffer, so that add_text_line
// and set_text allocate nothing on the audio thread and a text the user
// interface holds stays valid while the script exists. Menu items change
// only in the init callback.

#include "engine/content/String.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ScriptCallbackNode;

struct ScriptUiControl
{
    String name; // the variable's name without its prefix
    int32_t value = 0;
    int32_t x = -1; // -1: not placed
    int32_t y = -1;
    const ScriptCallbackNode* callback = nullptr; // the ui_control callback bound to it
};

struct ScriptUiButton : ScriptUiControl
{
};

struct ScriptUiRange : ScriptUiControl
{
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t displayRatio = 1;
};
struct ScriptUiKnob : ScriptUiRange
{
};
struct ScriptUiValueEdit : ScriptUiRange
{
};

struct ScriptUiMenu : ScriptUiControl
{
    std::vector<std::pair<String, int32_t>> items; // text and value
    bool emptyAtNextAdd = true;
};

struct ScriptUiLabel : ScriptUiControl
{
    static constexpr size_t TEXT_CHARS = 1023; // longer texts are cut

    char text[TEXT_CHARS + 1] = {};
    int32_t width = 0;
    int32_t height = 0;
};

struct ScriptUiTable : ScriptUiControl
{
    static constexpr int32_t MAX_CELLS = 128;

    int32_t cells[MAX_CELLS] = {};
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t range = 0;
};
