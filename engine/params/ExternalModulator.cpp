/*
 * Looks up modulation source names, shapes the 128-point curve of a modulator record and decides
 * whether that record acts as a static entry or a live module. When a record is filled,
 * SetDefaults has to run before ModTableReader, because it clears the table flags that the
 * reader's constructor sets. The source must be in place before PrepareTable or Finish, since both
 * choose their value range from it. HasAssignments gates IsStatic and GetModuleIdentity alike, so
 * a record lacking kind, source or target is neither static nor a module.
 */
#include "engine/params/ExternalModulator.h"

#include <cstring>

namespace
{

constexpr int32_t SOURCE_NAME_COUNT = 10;

// Indexed by source code. Slots 0 and 5 are null, so a search has to test a slot before handing it
// to strcmp.
constexpr const char* SOURCE_NAMES[SOURCE_NAME_COUNT] = {
    nullptr, "pitchBend", "polyAfterTouch", "monoAfterTouch",  "midiCC",
    nullptr, "keyPos",    "velocity",       "releaseVelocity", "rlsTrigCounter",
};

// Targets from this id up are module parameters that a live modulator cannot
// follow continuously (envelope stages, flexible points, step values).
constexpr int16_t FIRST_NON_CONTINUOUS_TARGET = 69;

} // namespace

const char* GetModSourceName(int32_t code) noexcept
{
    if (code < 0 || code >= SOURCE_NAME_COUNT)
        return nullptr;
    return SOURCE_NAMES[code];
}

ModSource GetModSourceByName(const char* name) noexcept
{
    if (name == nullptr || name[0] == '\0')
        return ModSource::NONE;
    for (int32_t code = 0; code < SOURCE_NAME_COUNT; ++code)
    {
        if (SOURCE_NAMES[code] != nullptr && std::strcmp(SOURCE_NAMES[code], name) == 0)
            return static_cast<ModSource>(code);
    }
    return ModSource::NONE;
}

bool IsBipolarSource(ModSource source) noexcept
{
    return source == ModSource::PITCH_BEND || source == ModSource::KEY_POS;
}

bool IsStaticSource(ModSource source) noexcept
{
    return source == ModSource::KEY_POS || source == ModSource::VELOCITY ||
           source == ModSource::RELEASE_VELOCITY || source == ModSource::RLS_TRIG_COUNTER;
}

void ExternalModulator::SetDefaults()
{
    targets.SetDefaults();
    kind = 0;
    bypass = false;
    legacyStatModBehaviour = false;
    classID = -1;
    tablePresent = false;
    tablePrepared = false;
    source = ModSource::NONE;
    ccNumber = 0;
    delay = 0.0f;
    initialValue = 0;
    tableOpen = false;
    name = "External Mod.";
    version = 0x90;
}

void ExternalModulator::ClearPointMask() noexcept
{
    for (uint32_t& word : pointMask)
        word = 0;
}

bool ExternalModulator::IsPointMarked(int32_t index) const noexcept
{
    if (index < 0 || index >= TABLE_POINTS)
        return false;
    return (pointMask[index / 32] >> (index % 32) & 1u) != 0;
}

bool ExternalModulator::MarkPoint(int32_t index, bool marked) noexcept
{
    if (index < 0 || index >= TABLE_POINTS)
        return false;
    // Point 37, for example, is bit 5 (37 % 32) of word 1 (37 / 32).
    const uint32_t bit = 1u << (index % 32);
    if (marked)
        pointMask[index / 32] |= bit;
    else
        pointMask[index / 32] &= ~bit;
    return true;
}

float ExternalModulator::TablePoint(int32_t index) const noexcept
{
    return index >= 0 && index < TABLE_POINTS ? table[index] : 0.0f;
}

void ExternalModulator::InitRampTable(bool bipolar) noexcept
{
    ClearPointMask();
    MarkPoint(0, true);
    MarkPoint(TABLE_POINTS - 1, true);
    float value = bipolar ? -1.0f : 0.0f;
    // Both steps are powers of two, so the running sums stay exact. The ramp ends one step short
    // of 1: point 127 holds 0.984375 when bipolar and 0.9921875 otherwise.
    const float stepValue = bipolar ? 1.0f / 64.0f : 1.0f / 128.0f;
    for (float& point : table)
    {
        point = value;
        value += stepValue;
    }
    tablePrepared = true;
}

