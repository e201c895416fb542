#pragma once

// The name/value lists through which the patch format carries the plain
// settings of containers, programs, groups and zones (the "Parameters"
// element of each object element).
//
// The model knows the keys and their value forms; the patch format knows the
// text of the file. A reader hands an object the pairs of one list
// (ParameterSource); a writer hands the object a sink that turns each pair
// into one line of the file (ParameterSink, which also escapes texts).
//
// Conventions, those of every element of the format: pairs are applied in
// list order; a name matches a key exactly, letter case included; unknown
// names are passed over; a key that occurs twice keeps its last value; a
// missing key leaves its field as it was. Integers read as atoi reads them
// and floats as atof, in decimal only (no hexadecimal, infinity or NaN:
// engine/content/PatchNumbers.h), 0 for text without a number; a flag is set
// only by the exact text "yes". Integers are written "%d", floats "%.23g" of
// the value widened to double, flags "yes" or "no", enumerations as their
// words.
// Values read are kept inside each field's limits (qualities 0..2, keys
// 0..127, channels -1..64, indexes -1 and up) so that no later use can
// address memory outside an array.

#include "engine/content/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class ParameterSource
{
public:
    virtual ~ParameterSource() = default;
    virtual int32_t Count() const = 0;
    // Name and value of pair i (0..Count - 1); never null.
    virtual const char* Name(int32_t i) const = 0;
    virtual const char* Value(int32_t i) const = 0;
};

class ParameterSink
{
public:
    virtual ~ParameterSink() = default;
    // One pair; the value is the raw text (the sink escapes it).
    virtual void Write(const char* name, const char* value) = 0;

    void WriteInt(const char* name, int32_t value);
    // "%.23g" of the value widened to double; a sink with a number form of
    // its own (the patch dialect's three-digit exponents) overrides it.
    virtual void WriteFloat(const char* name, float value);
    void WriteFlag(const char* name, bool value);
    void WriteText(const char* name, const String& value);
};

// Applies the pairs of a list in order through handler(name, value), which
// answers whether it knew the name; answers how many pairs it knew.
template <typename Handler> int32_t ApplyParameters(const ParameterSource& list, Handler&& handler)
{
    int32_t applied = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
    {
        const char* name = list.Name(i);
        const char* value = list.Value(i);
        if (name != nullptr && value != nullptr && handler(name, value))
            ++applied;
    }
    return applied;
}

// Finds the keys of a reader's table by name, for the pairs of one list:
// the index of the key equal to the name, or -1. A list mostly holds its keys
// in the order the writer writes them, which is the table's, so the key
// after the one found last is tried first and the whole table only when that
// one differs. Keys are distinct; the answer is the one a chain of
// comparisons over the table would give.
template <size_t N> class KeyFinder
{
public:
    explicit KeyFinder(const char* const (&table)[N]) noexcept : keys(table) {}

    int32_t Find(const char* name) noexcept
    {
        if (next < N && std::strcmp(keys[next], name) == 0)
            return static_cast<int32_t>(next++);
        for (size_t i = 0; i < N; ++i)
        {
            if (std::strcmp(keys[i], name) == 0)
            {
                next = i + 1;
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

private:
    const char* const (&keys)[N];
    size_t next = 0;
};

// Value conversions of the format: decimal text only, in every locale (no
// hexadecimal, infinity or NaN; PatchNumbers.h), floats kept finite.
int32_t ParseParameterInt(const char* text) noexcept;
float ParseParameterFloat(const char* text) noexcept;
bool ParseParameterFlag(const char* text) noexcept;
