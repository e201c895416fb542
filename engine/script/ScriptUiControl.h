#pragma once

// The records of a script's UI controls, one list per kind in the program:
// buttons, menus, knobs, value edits, labels and tables. A control variable
// holds the index of its record in its list.
//
// Threads: created while the script compiles; the audio thread changes
// values while callbacks run, the user interface reads them (under the
// engine lock).

#include "engine/content/String.h"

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
    String text;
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
