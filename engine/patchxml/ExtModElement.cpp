/*
 * Reads and writes external modulators: the Z2_ExtMod element with its targets, values and
 * optional ModTable, and the legacy form, whose single list carries targets and values together.
 * ModTableMemo spares repeated work when many modulators carry the same table: Convert turns a
 * list into Steps that depend on no record, and Apply plays them into a record with the effect of
 * ReadModTable. Read looks the Steps up by text addresses, then by the bytes of the input, then by
 * the texts themselves. SetInput has to name the buffer before the second way can be used, and
 * Clear drops all three stores at once.
 */
#include "engine/patchxml/ExtModElement.h"

#include "engine/content/PatchNumbers.h"

#include "engine/model/Group.h"
#include "engine/patchxml/ModTargetsElement.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <algorithm>
#include <bit>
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
    // NONE stands for an unknown name, so such a pair is refused and the record keeps its source.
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
    // The digit is what tells a point from other names in t: "t12" passes, "tableOpen" stops here
    // at the a.
    if (*p < '0' || *p > '9')
        return false;
    // The scan above checks the shape only. A negative number or text after the digits still
    // passes, so "t-3" and "t5x" are taken as points.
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
    // A record of another kind writes nothing and answers 0, so an element is never left half
    // written.
    if (record.kind != EXTERNAL_MODULATOR_KIND)
        return 0;
    WriteXmlIndexTag(stream, level, "Z2_ExtMod", index, EXT_MOD_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteModTargets(record.targets, stream, inner);
    WriteXmlValueFlag(stream, inner, "tableOpen", record.tableOpen);
    WriteXmlValueText(stream, inner, "source", GetModSourceName(static_cast<int32_t>(record.source)));
    // The controller number has a meaning for this source alone; the reader takes the key with any
    // source.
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
        // Only the marked support points are stored, each named by its table position. Nine
        // significant digits already bring a float back exactly, so 23 lose nothing.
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
                                 const ParameterSource& values, const ParameterSource* table)
{
    int32_t applied = ReadModTargetsXml(record.targets, targets);
    // The writer refuses a record of another kind, so this is what lets a record read here be
    // saved again.
    record.kind = EXTERNAL_MODULATOR_KIND;
    // In the order WriteExternalModulator writes them.
    static const char* const KEYS[] = {"tableOpen", "source",  "ccNumber", "bypass",      "legacyStatModBehaviour",
                                       "delay",     "classID", "name",     "initialValue"};
    // The case numbers below are positions in KEYS: a key put in the middle shifts each later
    // case.
    KeyFinder finder(KEYS);
    applied += ApplyXmlEntries(values, record.version, [&record, &finder](const char* name, const char* value) {
        switch (finder.Find(name))
        {
        case 0:
            record.tableOpen = ReadXmlFlag(value);
            break;
        case 1:
            return ApplySource(record, value);
        case 2:
            // The cast keeps the low eight bits: 300 becomes 44.
            record.ccNumber = static_cast<uint8_t>(ReadXmlInt(value));
            break;
        case 3:
            record.bypass = ReadXmlFlag(value);
            break;
        case 4:
            record.legacyStatModBehaviour = ReadXmlFlag(value);
            break;
        case 5:
            record.delay = ReadXmlFloat(value);
            break;
        case 6:
            record.classID = ReadXmlInt(value);
            break;
        case 7:
            record.name = String(value);
            break;
        case 8:
            record.initialValue = static_cast<int16_t>(ReadXmlInt(value));
            break;
        default:
            return false;
        }
        return true;
    });
    // Null means the element had no table; the record's table is then not touched.
    if (table != nullptr)
        applied += ReadModTable(record, *table);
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
    // The reader gets the points one by one and is closed once, after the last.
    reader.Finish();
    return applied;
}

void ModTableMemo::Clear()
{
    // lists and ranges point at Steps held in tables, so they have to be emptied together with it.
    // Clear is due before the texts behind known lists change or are freed, because lists knows
    // them by address alone.
    tables = {};
    lists = {};
    ranges = {};
    inputBegin = nullptr;
    inputEnd = nullptr;
    key = {};
    starts = {};
    outside = {};
}

void ModTableMemo::SetInput(const uint8_t* begin, size_t count) noexcept
{
    // The buffer is not copied and has to stay in place while Read is used. A null begin turns the
    // byte lookup off; the other two still work.
    inputBegin = begin != nullptr ? reinterpret_cast<const char*>(begin) : nullptr;
    inputEnd = begin != nullptr ? inputBegin + count : nullptr;
}

