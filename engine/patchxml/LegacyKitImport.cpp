// Drum-kit import: a kit becomes one program, each sample slot one group
// playing from disk, each sample layer one zone of that group. The slot's
// attributes set the group's values, its amplitude and pitch envelopes
// (internal modulators 0 and 1), a routing matrix of six rows (external
// modulators 0..5) and the Shaper and Lo-Fi inserts; they are collected in
// the loader's working records and copied into the group at the slot's end.

#include "engine/patchxml/LegacyPatchLoader.h"

#include "engine/content/AlertBox.h"
#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t ROUTING_ROWS = 6;
// A slot's count of 1 to 126 goes into the zone's loop as it stands; AddSlotSample stores 127 and
// above as 0.
constexpr int32_t LONGEST_COUNTED_LOOP = 126;
constexpr int32_t SHORTEST_LOOP = 4;
constexpr double CURVE_EXPONENT = 3.2;
constexpr double ATTACK_SCALE = 5000.0;
constexpr double DECAY_SCALE = 20000.0;
// The engine's Lo-Fi keeps its bit depth as a fraction of 16 bits.
constexpr float LOFI_FULL_BITS = 16.0f;

// "status" bits of a slot.
constexpr int32_t STATUS_KEY_TRACKING = 0x8;
constexpr int32_t STATUS_REVERSE = 0x10;
constexpr int32_t STATUS_AMP_ENVELOPE = 0x20;
constexpr int32_t STATUS_KEEP_LOOPS = 0x40;
constexpr int32_t STATUS_SUSTAIN = 0x80;
constexpr int32_t STATUS_PITCH_ENVELOPE = 0x100;
constexpr int32_t STATUS_LOOP_SECTION = 0x400;
constexpr int32_t STATUS_SNAP_START = 0x1000;

void ResetRecord(ExternalModulator& record)
{
    record = ExternalModulator{};
}

// The row of a routing key ("modSrc3" gives 3), -1 for rows 6 and 7.
int32_t RoutingRow(const char* key, const char* prefix)
{
    // The character after the prefix must be a digit before the one behind it is looked at, so a
    // key that ends right after its prefix is not read past its terminator. "modSrc12" gives -1
    // because a second character follows the digit.
    const size_t length = std::strlen(prefix);
    if (std::strncmp(key, prefix, length) != 0 || key[length] < '0' || key[length] > '9' ||
        key[length + 1] != 0)
        return -1;
    const int32_t row = key[length] - '0';
    return row < ROUTING_ROWS ? row : -1;
}

void SetZoneInt(Zone& zone, ZoneValueKey key, int32_t value)
{
    zone.SetValue(static_cast<int32_t>(key), static_cast<uint32_t>(value));
}

// SetValue takes integers and floats alike as a uint32_t, so the float's bits are handed over
// unchanged. A plain cast would turn a volume of 0.5 into 0.
void SetZoneFloat(Zone& zone, ZoneValueKey key, float value)
{
    zone.SetValue(static_cast<int32_t>(key), std::bit_cast<uint32_t>(value));
}

// Fields not named here keep the defaults of ZoneLoop; the caller that copies a sample's own loops
// sets alternatingLoop afterwards.
ZoneLoop MakeLoop(int32_t start, int32_t length, int32_t count, LoopMode mode)
{
    ZoneLoop loop;
    loop.loopStart = start;
    loop.loopLength = length;
    loop.loopCount = count;
    loop.mode = static_cast<uint8_t>(mode);
    return loop;
}
} // namespace

// Rises slowly at first and steeply at the end: with a scale of 5000, v = 64 gives 5000 x 0.5^3.2,
// about 544, and v = 127 about 4876. Negative input counts as 0, because a negative base with a
// fractional exponent would give NaN.
float KitTimeCurve(double v, double scale) noexcept
{
    // (v x scale^(1/3.2) / 128)^3.2 = scale x (v / 128)^3.2
    const double base = std::max(0.0, v) * std::pow(scale, 1.0 / CURVE_EXPONENT) * 0.0078125;
    return static_cast<float>(std::pow(base, CURVE_EXPONENT));
}

