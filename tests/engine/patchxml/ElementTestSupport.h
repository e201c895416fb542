#pragma once

// Helpers for the element reader and writer tests: value lists built from
// literal pairs, and the lists the grammar hands over for a written element
// read back inside a Z2_Preset document.

#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlValueList.h"

#include "tests/engine/patchxml/XmlTestSupport.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace elementtest
{

// Whether text holds line as a whole line.
inline bool HasLine(const std::string& text, const std::string& line)
{
    return text.find(line + "\n") != std::string::npos;
}

// The V line of a name and value, as the line writer writes it.
inline std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>";
}

// How often piece occurs in text (overlapping occurrences count).
inline int32_t CountOf(const std::string& text, const std::string& piece)
{
    int32_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A list of literal pairs (the texts must outlive the list).
inline ValueList List(std::initializer_list<std::pair<const char*, const char*>> pairs, int32_t tag = 0)
{
    ValueList list;
    list.tag = tag;
    for (const auto& [name, value] : pairs)
        list.pairs.push_back({name, value});
    return list;
}

// Keeps the first and second lists of every element the grammar hands over.
class KeepingReceiver : public xmltest::Recorder
{
public:
    void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second, XmlValueListPtr) override
    {
        kinds.push_back(kind);
        lists.push_back(std::move(first));
        seconds.push_back(std::move(second));
    }
    std::vector<int32_t> kinds;
    std::vector<XmlValueListPtr> lists;
    std::vector<XmlValueListPtr> seconds;
};

// Parses a written element that a Z2_Preset may hold (Script,
// PlaybackMode, Z2_Effect); the lists stay valid while the reader lives.
class PresetReader
{
public:
    explicit PresetReader(const std::string& element)
        : scanner("<?xml version=\"1.0\"?>\n<Z2_Preset version=\"0.50\">\n" + element + "</Z2_Preset>\n")
    {
        result = ParsePatchXml(scanner, receiver);
    }
    const ValueList& First() const { return *receiver.lists.at(0); }
    const ValueList* Second() const { return receiver.seconds.at(0).get(); }

    xmltest::TextScanner scanner;
    KeepingReceiver receiver;
    int32_t result = -1;
};

} // namespace elementtest
