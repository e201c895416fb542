#pragma once

// One value of an element, written as a V line and read back: the shared
// forms every element reader and writer of the patch dialect uses.
//
// Writing: "<V name=\"key\" value=\"...\"/>" through the line writer at the
// given level: integers "%d", floats "%.23g" of the value widened to double
// (the dialect's number forms), flags "yes" or "no", words as they are, and
// free texts escaped (String::XmlEscape). XmlLineSink hands the pairs of an
// object's "Parameters" list to the same lines.
//
// Reading: integers and floats in decimal only (ReadXmlInt, ReadXmlFloat),
// a flag is set exactly by "yes", a version text "major.minor" in
// hexadecimal (ReadXmlVersion).
//
// Any thread; one stream per thread. Never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/String.h"
#include "engine/model/ParameterList.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A word or an already escaped text.
void WriteXmlValueText(FileStream& stream, int32_t level, const char* name, const char* text);
// A free text, escaped here.
void WriteXmlValueEscaped(FileStream& stream, int32_t level, const char* name, const String& text);
void WriteXmlValueInt(FileStream& stream, int32_t level, const char* name, int32_t value);
void WriteXmlValueFloat(FileStream& stream, int32_t level, const char* name, float value);
void WriteXmlValueFlag(FileStream& stream, int32_t level, const char* name, bool value);

// The opening line of an element whose only attribute is its version:
// "<Tag version=\"%x.%x\">", or the empty form "<Tag version=\"%x.%x\"/>".
void WriteXmlVersionTag(FileStream& stream, int32_t level, const char* tag, uint16_t version, bool empty);
// "<Tag index=\"%d\" version=\"%x.%x\">".
void WriteXmlIndexTag(FileStream& stream, int32_t level, const char* tag, int32_t index, uint16_t version);
// "</Tag>".
void WriteXmlEndTag(FileStream& stream, int32_t level, const char* tag);

// True exactly for "yes".
bool ReadXmlFlag(const char* text) noexcept;

// The XML readers' walk over an element's list: a "version" entry goes into
// version (the two-part hexadecimal word) and counts; every other pair goes
// to apply(name, value), which answers whether it knew it. Answers the
// pairs applied.
template <typename Apply> int32_t ApplyXmlEntries(const ParameterSource& list, uint16_t& version, Apply&& apply)
{
    return ApplyParameters(list, [&version, &apply](const char* name, const char* value) {
        if (std::strcmp(name, "version") == 0)
        {
            version = ReadXmlVersion(value);
            return true;
        }
        return apply(name, value);
    });
}

// Collects the pairs of a "Parameters" list (ParameterSink.h) and writes
// them as the element: "<Parameters/>" when there are none, else
// "<Parameters>", one V line per pair at level + 1, "</Parameters>".
class XmlLineSink : public ParameterSink
{
public:
    void Write(const char* name, const char* value) override;
    void WriteFloat(const char* name, float value) override;

    // Writes the element at level and forgets the pairs.
    void WriteElement(FileStream& stream, int32_t level);

private:
    // Name and escaped value of each pair, in order.
    std::vector<std::pair<std::string, std::string>> pairs;
};
