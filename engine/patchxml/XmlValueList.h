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

#include <cstdint>
#include <memory>
#include <vector>

struct XmlValuePair
{
    const char* name = nullptr;
    const char* value = nullptr;
};

struct XmlValueList
{
    int32_t tag = 0;
    std::vector<XmlValuePair> pairs;
};

using XmlValueListPtr = std::unique_ptr<XmlValueList>;
