/*
 * Writes a zone's slice boundaries as nested elements and rebuilds them from one flat list of
 * pairs. The reader collects everything first and hands it to the zone in a single Assign.
 */
#include "engine/patchxml/SliceElement.h"

#include "engine/model/Zone.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>
#include <vector>

void WriteZoneSlices(const Zone& zone, FileStream& stream, int32_t indent)
{
    const int32_t count = zone.slices.Count();
    if (count <= 0)
    {
        WriteXmlLine(stream, indent, "<Slices/>");
        return;
    }
    WriteXmlLine(stream, indent, "<Slices>");
    for (int32_t i = 0; i < count; ++i)
    {
        WriteXmlLine(stream, indent + 1, "<Slice index=\"%d\">", i);
        WriteXmlValueInt(stream, indent + 2, "position", zone.slices.Position(i));
        WriteXmlValueInt(stream, indent + 2, "flags", zone.slices.Flags(i));
        WriteXmlEndTag(stream, indent + 1, "Slice");
    }
    WriteXmlEndTag(stream, indent, "Slices");
}

int32_t ReadZoneSlices(Zone& zone, const ValueList& list)
{
    std::vector<SliceList::Entry> entries;
    ApplyParameters(list, [&entries](const char* name, const char* value) {
        // The index value itself is not used: the pairs index, position 100, index, position 200
        // give two entries in that order, each with flags 0.
        if (std::strcmp(name, "index") == 0)
            entries.push_back({0, 0});
        else if (entries.empty())
            return false;
        else if (std::strcmp(name, "position") == 0)
            entries.back().position = ReadXmlInt(value);
        else if (std::strcmp(name, "flags") == 0)
            entries.back().flags = ReadXmlInt(value);
        else
            return false;
        return true;
    });
    // Cleared before the list is assigned, so both are reset even when Assign fails.
    zone.startSlice = -1;
    zone.endSlice = -1;
    if (!zone.slices.Assign(entries))
        return 0;
    // Counted in the zone, not in entries, since boundaries at the same position are merged.
    return zone.slices.Count();
}