// The cube of the level: 127 gives 1.0 and 64 gives about 0.128. Negative input gives 0.
float KitSustainCurve(double v) noexcept
{
    const double level = std::max(0.0, v) / 127.0;
    return static_cast<float>(level * level * level);
}

// A third of the base-2 logarithm, held to -1..1: 1 gives 0, 2 gives 1/3, 8 gives 1, and 16 would
// give 4/3 and is cut to 1. An amount of 0.5 gives -1/3.
float KitLog2Curve(double x) noexcept
{
    const double value = std::log(x) / std::log(2.0) / 3.0;
    // Zero and negative amounts (minus infinity, NaN) give the lower limit.
    if (!(value >= -1.0))
        return -1.0f;
    return static_cast<float>(std::min(value, 1.0));
}

LegacyPatchLoader::LegacyPatchLoader() : slot(std::make_unique<KitSlotState>()) {}

void LegacyPatchLoader::BeginKit(int32_t volumePresent)
{
    if (!IsBuilding() || cancelled)
        return;
    String volumeText("1.0f");
    // Stays -1 on each early return below, so a refused kit leaves no program index behind for the
    // slot and sample actions that follow.
    programIndex = -1;
    // The pending texts come off last in, first out: version, then the volume if there is one,
    // then the name. Popping a volume that was not pushed would take the kit's name for it.
    const String version = PopText();
    if (volumePresent != 0)
        volumeText = PopText();
    const String name = PopText();
    kitVersion = ReadLegacyVersion(version.CStr());
    if (kitVersion < OLDEST_KIT_VERSION &&
        AlertBox::Show(String(KIT_VERSION_QUESTION), AlertBox::BUTTONS_OK_CANCEL | AlertBox::ICON_ERROR, 0) !=
            AlertBox::ANSWER_OK)
        return;
    // Without a target the kit goes to program 0; a target outside the rack's programs loads
    // nothing.
    const int32_t index = target == -1 ? 0 : target;
    if (index < 0 || index >= GLOBAL_PROGRAM_COUNT)
        return;
    Program* program = engine->GetRack().PrepareEmptyProgram(index);
    if (program == nullptr)
        return;
    programIndex = index;
    program->name = name;
    program->volume = ParseParameterFloat(volumeText.CStr());
    // No slot is open yet, so a sample that came before the first slot would not land in a group
    // of an earlier program.
    groupIndex = -1;
}

// One state object serves the slots in turn. Without this reset an attribute that a slot leaves
// out would keep the value of the slot before it.
void LegacyPatchLoader::ResetKitSlot()
{
    KitSlotState& state = *slot;
    // A slot that names no keys covers the single key 60, which is also its root.
    state.lowKey = state.highKey = state.rootKey = 60;
    state.volume = 1.0f;
    state.pan = 0.5f;
    state.pitch = 1.0f;
    state.sampleStart = state.loopStart = state.loopLength = state.loopCount = 0;
    state.loopsOff = state.noSustain = state.snapStart = state.snapLoop = state.useLoopSection = false;
    for (InternalModulator& record : state.intMods)
        record = InternalModulator{};
    for (ExternalModulator& record : state.extMods)
        ResetRecord(record);
    for (EffectSlotParams& record : state.effects)
        record.SetDefaults();
}

