/*
 * Writes automation objects as XML. WriteAutomationList opens the surrounding element and hands
 * each object to WriteAutObj, which lets the object push its values into a sink. The sink writes
 * straight to the stream, so lines appear in the order the object reports them.
 */
#include "engine/patchxml/AutObjElement.h"

#include "engine/model/ParameterList.h"
#include "engine/patchxml/XmlElementValues.h"

#include <algorithm>

namespace
{
// Writes each pair at once as one V line.
class ValueLineSink final : public ParameterSink
{
public:
    ValueLineSink(FileStream& stream, int32_t level) : stream(stream), level(level) {}
    void Write(const char* name, const char* value) override
    {
        // A null value becomes an empty string, so the line is still written.
        WriteXmlValueEscaped(stream, level, name, String(value != nullptr ? value : ""));
    }
    void WriteFloat(const char* name, float value) override { WriteXmlValueFloat(stream, level, name, value); }

private:
    FileStream& stream;
    int32_t level;
};
} // namespace

bool WriteAutObj(const AutObj& object, FileStream& stream, int32_t /*index*/, int32_t indent)
{
    // Tested before the start tag, so a refused object leaves no half-written element.
    if (!object.IsWritable())
        return false;
    WriteXmlVersionTag(stream, indent, "AutObj", AUT_OBJ_ELEMENT_VERSION, false);
    ValueLineSink sink(stream, indent + 1);
    object.WriteValues(sink);
    WriteXmlEndTag(stream, indent, "AutObj");
    return true;
}

void WriteAutomationList(const AutomationList& list, FileStream& stream, int32_t level)
{
    // Checked up front, because the opening tag cannot be taken back once written.
    if (std::none_of(list.begin(), list.end(), [](const AutObj& object) { return object.IsWritable(); }))
        return;
    WriteXmlLine(stream, level, "<Automation>");
    for (int32_t i = 0; i < list.Count(); ++i)
        WriteAutObj(list.At(i), stream, i, level + 1);
    WriteXmlEndTag(stream, level, "Automation");
}
