/*
 * Writes a script slot as a Script element and fills a slot from the name and value list of one. A
 * persistent value is a single "name value" string in the slot but a V line with a prefixed name
 * in the file: the writer splits it at the first blank and the reader joins it again with one, so
 * both must keep to the same blank and prefix. Both functions change the slot they are given.
 */
#include "engine/patchxml/ScriptElement.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
// A text escaped for a value.
String Escaped(const String& text)
{
    // XmlEscape works in place, so the copy keeps the slot's own text unescaped.
    String escaped(text);
    escaped.XmlEscape();
    return escaped;
}

// One line written straight to the stream, not through the line writer:
// (indent + 1) levels of blanks, then the pieces, then a line feed.
void WriteStraightLine(FileStream& stream, int32_t indent, std::initializer_list<std::string_view> pieces)
{
    // Callers pass the element's own indent and the line lands one level deeper: indent 2 with an
    // indentWidth of 4 gives 12 blanks.
    const int64_t blanks = static_cast<int64_t>(indent + 1) * stream.indentWidth;
    for (int64_t i = 0; i < blanks; ++i)
        stream.Write(" ", 1);
    for (std::string_view piece : pieces)
        if (!piece.empty())
            stream.Write(piece.data(), static_cast<uint32_t>(piece.size()));
    stream.Write("\n", 1);
}
} // namespace

int32_t WriteScript(ScriptSource& script, FileStream& stream, int32_t index, int32_t indent)
{
    WriteXmlIndexTag(stream, indent, "Script", index, SCRIPT_ELEMENT_VERSION);
    const int32_t level = indent + 1;
    // Held in a variable because the pieces written below only point into its buffer.
    const String source = Escaped(script.sourceText);
    WriteStraightLine(stream, indent, {"<V name=\"sourceText\" value=\"", source.CStr(), "\"/>"});
    // Has to come before the flag is written, so that the file and the slot agree.
    if (!script.password.IsEmpty())
        script.sourceEditorOpen = 0;
    WriteXmlValueFlag(stream, level, "sourceEditorOpen", script.sourceEditorOpen != 0);
    WriteXmlValueFlag(stream, level, "touchedButNotApplied", script.touchedButNotApplied != 0);
    WriteXmlValueFlag(stream, level, "bypass", script.bypass != 0);
    if (!script.password.IsEmpty())
        WriteXmlValueEscaped(stream, level, "password", script.password);
    if (!script.description.IsEmpty())
        WriteXmlValueEscaped(stream, level, "description", script.description);
    for (const String& line : script.persistentValues)
    {
        const std::string_view text(line.CStr());
        // Only the first blank separates: "$a 3 4" gives the name "$a" and the value "3 4".
        const size_t blank = text.find(' ');
        const std::string_view name = text.substr(0, blank);
        const std::string_view value = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        const String escapedName = Escaped(String(std::string(name).c_str()));
        const String escapedValue = Escaped(String(std::string(value).c_str()));
        WriteStraightLine(stream, indent,
                          {"<V name=\"", PERSISTENT_VAR_PREFIX, escapedName.CStr(), "\" value=\"", escapedValue.CStr(),
                           "\"/>"});
    }
    WriteXmlEndTag(stream, indent, "Script");
    return 1;
}

int32_t ReadScriptXml(ScriptSource& script, const ValueList& list)
{
    // The entries below are appended, so without this a second read would add to the old values.
    script.persistentValues.clear();
    script.rebuildPending = 1;
    // The old password is saved for the comparison at the end, then cleared, so that a list
    // without a password entry leaves the slot without one.
    const String previousPassword = script.password;
    script.password = String();
    const size_t prefixLength = std::strlen(PERSISTENT_VAR_PREFIX);
    int32_t applied = ApplyXmlEntries(list, script.version, [&](const char* name, const char* value) {
        if (std::strcmp(name, "sourceText") == 0)
            script.sourceText = String(value);
        else if (std::strcmp(name, "sourceEditorOpen") == 0)
            script.sourceEditorOpen = ReadXmlFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "touchedButNotApplied") == 0)
            script.touchedButNotApplied = ReadXmlFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "bypass") == 0)
            script.bypass = ReadXmlFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "password") == 0)
            script.password = String(value);
        else if (std::strcmp(name, "description") == 0)
            script.description = String(value);
        else if (std::strncmp(name, PERSISTENT_VAR_PREFIX, prefixLength) == 0)
        {
            // An entry "persistent_var_$a" with the value "3 4" becomes the line "$a 3 4", the
            // form WriteScript splits.
            std::string line(name + prefixLength);
            line.push_back(' ');
            line.append(value);
            script.persistentValues.emplace_back(line.c_str());
        }
        else
            return false;
        return true;
    });
    // Compared only after the whole list is applied, since the password may stand anywhere in it.
    // An unchanged password, or one of a single character, leaves accessFlag as it was.
    if (script.password.Length() >= 2 && !(script.password == previousPassword))
        script.accessFlag = 0;
    return applied;
}