// Takes ownership of the attribute list, which is freed on return. The working state is reset
// first, then filled from the list, and settled only after the last attribute, since attributes
// may come in any order.
void LegacyPatchLoader::BeginSampleSlot(std::unique_ptr<LegacyValueList> slotList)
{
    if (!IsBuilding() || cancelled)
        return;
    // Popped ahead of the program check, so the text is taken off the stack even when there is no
    // program to fill.
    PopText(); // the slot's index: slots become groups in file order
    Program* program = CurrentProgram();
    if (program == nullptr)
        return;
    const int32_t index = program->AddGroup(-1);
    Group* group = program->GetGroup(index);
    if (group == nullptr)
    {
        // No room for the group: the slot and its samples are passed over.
        groupIndex = -1;
        return;
    }
    groupIndex = index;
    // Kit samples play from disk; without the streaming module, from memory.
    group->playback.mode = static_cast<int32_t>(engine->IsStreamingAvailable() ? PlaybackModeId::STREAMING
                                                                               : PlaybackModeId::SAMPLER);
    ResetKitSlot();
    for (const LegacyValueList* node = slotList.get(); node != nullptr; node = node->Next())
        if (const LegacyValuePair* pair = node->Pair())
            ApplySlotAttribute(pair->name.CStr(), pair->value.CStr());
    // Has to wait for the whole list: a row may name an envelope parameter before the "status" key
    // has switched that envelope on.
    CleanUpSlotRouting();
    // The loop keys may come before "status", so whether they count is decided here. With the
    // count at 0, AddSlotSample makes no loop from them.
    KitSlotState& state = *slot;
    if (!state.useLoopSection)
        state.loopStart = state.loopLength = state.loopCount = 0;
}