void ExternalModulator::PrepareTable() noexcept
{
    if (tablePresent && !tablePrepared)
        InitRampTable(IsBipolarSource(source));
}

// The version is not raised here, so a second call on the same record would turn the curve back
// again. Call it once per loaded record.
void ExternalModulator::ConvertLegacyModulatorTable() noexcept
{
    if (version >= 0x60 || kind != EXTERNAL_MODULATOR_KIND)
        return;
    if (source != ModSource::VELOCITY && source != ModSource::RELEASE_VELOCITY &&
        source != ModSource::RLS_TRIG_COUNTER)
        return;
    const ModTarget& first = targets.entries[0];
    // Written as a negated comparison so that a NaN intensity also leaves the record unchanged.
    if (!(first.intensity < 0.0f))
        return;
    if (first.target == ModTargetId::PAN || first.target == ModTargetId::LOOP_START ||
        first.target == ModTargetId::LOOP_LENGTH || first.target == ModTargetId::PLAY_POS)
        return;
    // After the inversion below, this ramp starts at 1 and ends at 1 - 0.9921875 = 0.0078125.
    if (!tablePresent)
        InitRampTable(false);
    tablePresent = true;
    tablePrepared = true;
    for (float& point : table)
        point = 1.0f - point;
}

bool ExternalModulator::HasAssignments() const noexcept
{
    return kind != 0 && source != ModSource::NONE && targets.HasTarget();
}

bool ExternalModulator::IsStatic(bool targetModulatorTakesContinuousIntensity) const noexcept
{
    if (!HasAssignments())
        return false;
    if (IsStaticSource(source))
        return true;
    // HasAssignments has already found a target among the entries in use, so a count of one proves
    // that it sits in entries[0]. Empty entries count too: one target plus one empty entry keeps
    // the record live.
    if (targets.CountInUse() != 1)
        return false;
    const int16_t target = targets.entries[0].target;
    if (target >= FIRST_NON_CONTINUOUS_TARGET)
        return true;
    if (target == ModTargetId::INTENSITY || target == ModTargetId::INTENSITY_UPPER)
        return !targetModulatorTakesContinuousIntensity;
    return false;
}

ModuleIdentity ExternalModulator::GetModuleIdentity() const noexcept
{
    if (!HasAssignments())
        return NO_MODULE;
    return MakeModuleIdentity(ModuleFamily::EXTERNAL_MODULATOR, kind, static_cast<int32_t>(source));
}

ModTableReader::ModTableReader(ExternalModulator& target) noexcept : record(target)
{
    record.tablePresent = true;
    record.tablePrepared = true;
    record.ClearPointMask();
}

void ModTableReader::AddPoint(int32_t index, float value) noexcept
{
    // Indexes outside the table land on its ends, so 200 writes point 127.
    const int32_t k =
        index < 0 ? 0
                  : (index >= ExternalModulator::TABLE_POINTS ? ExternalModulator::TABLE_POINTS - 1 : index);
    record.table[k] = value;
    record.MarkPoint(k, true);
    const int32_t p = previous;
    // Only a gap above the previous point is filled; a repeated, adjacent or lower index just
    // stores its own value. With point 0 at 0 and point 4 at 1 the step is 0.25, giving 0.25, 0.5
    // and 0.75 between them. The loop stops before k, so the support value stays free of rounding.
    if (p >= 0 && p < k && p + 1 != k)
    {
        float line = record.table[p];
        const float step = (record.table[k] - record.table[p]) / static_cast<float>(k - p);
        for (int32_t j = p; j < k; ++j)
        {
            record.table[j] = line;
            line += step;
        }
    }
    // A lower index also becomes the start of the next line. Points before the first and after the
    // last support point keep what the table held.
    previous = k;
}

void ModTableReader::Finish() noexcept
{
    if (IsBipolarSource(record.source))
        return;
    for (float& point : record.table)
    {
        if (point < 0.0f)
            point = 0.0f;
    }
}
