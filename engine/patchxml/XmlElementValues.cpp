/*
 * Forms the V lines and tags of the patch elements and reads single values back. The writers end
 * in WriteXmlLine, which adds the indentation and the line feed. Text must be escaped once on its
 * way there, either by WriteXmlValueEscaped or when XmlLineSink collects it. The sink holds its
 * pairs until WriteElement, because the opening tag depends on whether there are any.
 */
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
    // XmlEscape changes the string in place, so it works on a copy and the caller's text stays as
    // it was.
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
    // Widening to double is exact, and the number writer stops at 17 significant digits: 0.1f
    // gives 0.10000000149011612.
    WriteXmlLine(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", name, static_cast<double>(value));
}

void WriteXmlValueFlag(FileStream& stream, int32_t level, const char* name, bool value)
{
    WriteXmlValueText(stream, level, name, value ? "yes" : "no");
}

void WriteXmlVersionTag(FileStream& stream, int32_t level, const char* tag, uint16_t version, bool empty)
{
    // High and low byte are printed as separate hexadecimal numbers without padding: 0x60 gives
    // "0.60", 0x0105 gives "1.5".
    WriteXmlLine(stream, level, empty ? "<%s version=\"%x.%x\"/>" : "<%s version=\"%x.%x\">", tag, version >> 8,
                 version & 0xFFu);
}

void WriteXmlIndexTag(FileStream& stream, int32_t level, const char* tag, int32_t index, uint16_t version)
{
    WriteXmlLine(stream, level, "<%s index=\"%d\" version=\"%x.%x\">", tag, index, version >> 8, version & 0xFFu);
}

void WriteXmlTypedTag(FileStream& stream, int32_t level, const char* tag, const char* type, uint16_t version)
{
    WriteXmlLine(stream, level, "<%s type=\"%s\" version=\"%x.%x\">", tag, type != nullptr ? type : "",
                 version >> 8, version & 0xFFu);
}

void WriteXmlEndTag(FileStream& stream, int32_t level, const char* tag)
{
    WriteXmlLine(stream, level, "</%s>", tag);
}

void WriteXmlNoteValue(FileStream& stream, int32_t level, const char* name, const NoteValue& note)
{
    // An unsynced value leaves no line, so a reader that finds no key keeps whatever the note held
    // before.
    if (note.synced)
        WriteXmlValueFloat(stream, level, name, note.noteValue);
}

bool ReadXmlFlag(const char* text) noexcept
{
    return text != nullptr && std::strcmp(text, "yes") == 0;
}

void ReadXmlNoteValue(NoteValue& note, const char* text) noexcept
{
    // The threshold below which a note value counts as none.
    constexpr float NONE_THRESHOLD = 1e-9f;
    note.noteValue = ReadXmlFloat(text);
    note.synced = note.noteValue > NONE_THRESHOLD;
}

int32_t FindXmlWord(const char* const* words, int32_t count, const char* text) noexcept
{
    // A null text ends the loop at once and gives -1. Null table entries are gaps and match
    // nothing; of two equal words the lower position wins.
    for (int32_t i = 0; i < count && text != nullptr; ++i)
        if (words[i] != nullptr && std::strcmp(words[i], text) == 0)
            return i;
    return -1;
}

const char* GetXmlWord(const char* const* words, int32_t count, int32_t value) noexcept
{
    // The answer can also be null inside the table, at a gap.
    return value >= 0 && value < count ? words[value] : nullptr;
}

bool MatchIndexedXmlKey(const char* name, const char* prefix, const char* suffix, int32_t width,
                        int32_t count, int32_t& index) noexcept
{
    const size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(name, prefix, prefixLength) != 0)
        return false;
    // The suffix is compared from where the digits stop, so it must not begin with a digit itself.
    const char* digits = name + prefixLength;
    const char* end = digits;
    int32_t value = 0;
    // At most 9 digits are taken, so the value cannot overflow; a longer
    // number leaves a digit before the suffix and does not match.
    while (*end >= '0' && *end <= '9' && end - digits < 9)
        value = value * 10 + (*end++ - '0');
    const auto length = static_cast<int32_t>(end - digits);
    // Width 0 takes "7" and "0" but not "07"; width 2 takes "07" but not "7". Each index thus has
    // one spelling per width.
    if (length == 0 || (width == 0 ? length > 1 && digits[0] == '0' : length != width))
        return false;
    if (std::strcmp(end, suffix) != 0 || value >= count)
        return false;
    index = value;
    return true;
}

void XmlLineSink::Write(const char* name, const char* value)
{
    // Escaped on entry, so WriteElement must write the text as it is; escaping there again would
    // turn an ampersand's escape into a doubled one.
    String escaped(value != nullptr ? value : "");
    escaped.XmlEscape();
    pairs.emplace_back(name != nullptr ? name : "", escaped.CStr());
}

void XmlLineSink::WriteFloat(const char* name, float value)
{
    // No escaping is needed, since a formatted number holds only digits, sign, point and exponent
    // letter.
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
    // Emptied so that the next object collected by the same sink does not repeat these pairs.
    pairs.clear();
}