// Needs groupIndex to name an existing group, as CurrentGroup is dereferenced unchecked;
// BeginSampleSlot sets it before the first call. Keys that match no branch are passed over.
void LegacyPatchLoader::ApplySlotAttribute(const char* key, const char* value)
{
    KitSlotState& state = *slot;
    Group& group = *CurrentGroup();
    const int32_t v = ParseParameterInt(value);
    const float x = ParseParameterFloat(value);
    // The positions 0 and 1 are fixed: the destination table in SetSlotModTarget points at the
    // same two records by these numbers.
    InternalModulator& amp = state.intMods[0];
    InternalModulator& pitchEnv = state.intMods[1];
    int32_t row = -1;

    if (std::strcmp(key, "label") == 0)
        group.name = String(value);
    else if (std::strcmp(key, "rootKey") == 0)
        state.rootKey = v;
    else if (std::strcmp(key, "lowKey") == 0)
        state.lowKey = v;
    else if (std::strcmp(key, "highKey") == 0)
        state.highKey = v;
    else if (std::strcmp(key, "muteGroup") == 0)
    {
        // Only voice groups of the program: an index outside is ignored.
        if (v > 0 && v < PROGRAM_VOICE_GROUPS)
            group.voiceGroup = v;
    }
    else if (std::strcmp(key, "volume") == 0)
        state.volume = x;
    else if (std::strcmp(key, "pan") == 0)
        state.pan = x;
    else if (std::strcmp(key, "pitch") == 0)
        state.pitch = x;
    else if (std::strcmp(key, "sstart") == 0)
        state.sampleStart = v;
    else if (std::strcmp(key, "fxstart") == 0)
        state.loopStart = v;
    else if (std::strcmp(key, "fxlength") == 0)
        state.loopLength = v;
    else if (std::strcmp(key, "fxcount") == 0)
        state.loopCount = v;
    else if (std::strcmp(key, "vattack") == 0)
        amp.envelope.ahdsr.attack = KitTimeCurve(v, ATTACK_SCALE);
    else if (std::strcmp(key, "vhold") == 0)
        amp.envelope.ahdsr.hold = KitTimeCurve(v, ATTACK_SCALE);
    else if (std::strcmp(key, "vdecay") == 0)
        amp.envelope.ahdsr.decay = KitTimeCurve(v, DECAY_SCALE);
    else if (std::strcmp(key, "vsustain") == 0)
        amp.envelope.ahdsr.sustain = KitSustainCurve(v);
    else if (std::strcmp(key, "vrelease") == 0)
        amp.envelope.ahdsr.release = KitTimeCurve(v, DECAY_SCALE);
    else if (std::strcmp(key, "pdecay1") == 0)
        pitchEnv.envelope.dbd.decay1 = KitTimeCurve(v, ATTACK_SCALE);
    else if (std::strcmp(key, "pdecay2") == 0)
        pitchEnv.envelope.dbd.decay2 = KitTimeCurve(v, ATTACK_SCALE);
    else if (std::strcmp(key, "pbreak") == 0)
        pitchEnv.envelope.dbd.breakLevel = KitLog2Curve(x);
    else if (std::strcmp(key, "pamount") == 0)
        pitchEnv.targets.entries[0].intensity = KitLog2Curve(x);
    else if (std::strcmp(key, "waveshaper") == 0)
    {
        // A shaping amount makes insert 0 a Shaper.
        const float shape = x * 0.125f - 0.5f;
        // An amount of 4 is neutral, as 4 x 0.125 - 0.5 is 0, and leaves insert 0 as it is; 0
        // gives -0.5 and 8 gives 0.5. The margin keeps rounding near 4 from adding an effect.
        if (std::fabs(shape) > 0.001f)
        {
            state.effects[0].type = EffectType::SHAPER;
            state.effects[0].shaper.shape = shape;
        }
    }
    else if (std::strcmp(key, "bitreduction") == 0)
    {
        // A bit depth of 1 to 16 makes insert 1 a Lo-Fi of that depth.
        const float bits = std::min(x, LOFI_FULL_BITS);
        // A value of 12 is stored as 12 / 16 = 0.75, and 24 is first cut to 16 and stored as 1.0.
        // Below 1 the insert is left alone.
        if (bits >= 1.0f)
        {
            state.effects[1].type = EffectType::LOFI;
            state.effects[1].lofi.bits = bits / LOFI_FULL_BITS;
        }
    }
    else if ((row = RoutingRow(key, "modSrc")) >= 0)
        SetSlotModSource(row, v);
    else if ((row = RoutingRow(key, "modDest")) >= 0)
        SetSlotModTarget(row, v);
    else if ((row = RoutingRow(key, "modAmt")) >= 0)
        state.extMods[row].targets.entries[0].intensity = static_cast<float>(v) * 0.01f;
    else if (std::strcmp(key, "status") == 0)
    {
        group.keyTracking = (v & STATUS_KEY_TRACKING) != 0 ? 1 : 0;
        group.reverse = (v & STATUS_REVERSE) != 0 ? 1 : 0;
        // The envelope's times are collected whether or not this bit is set; the bit gives the
        // record its kind and its target, the volume at full intensity.
        if ((v & STATUS_AMP_ENVELOPE) != 0)
        {
            amp.targets.count = 1;
            amp.kind = ModulatorKind::ENVELOPE;
            amp.envelope.subtype = EnvelopeSettings::AHDSR;
            amp.targets.entries[0].target = ModTargetId::VOLUME;
            amp.targets.entries[0].intensity = 1.0f;
        }
        // These two bits work the other way round: a missing bit switches something off. A status
        // of 0x28 turns on key tracking and the amplitude envelope, but also drops the sample's
        // loops and the sustain. A slot without a "status" key keeps both.
        state.loopsOff = (v & STATUS_KEEP_LOOPS) == 0;
        state.noSustain = (v & STATUS_SUSTAIN) == 0;
        // The intensity is not touched here, because it comes from "pamount", which may already
        // have been read.
        if ((v & STATUS_PITCH_ENVELOPE) != 0)
        {
            pitchEnv.targets.count = 1;
            pitchEnv.kind = ModulatorKind::ENVELOPE;
            pitchEnv.envelope.subtype = EnvelopeSettings::DBD;
            pitchEnv.targets.entries[0].target = ModTargetId::PITCH;
        }
        state.useLoopSection = (v & STATUS_LOOP_SECTION) != 0;
        state.snapStart = (v & STATUS_SNAP_START) != 0;
    }
    else if (std::strcmp(key, "midiChannel") == 0)
    {
        // The file counts channels from 0, the group from 1: 0 becomes 1 and 15 becomes 16. A
        // value of 16 would give 17 and is stored as 0, and -1 gives 0 as well.
        const auto channel = static_cast<int16_t>(v + 1);
        group.midiChannel = channel <= 16 ? channel : 0;
    }
}

