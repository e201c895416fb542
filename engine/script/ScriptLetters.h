#pragma once

// The one-character codes through which the grammar's actions tell the node
// factories what to build, and their lookup: each factory keeps a table of
// its codes and the kind each stands for.

#include <cstddef>
#include <cstdint>

struct ScriptLetter
{
    char letter;
    int32_t kind;
};

// The kind of letter in table, or otherwise when the table lacks it.
template <size_t N>
constexpr int32_t KindOfLetter(const ScriptLetter (&table)[N], char letter, int32_t otherwise) noexcept
{
    for (const ScriptLetter& entry : table)
        if (entry.letter == letter)
            return entry.kind;
    return otherwise;
}
