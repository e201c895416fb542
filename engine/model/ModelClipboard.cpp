/*
 * Moves zones and groups between programs as encoded model records held in a process-wide store. A
 * copy encodes the listed objects and stores the bytes under the format number of their kind; a
 * paste fetches the bytes, decodes them into a separate program and copies the settings over from
 * there. Both kinds of paste add their zones through AddDecodedZones and differ in how a zone
 * finds its group. RegisterClipboardFormats has to run first, since copying and pasting through
 * the store fail while the format numbers are 0.
 */
#include "engine/model/ModelClipboard.h"

#include "engine/model/ModelRecord.h"
#include "engine/model/ModelServices.h"

#include <map>
#include <mutex>

namespace
{
// The numbers the stand-in clipboard gives the formats, in the range the
// system gives registered formats.
constexpr uint32_t FIRST_FORMAT = 0xC000;

// Guards the two format numbers and the store. The mutex is not recursive, so no function here
// calls another one that locks while holding it: a copy fetches the format number, which takes and
// releases the lock, before PutClipboardData takes it again.
std::mutex storeLock;
uint32_t zoneFormat = 0;
uint32_t groupFormat = 0;
std::map<uint32_t, std::vector<uint8_t>> store;

// Brings the decoded zones into the program: zones[i] of the record goes into
// group groupOf(i) of the program.
template <typename GroupOf>
int32_t AddDecodedZones(Program& program, DecodedModel& decoded, GroupOf groupOf)
{
    ModelServices& services = program.Services();
    int32_t first = -1;
    for (int32_t z = 0; z < decoded.program->GetZoneCount(); ++z)
    {
        const Zone& source = *decoded.program->GetZone(z);
        int32_t group = groupOf(source);
        int32_t index = program.AddZone(group);
        if (index < 0)
            break; // the counts were checked; this only happens without storage
        if (first < 0)
            first = index;
        Zone& zone = *program.GetZone(index);
        zone.CopySettingsFrom(source);
        // Set after CopySettingsFrom, because the source zone's group index belongs to the record
        // and not to this program.
        zone.groupIdx = group;
        zone.sample = nullptr;
        const Path& path = decoded.zoneSamples[static_cast<size_t>(z)];
        if (!path.IsEmpty())
            zone.sample = services.AcquireSample(path, program.GetGroup(group)->sampleChannelCount);
    }
    return first;
}
} // namespace

bool RegisterClipboardFormats()
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (zoneFormat == 0)
        zoneFormat = FIRST_FORMAT;
    if (groupFormat == 0)
        groupFormat = FIRST_FORMAT + 1;
    return true;
}

uint32_t GetZoneClipboardFormat() noexcept
{
    std::lock_guard<std::mutex> guard(storeLock);
    return zoneFormat;
}

uint32_t GetGroupClipboardFormat() noexcept
{
    std::lock_guard<std::mutex> guard(storeLock);
    return groupFormat;
}

bool PutClipboardData(uint32_t format, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(storeLock);
    // Before registration both numbers are 0, so a format of 0 would match them; it is refused
    // first.
    if (format == 0 || (format != zoneFormat && format != groupFormat))
        return false;
    store[format] = bytes;
    return true;
}

bool GetClipboardData(uint32_t format, std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(storeLock);
    auto found = store.find(format);
    if (format == 0 || found == store.end())
        return false;
    bytes = found->second;
    return true;
}

void ClearClipboard()
{
    std::lock_guard<std::mutex> guard(storeLock);
    store.clear();
}

bool CopyZonesToClipboard(const Program& program, const std::vector<int32_t>& zoneIndexes)
{
    // EncodeModelRecord skips invalid indexes and succeeds even with none left, so without this
    // test a copy of nothing would replace the stored record.
    bool any = false;
    for (int32_t z : zoneIndexes)
        any = any || program.GetZone(z) != nullptr;
    std::vector<uint8_t> bytes;
    return any && EncodeModelRecord(ModelRecordKind::ZONES, program, zoneIndexes, bytes) &&
           PutClipboardData(GetZoneClipboardFormat(), bytes);
}

bool CopyGroupsToClipboard(const Program& program, const std::vector<int32_t>& groupIndexes)
{
    bool any = false;
    for (int32_t g : groupIndexes)
        any = any || program.GetGroup(g) != nullptr;
    std::vector<uint8_t> bytes;
    return any && EncodeModelRecord(ModelRecordKind::GROUPS, program, groupIndexes, bytes) &&
           PutClipboardData(GetGroupClipboardFormat(), bytes);
}

int32_t PasteZones(Program& program, int32_t targetGroup, const uint8_t* data, size_t size)
{
    if (program.GetGroup(targetGroup) == nullptr)
        return -1;
    DecodedModel decoded;
    if (!DecodeModelRecord(data, size, ModelRecordKind::ZONES, decoded))
        return -1;
    // Tested before the first AddZone, so that a refusal leaves the program as it was: 4090 zones
    // plus 6 are taken, plus 7 make 4097 and are refused.
    if (program.GetZoneCount() + decoded.program->GetZoneCount() > MAX_ZONES)
        return -1;
    return AddDecodedZones(program, decoded, [targetGroup](const Zone&) { return targetGroup; });
}

int32_t PasteGroups(Program& program, const uint8_t* data, size_t size)
{
    DecodedModel decoded;
    if (!DecodeModelRecord(data, size, ModelRecordKind::GROUPS, decoded))
        return -1;
    Program& source = *decoded.program;
    if (program.GetGroupCount() + source.GetGroupCount() > MAX_GROUPS ||
        program.GetZoneCount() + source.GetZoneCount() > MAX_ZONES || source.GetGroupCount() == 0)
        return -1;
    int32_t firstGroup = program.GetGroupCount();
    for (int32_t g = 0; g < source.GetGroupCount(); ++g)
    {
        int32_t index = program.AddGroup(-1);
        if (index < 0)
            break;
        program.GetGroup(index)->CopySettingsFrom(*source.GetGroup(g));
    }
    // The record numbers its groups from 0, in the order they were just added: with 3 groups
    // present before the paste, a zone of record group 1 goes into group 4.
    AddDecodedZones(program, decoded, [firstGroup](const Zone& zone) { return firstGroup + zone.groupIdx; });
    for (int32_t g = firstGroup; g < program.GetGroupCount(); ++g)
        program.GetGroup(g)->RebuildModules(false);
    program.UpdateGroupChannelMask();
    return firstGroup;
}

int32_t PasteZonesFromClipboard(Program& program, int32_t targetGroup)
{
    std::vector<uint8_t> bytes;
    if (!GetClipboardData(GetZoneClipboardFormat(), bytes))
        return -1;
    return PasteZones(program, targetGroup, bytes.data(), bytes.size());
}

int32_t PasteGroupsFromClipboard(Program& program)
{
    std::vector<uint8_t> bytes;
    if (!GetClipboardData(GetGroupClipboardFormat(), bytes))
        return -1;
    return PasteGroups(program, bytes.data(), bytes.size());
}
