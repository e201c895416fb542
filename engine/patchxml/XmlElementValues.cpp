#include "engine/patchxml/XmlElementValues.h"

#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

void WriteXmlValueText(FileStream& stream, int32_t level, const char* name, const char* text)
{
    WriteXmlLine(stream, level, "<V name=\"%s\" value=\"%s\"/>", name, text != nullptr ? text : "");
}

void WriteXmlValueEscaped(FileStream& stream, int32_t level, const char* name, const String& text)
{
    String escaped(text);
    escaped.XmlEscape();
    WriteXmlValueText(stream, level, name, escaped.CStr());
}

void WriteXmlValueInt(FileStream& stream, int32_t level, const char* name, int32_t value)
{
    WriteXmlLine(stream, level, "<V name=\"%s\" value=\"%d\"/>", name, value);
}

void WriteXmlValueFloat(FileStream& stream, int32_t level, const char* name, float value)
{
    WriteXmlLine(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", name, static_cast<double>(value));
}

void WriteXmlValueFlag(FileStream& stream, int32_t level, const char* name, bool value)
{
    WriteXmlValueText(stream, level, name, value ? "yes" : "no");
}

void WriteXmlVersionTag(FileStream& stream, int32_t level, const char* tag, uint16_t version, bool empty)
{
    WriteXmlLine(stream, level, empty ? "<%s version=\"%x.%x\"/>" : "<%s version=\"%x.%x\">", tag, version >> 8,
                 version & 0xFFu);
}

void WriteXmlIndexTag(FileStream& stream, int32_t level, const char* tag, int32_t index, uint16_t version)
{
    WriteXmlLine(stream, level, "<%s index=\"%d\" version=\"%x.%x\">", tag, index, version >> 8, version & 0xFFu);
}

void WriteXmlEndTag(FileStream& stream, int32_t level, const char* tag)
{
    WriteXmlLine(stream, level, "</%s>", tag);
}

bool ReadXmlFlag(const char* text) noexcept
{
    return text != nullptr && std::strcmp(text, "yes") == 0;
}

void XmlLineSink::Write(const char* name, const char* value)
{
    String escaped(value != nullptr ? value : "");
    escaped.XmlEscape();
    pairs.emplace_back(name != nullptr ? name : "", escaped.CStr());
}

void XmlLineSink::WriteFloat(const char* name, float value)
{
    pairs.emplace_back(name != nullptr ? name : "", FormatXmlFloat(static_cast<double>(value)));
}

void XmlLineSink::WriteElement(FileStream& stream, int32_t level)
{
    if (pairs.empty())
    {
        WriteXmlLine(stream, level, "<Parameters/>");
        return;
    }
    WriteXmlLine(stream, level, "<Parameters>");
    for (const auto& [name, value] : pairs)
        WriteXmlValueText(stream, level + 1, name.c_str(), value.c_str());
    WriteXmlEndTag(stream, level, "Parameters");
    pairs.clear();
}
