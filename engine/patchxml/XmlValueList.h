#pragma once

// The name/value lists in which the patch XML grammar hands element values
// to the loader.
//
// An XmlValuePair holds two texts of the scanner's value store (or constant
// texts the grammar supplies: "index", "name", "type", "version"); the texts
// stay valid for the whole load and are never copied. An XmlValueList holds
// its pairs by value in document order and a tag: the element's index
// attribute in decimal, or a child-type code, for the elements that set one;
// otherwise the tag carries no meaning. A list travels as an
// XmlValueListPtr: whoever holds the pointer owns the list.
//
// A list is a ParameterSource (engine/model/ParameterList.h), so the objects
// of the model read their "Parameters" lists from it directly. The loader
// calls the two types ValueList and ValueEntry.

#include "engine/model/ParameterList.h"

#include <cstdint>
#include <memory>
#include <vector>

struct XmlValuePair
{
    const char* name = nullptr;
    const char* value = nullptr;
};

struct XmlValueList : public ParameterSource
{
    int32_t tag = 0;
    std::vector<XmlValuePair> pairs;

    int32_t Count() const override { return static_cast<int32_t>(pairs.size()); }
    const char* Name(int32_t i) const override { return Text(pairs[static_cast<size_t>(i)].name); }
    const char* Value(int32_t i) const override { return Text(pairs[static_cast<size_t>(i)].value); }

private:
    static const char* Text(const char* text) { return text != nullptr ? text : ""; }
};

using XmlValueListPtr = std::unique_ptr<XmlValueList>;

using ValueList = XmlValueList;
using ValueEntry = XmlValuePair;
