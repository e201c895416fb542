#pragma once

// The variable records of a compiled script. A program keeps them in its
// variable list, which owns them; a user variable is addressed by the index
// 32768 + its position there, the built-in variables by 0..34, and -1
// stands for an unresolved name.
//
// Texts are fixed buffers of SCRIPT_TEXT_CAPACITY bytes (320 characters and
// the terminator), so that assigning a text allocates nothing.
//
// Threads: created while the script compiles; the audio thread reads and
// writes the values while callbacks run (under the engine lock).

#include "engine/content/String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ScriptFunction;

// Variable types.
namespace vartype
{
constexpr int32_t INTEGER = 0;
constexpr int32_t ALIAS = 1;      // a by-reference parameter bound to another variable
constexpr int32_t POLYPHONIC = 2; // one value per event slot
constexpr int32_t INT_ARRAY = 3;
constexpr int32_t STRING = 4;
constexpr int32_t STRING_ARRAY = 5;
constexpr int32_t BUTTON = 8; // value: index of the control record in its list
constexpr int32_t MENU = 9;
constexpr int32_t KNOB = 10;
constexpr int32_t VALUE_EDIT = 11;
constexpr int32_t TABLE = 12;
constexpr int32_t LABEL = 14;
constexpr int32_t CONSTANT = 16;
} // namespace vartype

constexpr int32_t USER_VARIABLE_BASE = 32768;
constexpr size_t SCRIPT_TEXT_CHARS = 320;
constexpr size_t SCRIPT_TEXT_CAPACITY = SCRIPT_TEXT_CHARS + 1;

// A script text: at most 320 characters and the terminator.
using ScriptText = std::array<char, SCRIPT_TEXT_CAPACITY>;

class ScriptVariable
{
public:
    ScriptVariable(const char* variableName, int32_t variableType);
    virtual ~ScriptVariable() = default;
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    String name; // as declared, prefix character included
    int32_t type = vartype::INTEGER;
    bool persistent = false;
    ScriptFunction* scope = nullptr; // null: a script-wide variable
};

// An integer, a constant, or a UI control (the index of its record).
class ScriptIntVariable : public ScriptVariable
{
public:
    ScriptIntVariable(const char* variableName, int32_t variableType, int32_t initial);

    int32_t value = 0;
};

// A by-reference parameter: the index of the variable it stands for, -1
// while unbound.
class ScriptRefVariable : public ScriptVariable
{
public:
    explicit ScriptRefVariable(const char* variableName);

    int32_t value = -1;
};

// One value per event slot, and the value every new note starts from.
class ScriptPolyVariable : public ScriptVariable
{
public:
    static constexpr int32_t EVENT_SLOTS = 8192;

    ScriptPolyVariable(const char* variableName, int32_t initial);

    std::unique_ptr<int32_t[]> values; // EVENT_SLOTS entries, all initial at first
    int32_t initialValue = 0;
};

class ScriptIntArrayVariable : public ScriptVariable
{
public:
    ScriptIntArrayVariable(const char* variableName, int32_t size);

    std::vector<int32_t> cells;
};

class ScriptStringVariable : public ScriptVariable
{
public:
    explicit ScriptStringVariable(const char* variableName);

    ScriptText text = {};
};

class ScriptStringArrayVariable : public ScriptVariable
{
public:
    ScriptStringArrayVariable(const char* variableName, int32_t size);

    std::vector<ScriptText> cells; // every cell empty at first
};
