#pragma once

// The built-in names of the script language: 237 constants (ids 0..236) and
// 35 built-in variables (ids 237..271, variable index = id - 237), all
// written with the prefix "$" or "%", and the values of the constants.
// BuiltinNameScanner maps a name to its id; the ids follow the order of the
// name table, not the alphabet or the values.
//
// Threads: InitScriptConstants runs once (module start-up, and every
// engine's construction makes sure of it); afterwards the tables are read
// only, from any thread.

#include <cstdint>

constexpr int32_t BUILTIN_CONSTANT_COUNT = 237;
constexpr int32_t BUILTIN_VARIABLE_COUNT = 35;
constexpr int32_t BUILTIN_NAME_COUNT = BUILTIN_CONSTANT_COUNT + BUILTIN_VARIABLE_COUNT;

// Fills the table of constant values. Repeated calls do nothing.
void InitScriptConstants();

// The value of constant id 0..236; 0 for any other id and before
// InitScriptConstants.
int32_t ScriptConstantValue(int32_t id) noexcept;

// The text of built-in name id 0..271 ("$MARK_1"), null for any other id.
const char* BuiltinNameText(int32_t id) noexcept;