// An unknown code, 0 included, resets the whole row, so a target or an amount read earlier for
// that row goes too.
void LegacyPatchLoader::SetSlotModSource(int32_t row, int32_t code)
{
    ExternalModulator& record = slot->extMods[row];
    ModSource source = ModSource::NONE;
    switch (code)
    {
    case 1:
        source = ModSource::VELOCITY;
        break;
    case 2:
        // The controller is fixed to number 1, the modulation wheel.
        source = ModSource::MIDI_CC;
        record.ccNumber = 1;
        break;
    case 3:
        source = ModSource::PITCH_BEND;
        break;
    case 4:
        source = ModSource::MONO_AFTERTOUCH;
        break;
    case 5:
        source = ModSource::KEY_POS;
        break;
    default:
        ResetRecord(record);
        return;
    }
    record.source = source;
    record.kind = EXTERNAL_MODULATOR_KIND;
}

void LegacyPatchLoader::SetSlotModTarget(int32_t row, int32_t code)
{
    struct Destination
    {
        int16_t target;
        int16_t objectIndex; // -2: unchanged
    };
    // The position in the table is the file's code, so the order must not change. The second
    // number picks the internal modulator that a parameter belongs to: 0 for the amplitude
    // envelope, 1 for the pitch envelope. Codes 4 to 6 rely on hold, decay and sustain following
    // the attack id directly.
    static constexpr Destination DESTINATIONS[] = {
        {ModTargetId::NONE, -2},            // 0
        {ModTargetId::VOLUME, -2},          // 1
        {ModTargetId::PAN, -2},             // 2
        {ModTargetId::AHDSR_ATTACK, 0},     // 3
        {ModTargetId::AHDSR_ATTACK + 1, 0}, // 4 hold
        {ModTargetId::AHDSR_ATTACK + 2, 0}, // 5 decay
        {ModTargetId::AHDSR_ATTACK + 3, 0}, // 6 sustain
        {ModTargetId::AHDSR_RELEASE, 0},    // 7
        {ModTargetId::PITCH, -2},           // 8
        {ModTargetId::INTENSITY, 1},        // 9
        {ModTargetId::DBD_DECAY_1, 1},      // 10
        {ModTargetId::DBD_BREAK, 1},        // 11
        {ModTargetId::DBD_DECAY_2, 1},      // 12
        {ModTargetId::SHAPER, -2},          // 13
        {ModTargetId::BIT_DEPTH, -2},       // 14
        {ModTargetId::PLAY_POS, -2},        // 15
        {ModTargetId::NONE, -2},            // 16
        {ModTargetId::LOOP_START, -2},      // 17
        {ModTargetId::LOOP_LENGTH, -2},     // 18
    };
    ExternalModulator& record = slot->extMods[row];
    record.targets.count = 1;
    const int32_t count = static_cast<int32_t>(std::size(DESTINATIONS));
    // Codes 0 and 16 have no destination and are treated like codes outside the table: the row is
    // reset, which also undoes the target count set above.
    if (code < 0 || code >= count || DESTINATIONS[code].target == ModTargetId::NONE)
    {
        ResetRecord(record);
        return;
    }
    const Destination& destination = DESTINATIONS[code];
    ModTarget& entry = record.targets.entries[0];
    entry.target = destination.target;
    if (destination.objectIndex != -2)
        entry.targetObjIdx = destination.objectIndex;
    record.kind = EXTERNAL_MODULATOR_KIND;
    EffectSlotParams* effects = slot->effects;
    // A row aimed at the shaper needs a Shaper in insert 0 to act on. If "waveshaper" has not made
    // one yet, a neutral one with shape 0 is put in; an existing one keeps its shape.
    if (destination.target == ModTargetId::SHAPER && effects[0].type == EffectType::NONE)
    {
        effects[0].type = EffectType::SHAPER;
        effects[0].shaper.shape = 0.0f;
    }
    else if (destination.target == ModTargetId::BIT_DEPTH && effects[1].type == EffectType::NONE)
        effects[1].lofi.bits = 1.0f; // 16 bits
}

