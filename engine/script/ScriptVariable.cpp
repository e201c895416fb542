/*
 * Sets up script variables with their starting contents. Each constructor of a derived class
 * passes the name and a type tag to the shared base; the tag is fixed by the class except for
 * integer variables, whose caller chooses it.
 */
#include "engine/script/ScriptVariable.h"

#include <algorithm>

ScriptVariable::ScriptVariable(const char* variableName, int32_t variableType)
    : name(variableName), type(variableType)
{
}

ScriptIntVariable::ScriptIntVariable(const char* variableName, int32_t variableType, int32_t initial)
    : ScriptVariable(variableName, variableType), value(initial)
{
}

ScriptRefVariable::ScriptRefVariable(const char* variableName) : ScriptVariable(variableName, vartype::ALIAS)
{
}

ScriptPolyVariable::ScriptPolyVariable(const char* variableName, int32_t initial)
    : ScriptVariable(variableName, vartype::POLYPHONIC), values(new int32_t[EVENT_SLOTS]),
      initialValue(initial)
{
    // new int32_t[] leaves the slots uninitialised, so this fill gives each one its starting
    // value.
    std::fill_n(values.get(), EVENT_SLOTS, initial);
}

// Clamping comes before the cast: -1 would otherwise become a huge size_t, and here gives no
// cells.
ScriptIntArrayVariable::ScriptIntArrayVariable(const char* variableName, int32_t size)
    : ScriptVariable(variableName, vartype::INT_ARRAY), cells(static_cast<size_t>(std::max(size, 0)), 0)
{
}

ScriptStringVariable::ScriptStringVariable(const char* variableName)
    : ScriptVariable(variableName, vartype::STRING)
{
}

ScriptStringArrayVariable::ScriptStringArrayVariable(const char* variableName, int32_t size)
    : ScriptVariable(variableName, vartype::STRING_ARRAY),
      cells(static_cast<size_t>(std::max(size, 0)), ScriptText{})
{
}
