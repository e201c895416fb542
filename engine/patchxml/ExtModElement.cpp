#include "engine/patchxml/ExtModElement.h"

#include "engine/content/PatchNumbers.h"

#include "engine/model/Group.h"
#include "engine/patchxml/ModTargetsElement.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

namespace
{
bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// A source name sets the source; another text leaves it.
bool ApplySource(ExternalModulator& record, const char* value)
{
    const ModSource source = GetModSourceByName(value);
    if (source == ModSource::NONE)
        return false;
    record.source = source;
    return true;
}

// "t%d": the letter t, blanks, an optional sign and at least one digit.
bool ReadSupportPointIndex(const char* name, int32_t& index)
{
    if (name[0] != 't')
        return false;
    const char* p = name + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    index = ReadXmlInt(name + 1);
    return true;
}
} // namespace

bool IsExternalModulatorWritable(const ExternalModulator& record) noexcept
{
    return record.HasAssignments() && HasWritableModTarget(record.targets);
}

int32_t WriteExternalModulator(const ExternalModulator& record, FileStream& stream, int32_t index, int32_t level)
{
    if (record.kind != EXTERNAL_MODULATOR_KIND)
        return 0;
    WriteXmlIndexTag(stream, level, "Z2_ExtMod", index, EXT_MOD_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteModTargets(record.targets, stream, inner);
    WriteXmlValueFlag(stream, inner, "tableOpen", record.tableOpen);
    WriteXmlValueText(stream, inner, "source", GetModSourceName(static_cast<int32_t>(record.source)));
    if (record.source == ModSource::MIDI_CC)
        WriteXmlValueInt(stream, inner, "ccNumber", record.ccNumber);
    WriteXmlValueFlag(stream, inner, "bypass", record.bypass);
    WriteXmlValueFlag(stream, inner, "legacyStatModBehaviour", record.legacyStatModBehaviour);
    WriteXmlValueFloat(stream, inner, "delay", record.delay);
    WriteXmlValueInt(stream, inner, "classID", record.classID);
    WriteXmlValueEscaped(stream, inner, "name", record.name);
    WriteXmlValueInt(stream, inner, "initialValue", record.initialValue);
    if (record.tablePresent)
    {
        WriteXmlLine(stream, inner, "<ModTable version=\"0.0\">");
        for (int32_t k = 0; k < ExternalModulator::TABLE_POINTS; ++k)
            if (record.IsPointMarked(k))
                WriteXmlLine(stream, inner + 1, "<V name=\"t%d\" value=\"%.23g\"/>", k,
                             static_cast<double>(record.table[k]));
        WriteXmlEndTag(stream, inner, "ModTable");
    }
    WriteXmlEndTag(stream, level, "Z2_ExtMod");
    return 1;
}

int32_t ReadExternalModulatorXml(ExternalModulator& record, const ParameterSource& targets,
                                 const ParameterSource& values, const ParameterSource* table, ModTableMemo* memo)
{
    int32_t applied = ReadModTargetsXml(record.targets, targets);
    record.kind = EXTERNAL_MODULATOR_KIND;
    applied += ApplyXmlEntries(values, record.version, [&record](const char* name, const char* value) {
        if (Is(name, "tableOpen"))
            record.tableOpen = ReadXmlFlag(value);
        else if (Is(name, "source"))
            return ApplySource(record, value);
        else if (Is(name, "ccNumber"))
            record.ccNumber = static_cast<uint8_t>(ReadXmlInt(value));
        else if (Is(name, "bypass"))
            record.bypass = ReadXmlFlag(value);
        else if (Is(name, "legacyStatModBehaviour"))
            record.legacyStatModBehaviour = ReadXmlFlag(value);
        else if (Is(name, "classID"))
            record.classID = ReadXmlInt(value);
        else if (Is(name, "name"))
            record.name = String(value);
        else if (Is(name, "delay"))
            record.delay = ReadXmlFloat(value);
        else if (Is(name, "initialValue"))
            record.initialValue = static_cast<int16_t>(ReadXmlInt(value));
        else
            return false;
        return true;
    });
    if (table != nullptr)
        applied += memo != nullptr ? memo->Read(record, *table) : ReadModTable(record, *table);
    return applied;
}

int32_t ReadModTable(ExternalModulator& record, const ParameterSource& table)
{
    ModTableReader reader(record);
    const int32_t applied = ApplyXmlEntries(table, record.version, [&reader](const char* name, const char* value) {
        int32_t index = 0;
        if (!ReadSupportPointIndex(name, index))
            return false;
        reader.AddPoint(index, ReadXmlFloat(value));
        return true;
    });
    reader.Finish();
    return applied;
}

void ModTableMemo::Clear()
{
    tables = {};
    key = {};
}

ModTableMemo::Steps ModTableMemo::Convert(const ParameterSource& table)
{
    Steps out;
    out.steps.reserve(static_cast<size_t>(table.Count()));
    // ApplyXmlEntries' reading, with the version entries kept as steps.
    out.applied = ApplyParameters(table, [&out](const char* name, const char* value) {
        if (name[0] == 'v' && std::strcmp(name, "version") == 0)
        {
            out.steps.push_back(Step{true, ReadXmlVersion(value), 0, 0.0f});
            return true;
        }
        int32_t index = 0;
        if (!ReadSupportPointIndex(name, index))
            return false;
        out.steps.push_back(Step{false, 0, index, ReadXmlFloat(value)});
        return true;
    });
    return out;
}

int32_t ModTableMemo::Apply(ExternalModulator& record, const Steps& steps)
{
    ModTableReader reader(record);
    for (const Step& step : steps.steps)
    {
        if (step.isVersion)
            record.version = step.version;
        else
            reader.AddPoint(step.index, step.value);
    }
    reader.Finish();
    return steps.applied;
}

int32_t ModTableMemo::Read(ExternalModulator& record, const ParameterSource& table)
{
    // The key: every pair the reading looks at, name and value each ended by
    // a zero byte; pairs with a missing text do nothing and are left out.
    key.clear();
    const int32_t count = table.Count();
    for (int32_t i = 0; i < count; ++i)
    {
        const char* name = table.Name(i);
        const char* value = table.Value(i);
        if (name == nullptr || value == nullptr)
            continue;
        key.append(name, std::strlen(name) + 1);
        key.append(value, std::strlen(value) + 1);
    }
    if (auto known = tables.find(key); known != tables.end())
        return Apply(record, known->second);
    Steps steps = Convert(table);
    const int32_t applied = Apply(record, steps);
    if (tables.size() < MAX_TABLES)
        tables.emplace(key, std::move(steps));
    return applied;
}

int32_t ReadExternalModulatorLegacy(ExternalModulator& record, const ParameterSource& values,
                                    uint16_t formatVersion)
{
    record.version = formatVersion;
    record.kind = EXTERNAL_MODULATOR_KIND;
    record.bypass = false;
    int32_t applied = ReadModTargetsLegacy(record.targets, values);
    applied += ApplyParameters(values, [&record](const char* name, const char* value) {
        if (Is(name, "delay"))
            record.delay = ReadXmlFloat(value);
        else if (Is(name, "ccNumber"))
            record.ccNumber = static_cast<uint8_t>(ReadXmlInt(value));
        else if (Is(name, "bypass"))
            record.bypass = ReadXmlFlag(value);
        else if (Is(name, "source"))
            return ApplySource(record, value);
        else
            return Is(name, "slotIdx");
        return true;
    });
    record.initialValue = -1;
    record.legacyStatModBehaviour = true;
    return applied;
}

int32_t ReadGroupExternalModulatorLegacy(Group& group, const ParameterSource& values, int32_t slot,
                                         uint16_t formatVersion)
{
    ExternalModulator* record = group.EnsureExternalModulator(slot);
    if (record == nullptr)
        return 0;
    record->SetDefaults();
    return ReadExternalModulatorLegacy(*record, values, formatVersion);
}

int32_t ReadGroupModTableLegacy(Group& group, const ParameterSource& table, int32_t slot)
{
    if (!group.IsExtModulatorUsed(slot))
        return 0;
    return ReadModTable(*group.GetExternalModulator(slot), table);
}