// A row needs both a source and a target. If one is missing the other is cleared, so no
// half-filled row stays behind.
void LegacyPatchLoader::CleanUpSlotRouting()
{
    for (ExternalModulator& record : slot->extMods)
    {
        ModTarget& entry = record.targets.entries[0];
        if (entry.target == ModTargetId::NONE)
            record.source = ModSource::NONE;
        else if (record.source == ModSource::NONE)
            entry.target = ModTargetId::NONE;
        // A parameter of an envelope stays only while that envelope is in use.
        if (entry.target >= ModTargetId::AHDSR_ATTACK)
        {
            // Code 10, for example, carries owner 1 and is therefore checked against the pitch
            // envelope's record, which gets its target from status bit 0x100.
            const int32_t owner = entry.targetObjIdx;
            if (owner < 0 || owner >= INTERNAL_MODULATOR_SLOTS || !slot->intMods[owner].HasAssignments())
                ResetRecord(record);
        }
    }
}

// The order of the steps matters: load the sample, copy its loops, apply the slot's values, drop
// the loops if asked, add the slot's own loop, clamp, then look for a zone left without a loop.
// Keys, pan and tuning come from the slot; the velocity range belongs to the layer.
void LegacyPatchLoader::AddSlotSample()
{
    if (!IsBuilding() || cancelled)
        return;
    const String layerVolume = PopText();
    const String highVelo = PopText();
    const String lowVelo = PopText();
    const String file = PopText();
    Program* program = CurrentProgram();
    Group* group = CurrentGroup();
    if (program == nullptr || group == nullptr)
        return;
    const int32_t index = program->AddZone(groupIndex);
    Zone* zone = program->GetZone(index);
    if (zone == nullptr)
        return;

    // A relative file lies in the folder "<kit name> Samples" beside the kit.
    Path path;
    path.SetFromText(file, PathStyle::BACKSLASH);
    if (!path.IsAbsolute())
    {
        // A kit named "Tight" with the file "kick.wav" looks for it in "Tight Samples" inside the
        // patch's folder. If the parts cannot be joined, the zone just added is deleted again.
        Path full(patchFolder);
        String folder(patchName);
        folder.Append(" Samples");
        if (!full.Append(Path(folder, true)) || !full.Append(path))
        {
            program->DeleteZone(index);
            return;
        }
        path = full;
    }
    const int32_t result = engine->LoadZoneSample(programIndex, index, path, nullptr, false);
    if (result != 0 || zone->sample == nullptr)
    {
        // A stopped load cancels the rest of the kit, and EndKit then removes the program. Any
        // other failure costs this zone alone.
        if (result == XmlPatchLoader::SAMPLE_LOAD_STOPPED)
            cancelled = true;
        program->DeleteZone(index);
        return;
    }

    const KitSlotState& state = *slot;
    Sample& sample = *zone->sample;
    // A new zone takes the sample's own loops.
    for (int32_t i = 0; i < std::min(sample.loopCount, ZONE_LOOPS); ++i)
    {
        const SampleLoop& loop = sample.loops[i];
        zone->loops[i] = MakeLoop(loop.start, loop.length, loop.count, LoopMode::UNTIL_END);
        zone->loops[i].alternatingLoop = loop.alternating;
    }
    SetZoneInt(*zone, ZoneValueKey::LOW_KEY, state.lowKey);
    SetZoneInt(*zone, ZoneValueKey::HIGH_KEY, state.highKey);
    SetZoneInt(*zone, ZoneValueKey::ROOT_KEY, state.rootKey);
    SetZoneInt(*zone, ZoneValueKey::LOW_VELOCITY, ParseParameterInt(lowVelo.CStr()));
    SetZoneInt(*zone, ZoneValueKey::HIGH_VELOCITY, ParseParameterInt(highVelo.CStr()));
    // The layer's volume is scaled by the slot's: 0.5 and 0.8 give 0.4.
    SetZoneFloat(*zone, ZoneValueKey::ZONE_VOLUME, ParseParameterFloat(layerVolume.CStr()) * state.volume);
    // The kit's pan runs opposite to the zone's: 0.2 becomes 0.8, and the middle, 0.5, stays.
    SetZoneFloat(*zone, ZoneValueKey::ZONE_PAN, 1.0f - state.pan);
    SetZoneFloat(*zone, ZoneValueKey::ZONE_TUNE, state.pitch);
    // Has to come before the slot's own loop is set below, or that loop would be cleared along
    // with those of the sample.
    if (state.loopsOff)
        for (int32_t i = 0; i < ZONE_LOOPS; ++i)
            zone->loops[i].Reset();
    // The group's start offset follows its last sample; a sample without
    // frames leaves it.
    if (sample.frameCount > 0)
        group->playPosOffset.offset =
            static_cast<float>(state.sampleStart) / static_cast<float>(sample.frameCount);
    // The slot's loop goes into position 1 and replaces what the sample had there. Lengths below 4
    // frames or a count of 0 make no loop.
    if (state.loopLength >= SHORTEST_LOOP && state.loopCount > 0)
        zone->loops[1] =
            MakeLoop(state.loopStart, state.loopLength,
                     state.loopCount <= LONGEST_COUNTED_LOOP ? state.loopCount : 0, LoopMode::UNTIL_END);
    zone->ClampLoopsToSample();
    // Tested after clamping, on the loops as they will stay. A zone where no loop is entered gets
    // a one-shot entry in position 0.
    bool entered = false;
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        entered = entered || zone->loops[i].IsEntered();
    if (!entered)
        zone->loops[0] = MakeLoop(0, 1, 0, LoopMode::ONESHOT);
    group->SetPlayPosSnapToZero(state.snapStart, &sample);
    group->SetLoopOffsetSnapToZero(state.snapLoop, &sample);
}

