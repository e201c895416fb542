/*
 * Writes the Sample element of a zone and reads its two entries back from a parameter list. Both
 * readers look their entry up by name, so the order of different entries does not matter.
 */
#include "engine/patchxml/SampleElement.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"

#include <cstring>

namespace
{
// The value of the first pair of that name; null when there is none.
const char* FindValue(const ParameterSource& list, const char* name)
{
    for (int32_t i = 0; i < list.Count(); ++i)
        if (std::strcmp(list.Name(i), name) == 0)
            return list.Value(i);
    return nullptr;
}
} // namespace

void WriteSampleElement(FileStream& stream, int32_t indent, const Path& storedPath, bool purged)
{
    WriteXmlLine(stream, indent, "<Sample>");
    const String stored = storedPath.IsEmpty() ? String("") : storedPath.Serialize();
    WriteXmlValueEscaped(stream, indent + 1, "file_ex2", stored);
    WriteXmlValueFlag(stream, indent + 1, "purged", purged);
    WriteXmlEndTag(stream, indent, "Sample");
}

Path ReadStoredSamplePath(const ParameterSource& list, const Path& folder)
{
    Path path;
    const char* stored = FindValue(list, "file_ex2");
    // A missing entry and an empty one give the same empty path, so a caller has one case to test.
    if (stored == nullptr || stored[0] == '\0')
        return path;
    path.Deserialize(String(stored));
    if (!path.IsEmpty() && path.GetKind() != PathKind::InLibrary)
    {
        path.MakeAbsolute(folder);
        path.Normalize();
    }
    return path;
}

bool IsSampleElementPurged(const ParameterSource& list)
{
    // Without a "purged" entry the lookup hands on a null pointer, which ReadXmlFlag has to
    // accept.
    return ReadXmlFlag(FindValue(list, "purged"));
}
