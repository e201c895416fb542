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
#include "engine/params/NoteValue.h"
#include "engine/patchxml/XmlLineWriter.h"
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
// "<Tag type=\"word\" version=\"%x.%x\">", the opening line of a typed child.
void WriteXmlTypedTag(FileStream& stream, int32_t level, const char* tag, const char* type, uint16_t version);
// "</Tag>".
void WriteXmlEndTag(FileStream& stream, int32_t level, const char* tag);

// The note-value key of a tempo-synced value: written ("%.23g" of the note
// value) only while the value is synced.
void WriteXmlNoteValue(FileStream& stream, int32_t level, const char* name, const NoteValue& note);

// True exactly for "yes".
bool ReadXmlFlag(const char* text) noexcept;
// A note-value key read: the note value, synced exactly when it is above
// 1e-9; the other fields stay.
void ReadXmlNoteValue(NoteValue& note, const char* text) noexcept;

// The position of text in a table of words (exact match), -1 when it is
// none of them; and the word at a position, null outside the table.
int32_t FindXmlWord(const char* const* words, int32_t count, const char* text) noexcept;
const char* GetXmlWord(const char* const* words, int32_t count, int32_t value) noexcept;
template <int32_t N> int32_t FindXmlWord(const char* const (&words)[N], const char* text) noexcept
{
    return FindXmlWord(words, N, text);
}
template <int32_t N> const char* GetXmlWord(const char* const (&words)[N], int32_t value) noexcept
{
    return GetXmlWord(words, N, value);
}

// Whether name is prefix, then an index, then suffix, with the index in the
// form a writer prints it: width 0 is "%d" (no sign, no leading zero), a
// width w is "%0wd" (exactly w digits). The index must lie in 0..count - 1;
// it is stored in index only on success.
bool MatchIndexedXmlKey(const char* name, const char* prefix, const char* suffix, int32_t width,
                        int32_t count, int32_t& index) noexcept;

// A list element of records (effect chains, modulator lists): "<Tag>", then
// write(record, stream, slot, level + 1) for every slot whose record exists
// and is writable(record), in slot order, then "</Tag>"; "<Tag/>" when no
// record is written. Answers the records written.
template <typename Record, typename Writable, typename Write>
int32_t WriteXmlRecordList(Record* const* records, int32_t count, FileStream& stream, int32_t level, const char* tag,
                           Writable&& writable, Write&& write)
{
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (records[i] == nullptr || !writable(*records[i]))
            continue;
        if (written++ == 0)
            WriteXmlLine(stream, level, "<%s>", tag);
        write(*records[i], stream, i, level + 1);
    }
    if (written == 0)
        WriteXmlLine(stream, level, "<%s/>", tag);
    else
        WriteXmlEndTag(stream, level, tag);
    return written;
}

// The XML readers' walk over an element's list: a "version" entry goes into
// version (the two-part hexadecimal word) and counts; every other pair goes
// to apply(name, value), which answers whether it knew it. Answers the
// pairs applied.
template <typename Apply> int32_t ApplyXmlEntries(const ParameterSource& list, uint16_t& version, Apply&& apply)
{
    return ApplyParameters(list, [&version, &apply](const char* name, const char* value) {
        // Most names differ from "version" in their first byte.
        if (name[0] == 'v' && std::strcmp(name, "version") == 0)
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