ModTableMemo::Steps ModTableMemo::Convert(const ParameterSource& table)
{
    Steps out;
    struct Point
    {
        int32_t index;
        float value;
    };
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(table.Count()));
    // ApplyXmlEntries' reading, with the version entries kept.
    out.applied = ApplyParameters(table, [&out, &points](const char* name, const char* value) {
        // There is no record to set here, so the version is noted for Apply. Of several entries
        // the last one counts.
        if (name[0] == 'v' && std::strcmp(name, "version") == 0)
        {
            out.setsVersion = true;
            out.version = ReadXmlVersion(value);
            return true;
        }
        int32_t index = 0;
        if (!ReadSupportPointIndex(name, index))
            return false;
        points.push_back(Point{index, ReadXmlFloat(value)});
        return true;
    });
    // The points go through the reader twice, over tables of two different
    // fillings: an entry the points write comes out the same from both (its
    // value depends on the points alone), one they leave keeps the filling.
    ExternalModulator zeros;
    ExternalModulator ones;
    for (float& entry : ones.table)
        entry = 1.0f;
    // Finish is called on neither reader: closing the table belongs to the real record and is done
    // by Apply.
    ModTableReader zeroReader(zeros);
    ModTableReader oneReader(ones);
    for (const Point& point : points)
    {
        zeroReader.AddPoint(point.index, point.value);
        oneReader.AddPoint(point.index, point.value);
    }
    for (int32_t k = 0; k < ExternalModulator::TABLE_POINTS; ++k)
    {
        // Bits are compared, not values: a NaN written by the points is the same in both tables
        // and counts as written, where a float comparison would miss it.
        if (std::memcmp(&zeros.table[k], &ones.table[k], sizeof(float)) != 0)
            continue;
        out.table[k] = zeros.table[k];
        // One bit for each entry: entry 37 is bit 5 of word 1.
        out.written[k / 32] |= 1u << (k % 32);
    }
    std::memcpy(out.marked, zeros.pointMask, sizeof out.marked);
    return out;
}

int32_t ModTableMemo::Apply(ExternalModulator& record, const Steps& steps)
{
    // The order is that of ReadModTable: the reader is made on the record first, the entries and
    // version come next, Finish last.
    ModTableReader reader(record);
    for (int32_t w = 0; w < ExternalModulator::MASK_WORDS; ++w)
    {
        // Visits the set bits from the lowest up, since bits & (bits - 1) clears the lowest one.
        // In word 1 the bits 3 and 5 give entries 35 and 37; unwritten entries keep the record's
        // values.
        for (uint32_t bits = steps.written[w]; bits != 0; bits &= bits - 1)
        {
            const int32_t k = w * 32 + std::countr_zero(bits);
            record.table[k] = steps.table[k];
        }
        // The mask is replaced as a whole, so earlier marks of the record do not survive.
        record.pointMask[w] = steps.marked[w];
    }
    if (steps.setsVersion)
        record.version = steps.version;
    reader.Finish();
    return steps.applied;
}

namespace
{
// A hash of the text pointers of a list's pairs.
uint64_t PointerHash(const std::vector<XmlValuePair>& pairs)
{
    uint64_t hash = pairs.size();
    for (const XmlValuePair& pair : pairs)
    {
        hash = (hash ^ reinterpret_cast<uintptr_t>(pair.name)) * 0x9e3779b97f4a7c15ull;
        hash = (hash ^ reinterpret_cast<uintptr_t>(pair.value)) * 0x9e3779b97f4a7c15ull;
        // A product carries changes upward only; the shift brings the high bits back down.
        hash ^= hash >> 29;
    }
    return hash;
}

bool SamePointers(const std::vector<XmlValuePair>& a, const std::vector<XmlValuePair>& b)
{
    // Compares addresses, never the texts. Equal texts at different places count as different here
    // and are left to the later lookups.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value)
            return false;
    return true;
}
} // namespace

const ModTableMemo::Steps& ModTableMemo::StepsOfText(const XmlValueList& table, Steps& scratch)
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
        // The zero byte is part of the key: without it the pairs t1, 2 and t, 12 would both read
        // "t12".
        key.append(name, std::strlen(name) + 1);
        key.append(value, std::strlen(value) + 1);
    }
    if (auto known = tables.find(key); known != tables.end())
        return known->second;
    // The Steps are handed out by address and kept in lists and ranges, so tables has to be a
    // container whose insertions leave its elements in place.
    if (tables.size() < MAX_TABLES)
        return tables.emplace(key, Convert(table)).first->second;
    // With the store full the result goes to the caller's scratch and is worth no longer than
    // that.
    scratch = Convert(table);
    return scratch;
}

