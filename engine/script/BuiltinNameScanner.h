#pragma once

// Decides whether a name is one of the 272 built-in names of the script
// language (ScriptConstants.h) and which: its id 0..271, or -1. Names
// compare exactly and case-sensitively: "$mark_1" and "$MARK_1X" are no
// built-ins.
//
// Every engine owns one, and the compile-time name resolution and the
// restores of persistent values by name use it. It holds no state: a lookup
// reads a sorted table fixed at build time, so lookups on several threads
// at once (a compile and an init run's persistent-value restore) are safe.

#include <cstddef>
#include <cstdint>
#include <string_view>

class BuiltinNameScanner
{
public:
    // Makes sure the table of constant values is filled.
    BuiltinNameScanner();

    // The id of the built-in name that equals the whole name, else -1 (null
    // and empty names included).
    int32_t Lookup(const char* name) const noexcept;
    int32_t Lookup(std::string_view name) const noexcept;

    // The id of the longest built-in name that the text begins with, and its
    // length in matchLength; -1 with matchLength 0 when none does.
    int32_t LongestPrefix(std::string_view text, size_t& matchLength) const noexcept;
};