void LegacyPatchLoader::EndSampleSlot()
{
    if (!IsBuilding())
        return;
    Group* group = CurrentGroup();
    if (group == nullptr)
        return;
    KitSlotState& state = *slot;
    // Applied at the slot's end because "vdecay" and "vsustain" may come after "status" in the
    // list. The sustain falls to 0 and the release takes over the decay time.
    if (state.noSustain)
    {
        state.intMods[0].envelope.ahdsr.sustain = 0.0f;
        state.intMods[0].envelope.ahdsr.release = state.intMods[0].envelope.ahdsr.decay;
    }
    // Records the group cannot get from the pool are left out.
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        if (state.intMods[i].HasAssignments())
            if (InternalModulator* record = group->EnsureInternalModulator(i))
                *record = state.intMods[i];
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        if (state.extMods[i].HasAssignments())
            if (ExternalModulator* record = group->EnsureExternalModulator(i))
                *record = state.extMods[i];
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        if (state.effects[i].type != EffectType::NONE)
            if (EffectSlotParams* record = group->EnsureInsertEffect(i))
                *record = state.effects[i];
    // Comes after the modulators and inserts have been copied, so the rebuild sees the finished
    // records.
    group->RebuildModules(false);
}

void LegacyPatchLoader::EndKit()
{
    if (!IsBuilding())
        return;
    // The end action still runs after a cancel, so that a half-loaded program is taken out again.
    // CurrentProgram is looked up afterwards with the index already at -1.
    if (cancelled && programIndex != -1)
    {
        engine->RemoveLoadedProgram(programIndex);
        programIndex = -1;
    }
    if (Program* program = CurrentProgram())
    {
        if (program->GetGroupCount() == 0)
        {
            AlertBox::Show(String(NO_GROUPS_TEXT), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
            program->EnsureGroup();
        }
        if (Container* container = engine->GetRack().GetContainer(SlotOfProgram(programIndex)))
            container->SetOutput(container->outputIndex, true);
        program->MarkZonesChanged();
    }
    // Closes the kit, so a later action does not write into its program or its last group.
    kitVersion = 0;
    programIndex = -1;
    groupIndex = -1;
}