bool ModTableMemo::RangeOf(const XmlValueList& table, const char*& first, size_t& length, uint64_t& hash)
{
    if (inputBegin == nullptr)
        return false;
    auto inInput = [this](const char* text) { return text >= inputBegin && text < inputEnd; };
    // Both ends start crossed, so the first text found in the input sets both; low still at
    // inputEnd afterwards means there was none.
    const char* low = inputEnd;
    const char* high = inputBegin;
    for (const XmlValuePair& pair : table.pairs)
    {
        for (const char* text : {pair.name, pair.value})
        {
            if (text == nullptr)
                return false;
            if (inInput(text))
            {
                low = std::min(low, text);
                high = std::max(high, text);
            }
        }
    }
    if (low == inputEnd)
        return false;
    // Every text starting in the range ends at the latest where the last
    // one does, so the range's bytes fix them all.
    const void* last = std::memchr(high, 0, static_cast<size_t>(inputEnd - high));
    if (last == nullptr)
        return false;
    // Counts the closing zero byte: low at offset 100 and a last text "0.5" at 140 end with the
    // zero at 143, so the length is 44.
    length = static_cast<size_t>(static_cast<const char*>(last) + 1 - low);
    if (length > MAX_RANGE_BYTES)
        return false;
    first = low;
    // A text in the range by where it starts; one outside the input (a name
    // the grammar supplies, a text of the value store) by a mark and its
    // text, kept apart.
    starts.clear();
    outside.clear();
    hash = length * 0x9e3779b97f4a7c15ull;
    for (const XmlValuePair& pair : table.pairs)
    {
        for (const char* text : {pair.name, pair.value})
        {
            // Starts count from low, not from the input, so the same table further down the file
            // gives the same numbers. Real starts stay below MAX_RANGE_BYTES, and the mark must
            // lie outside them.
            uint64_t start = OUTSIDE;
            if (inInput(text))
                start = static_cast<uint64_t>(text - low);
            else
                outside.append(text, std::strlen(text) + 1);
            starts.push_back(start);
            // Only the length and the starts are hashed; tables of equal layout share a hash and
            // are told apart by Read's full comparison.
            hash = (hash ^ start) * 0x100000001b3ull;
        }
    }
    return true;
}

int32_t ModTableMemo::Read(ExternalModulator& record, const XmlValueList& table)
{
    const uint64_t hash = PointerHash(table.pairs);
    // The cheapest lookup first: it reads no text, and the hash only narrows the search.
    for (auto [at, end] = lists.equal_range(hash); at != end; ++at)
        if (SamePointers(at->second.pairs, table.pairs))
            return Apply(record, *at->second.steps);
    const char* first = nullptr;
    size_t length = 0;
    uint64_t rangeHash = 0;
    const bool inInput = RangeOf(table, first, length, rangeHash);
    const Steps* steps = nullptr;
    if (inInput)
    {
        for (auto [at, end] = ranges.equal_range(rangeHash); at != end && steps == nullptr; ++at)
        {
            const SeenRange& seen = at->second;
            // All four must agree: the bytes fix the texts inside the range, starts says which of
            // them each pair uses, and outside holds the rest.
            if (seen.bytes.size() == length && seen.starts == starts && seen.outside == outside &&
                std::memcmp(seen.bytes.data(), first, length) == 0)
                steps = seen.steps;
        }
    }
    Steps scratch;
    if (steps == nullptr)
    {
        const Steps& found = StepsOfText(table, scratch);
        // scratch ends with this call, so its address must not get into ranges or lists.
        if (&found == &scratch)
            return Apply(record, scratch);
        steps = &found;
        // starts and outside still hold what RangeOf left; StepsOfText changes only key.
        if (inInput && ranges.size() < MAX_LISTS)
            ranges.emplace(rangeHash, SeenRange{std::string(first, length), starts, outside, steps});
    }
    // Also reached after a hit by bytes, so the same list is found by its addresses next time.
    if (lists.size() < MAX_LISTS)
        lists.emplace(hash, SeenList{table.pairs, steps});
    return Apply(record, *steps);
}

int32_t ReadExternalModulatorLegacy(ExternalModulator& record, const ParameterSource& values,
                                    uint16_t formatVersion)
{
    record.version = formatVersion;
    record.kind = EXTERNAL_MODULATOR_KIND;
    // Set before the reading, so a list without the key gives a modulator that is not bypassed.
    record.bypass = false;
    // Targets and values share one list, which is therefore gone through twice, each pass taking
    // its own keys.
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
    // No legacy key sets these two, so each legacy modulator gets the same values whatever the
    // record held.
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
    // The slot may hold an earlier modulator, whose values would otherwise show through where keys
    // are missing.
    record->SetDefaults();
    return ReadExternalModulatorLegacy(*record, values, formatVersion);
}

int32_t ReadGroupModTableLegacy(Group& group, const ParameterSource& table, int32_t slot)
{
    // No record is created here, so the modulator of the slot has to be read before its table;
    // otherwise the table is passed over with 0.
    if (!group.IsExtModulatorUsed(slot))
        return 0;
    return ReadModTable(*group.GetExternalModulator(slot), table);
}
