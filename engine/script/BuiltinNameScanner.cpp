/*
 * Finds built-in names by binary search in a copy of the name table that the compiler sorts at
 * build time. Each sorted entry carries its index in the original table, and that index is the id
 * handed out. LongestPrefix repeats the exact lookup on ever shorter beginnings of the text.
 */
#include "engine/script/BuiltinNameScanner.h"

#include "engine/script/BuiltinNames.h"
#include "engine/script/ScriptConstants.h"

#include <algorithm>
#include <array>

namespace
{
struct SortedName
{
    std::string_view name;
    int32_t id = 0;
};

constexpr std::array<SortedName, BUILTIN_NAME_COUNT> SortNames()
{
    std::array<SortedName, BUILTIN_NAME_COUNT> sorted{};
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = {builtinnames::TABLE[i].name, static_cast<int32_t>(i)};
    std::sort(sorted.begin(), sorted.end(),
              [](const SortedName& a, const SortedName& b) { return a.name < b.name; });
    return sorted;
}

constexpr std::array<SortedName, BUILTIN_NAME_COUNT> SORTED = SortNames();

// Every name is different: a sorted table with a repeated name would make
// the lookup ambiguous.
constexpr bool AllNamesDiffer()
{
    for (size_t i = 1; i < SORTED.size(); ++i)
        if (SORTED[i - 1].name == SORTED[i].name)
            return false;
    return true;
}
// A repeated name in the table stops the build here.
static_assert(AllNamesDiffer());

constexpr size_t LongestName()
{
    size_t longest = 0;
    for (const SortedName& entry : SORTED)
        longest = std::max(longest, entry.name.size());
    return longest;
}
constexpr size_t LONGEST_NAME = LongestName();
} // namespace

BuiltinNameScanner::BuiltinNameScanner()
{
    InitScriptConstants();
}

int32_t BuiltinNameScanner::Lookup(const char* name) const noexcept
{
    // A string_view cannot be built from null, so null is answered first.
    return name != nullptr ? Lookup(std::string_view(name)) : -1;
}

int32_t BuiltinNameScanner::Lookup(std::string_view name) const noexcept
{
    // lower_bound gives the first entry not below the name, which may be a mere neighbour or the
    // end; hence the test for equality after it.
    const auto it =
        std::lower_bound(SORTED.begin(), SORTED.end(), name,
                         [](const SortedName& entry, std::string_view n) { return entry.name < n; });
    return it != SORTED.end() && it->name == name ? it->id : -1;
}

int32_t BuiltinNameScanner::LongestPrefix(std::string_view text, size_t& matchLength) const noexcept
{
    // Try each prefix length from the longest name's down.
    int32_t id = -1;
    matchLength = 0;
    // The first hit is the longest. With names "ab" and "abc", the text "abcd" misses at length 4
    // and matches "abc" at 3. Length 0 is not tried, so empty text gives -1.
    for (size_t length = std::min(text.size(), LONGEST_NAME); length > 0; --length)
    {
        id = Lookup(text.substr(0, length));
        if (id >= 0)
        {
            matchLength = length;
            break;
        }
    }
    return id;
}
