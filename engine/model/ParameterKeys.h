#pragma once

// Key tables of flat settings blocks: which key of a patch list stores
// which field of a block, and in which form.
//
// A reader walks the pairs of a list in order and applies each pair whose
// name equals one of the table's keys exactly (case counts); other names are
// passed over, so the last of repeated keys decides and a missing key leaves
// its field. Forms: a float (ParseParameterFloat), a flag (set only by
// "yes"), an integer (ParseParameterInt), a word of the key's word table (a
// word outside the table leaves the field), a tempo-sync note value (stores
// the value and sets synced when it is greater than 1e-9), or nothing (a key
// that is accepted and ignored).
// The table's order is the written order where a writer uses one.
//
// Pure data and a template; any thread, on blocks the caller owns.

#include "engine/model/ParameterList.h"
#include "engine/params/NoteValue.h"

#include <cstdint>
#include <cstring>
#include <span>

struct ParameterWord
{
    const char* word;
    int32_t value;
};

template <typename Block> struct ParameterKey
{
    const char* name;
    float Block::*floatField = nullptr;
    bool Block::*flagField = nullptr;
    int32_t Block::*intField = nullptr;
    int32_t Block::*wordField = nullptr;
    std::span<const ParameterWord> words = {};
    NoteValue Block::*noteField = nullptr;
};

// Applies one value in the key's form.
template <typename Block> void ApplyParameterKey(Block& block, const ParameterKey<Block>& key, const char* value)
{
    if (key.floatField != nullptr)
        block.*key.floatField = ParseParameterFloat(value);
    else if (key.flagField != nullptr)
        block.*key.flagField = ParseParameterFlag(value);
    else if (key.intField != nullptr)
        block.*key.intField = ParseParameterInt(value);
    else if (key.wordField != nullptr)
    {
        for (const ParameterWord& word : key.words)
            if (std::strcmp(value, word.word) == 0)
            {
                block.*key.wordField = word.value;
                break;
            }
    }
    else if (key.noteField != nullptr)
    {
        NoteValue& note = block.*key.noteField;
        note.noteValue = ParseParameterFloat(value);
        note.synced = static_cast<double>(note.noteValue) > 1e-9;
    }
}

// Applies every pair of the list whose name is one of the keys.
template <typename Block>
void ApplyParameterKeys(Block& block, const ParameterSource& list, std::span<const ParameterKey<Block>> keys)
{
    for (int32_t i = 0; i < list.Count(); ++i)
    {
        const char* name = list.Name(i);
        const char* value = list.Value(i);
        if (name == nullptr || value == nullptr)
            continue;
        for (const ParameterKey<Block>& key : keys)
            if (std::strcmp(name, key.name) == 0)
            {
                ApplyParameterKey(block, key, value);
                break;
            }
    }
}
