#include "extensions/converter/SoundFontMapping.h"

#include "engine/dsp/FilterCurves.h"

#include <algorithm>
#include <cmath>

namespace sfconv
{
namespace
{
using Values = std::array<int32_t, GEN_COUNT>;

constexpr int32_t RANGE_FULL = 127 << 8; // low 0, high 127
constexpr int32_t CUTOFF_OPEN = 13500;   // cents: no filter at or above
// Tenths of a percent of send that controllers 91 and 93 add at 127.
constexpr int32_t DEPTH_CONTROLLER_SEND = 200;

int32_t Signed(uint16_t amount) noexcept
{
    return static_cast<int16_t>(amount);
}

int32_t RangeLow(int32_t range) noexcept
{
    return range & 0xff;
}

int32_t RangeHigh(int32_t range) noexcept
{
    return (range >> 8) & 0xff;
}

// Generators that only an instrument zone may carry, and those that are
// ranges or indexes rather than amounts.
bool InstrumentOnly(uint16_t oper) noexcept
{
    switch (oper)
    {
    case GEN_START_OFFSET:
    case GEN_END_OFFSET:
    case GEN_LOOP_START_OFFSET:
    case GEN_LOOP_END_OFFSET:
    case GEN_START_COARSE:
    case GEN_END_COARSE:
    case GEN_LOOP_START_COARSE:
    case GEN_LOOP_END_COARSE:
    case GEN_KEYNUM:
    case GEN_VELOCITY:
    case GEN_SAMPLE_ID:
    case GEN_SAMPLE_MODES:
    case GEN_EXCLUSIVE_CLASS:
    case GEN_ROOT_KEY:
        return true;
    default:
        return false;
    }
}

Values InstrumentDefaults()
{
    Values v{};
    v[GEN_FILTER_FC] = CUTOFF_OPEN;
    for (int32_t g : {GEN_MOD_ENV_DELAY, GEN_MOD_ENV_ATTACK, GEN_MOD_ENV_HOLD, GEN_MOD_ENV_DECAY, GEN_MOD_ENV_RELEASE,
                      GEN_VOL_ENV_DELAY, GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD, GEN_VOL_ENV_DECAY, GEN_VOL_ENV_RELEASE,
                      GEN_MOD_LFO_DELAY, GEN_VIB_LFO_DELAY})
        v[static_cast<size_t>(g)] = -12000;
    v[GEN_KEY_RANGE] = RANGE_FULL;
    v[GEN_VEL_RANGE] = RANGE_FULL;
    v[GEN_KEYNUM] = -1;
    v[GEN_VELOCITY] = -1;
    v[GEN_SCALE_TUNING] = 100;
    v[GEN_ROOT_KEY] = -1;
    v[GEN_INSTRUMENT] = -1;
    v[GEN_SAMPLE_ID] = -1;
    return v;
}

Values PresetDefaults()
{
    Values v{};
    v[GEN_KEY_RANGE] = RANGE_FULL;
    v[GEN_VEL_RANGE] = RANGE_FULL;
    v[GEN_INSTRUMENT] = -1;
    return v;
}

// Applies a zone's generators over values: ranges and indexes unsigned,
// the rest signed; a preset zone skips the instrument-only ones.
void Apply(const Zone& zone, Values& values, bool preset)
{
    for (const GeneratorEntry& entry : zone.generators)
    {
        if (entry.oper >= GEN_COUNT || (preset && InstrumentOnly(entry.oper)))
            continue;
        const bool unsignedAmount = entry.oper == GEN_KEY_RANGE || entry.oper == GEN_VEL_RANGE ||
                                    entry.oper == GEN_INSTRUMENT || entry.oper == GEN_SAMPLE_ID;
        values[entry.oper] = unsignedAmount ? entry.amount : Signed(entry.amount);
    }
}

bool HasGenerator(const Zone& zone, uint16_t oper) noexcept
{
    return std::any_of(zone.generators.begin(), zone.generators.end(),
                       [oper](const GeneratorEntry& e) { return e.oper == oper; });
}

// The zones of a list split into the global zone (the first, when it names
// no instrument or sample) and the rest.
const Zone* GlobalZone(const std::vector<Zone>& zones, uint16_t terminal) noexcept
{
    return !zones.empty() && !HasGenerator(zones.front(), terminal) ? &zones.front() : nullptr;
}

float Ms(int32_t timecents, int32_t low = -12000, int32_t high = 8000) noexcept
{
    return TimecentsToMs(std::clamp(timecents, low, high));
}

// The SoundFont's volume envelope decays and releases along straight lines
// in decibels: its decay and release times are the times of a full 100 dB
// fall, so a decay to a sustain of s dB below the peak takes s / 100 of the
// decay time, and a release falls 100 dB per release time from wherever it
// starts. The sampler's AHDSR runs each of those segments from its start
// level to its target in exactly the segment's time, along an exponential
// that is linear in amplitude (y from 1.075 to 0.075): slow in decibels at
// first (about 25 dB per segment time) and plunging at the end. Copied one
// to one, its half-way point sits 14 dB below the start where the
// SoundFont's is 50 dB down: tails ring far longer and louder than the font
// intends.
//
// The mapping compares the two contours in decibels with both floored at
// -60 dB below the note's peak (below that a note's tail is lost under the
// rest of a mix and the 16-bit floor a mix sits on) and minimises the
// largest difference. For a fall that starts at the peak and runs past the
// floor, the best time for the sampler's segment is 0.475 of the
// SoundFont's 100 dB time (largest difference 12.7 dB, the closest the
// exponential can follow a straight decibel line over 60 dB; at 1.0 it is
// 43 dB). So:
//   decay   = decay time x min(s / 100 dB, 0.475): the decay reaches the
//             sustain level when the SoundFont's does while the sustain is
//             at most 47.5 dB down; a deeper sustain (a sound that dies
//             away, the usual piano, pluck or drum) is reached earlier,
//             when both contours are already near the floor;
//   release = release time x 0.475, whatever the sustain: a release may
//             start anywhere in the decay (the sampler's releases from the
//             level it reached), and the fall from the peak is the longest
//             audible one. The release ends at 0.475 of the release time,
//             before the SoundFont's reaches -100 dB from any start above
//             -52 dB; from a lower start it stays below -52 dB throughout.
// A held note then stays within 13.2 dB of the SoundFont's contour, a
// release from the sustain level within 12.7 dB; a release inside a decay
// adds the decay's difference at the release to its own (at most 24 dB, for
// a fraction of the release time). A sustain of 100 dB or more is a level
// of at most 1e-5: silent, so the release only matters from the decay.
//
// The modulation envelope's segments are straight lines in its own units
// (cents of pitch and cutoff), timed for a 100 % change; its mapping stays
// one to one (see the header).
constexpr float VOLUME_FALL_FIT = 0.475f;

// An envelope of the generator block starting at delay (delay, attack,
// hold, decay, sustain, release, then the key scalings of hold and decay)
// at the given key. The sustain generator is an attenuation in centibels
// for the volume envelope and a decrease in tenths of a percent for the
// modulation envelope.
Ahdsr Envelope(const Values& v, int32_t delay, int32_t keyScaleHold, int32_t keyScaleDecay, int32_t key, bool volume)
{
    Ahdsr e;
    const int32_t keyOffset = 60 - key;
    // A delay is played as part of the attack; the shortest one is none.
    const int32_t delayTime = v[static_cast<size_t>(delay)];
    e.attack = (delayTime > -12000 ? Ms(delayTime) : 0.0f) + Ms(v[static_cast<size_t>(delay + 1)]);
    e.hold = Ms(v[static_cast<size_t>(delay + 2)] + v[static_cast<size_t>(keyScaleHold)] * keyOffset, -12000, 5000);
    e.decay = Ms(v[static_cast<size_t>(delay + 3)] + v[static_cast<size_t>(keyScaleDecay)] * keyOffset);
    const int32_t sustain = v[static_cast<size_t>(delay + 4)];
    e.release = Ms(v[static_cast<size_t>(delay + 5)]);
    if (volume)
    {
        const int32_t centibels = std::clamp(sustain, 0, 1440);
        e.sustain = static_cast<float>(std::pow(10.0, -centibels / 200.0));
        e.decay *= std::min(static_cast<float>(centibels) / 1000.0f, VOLUME_FALL_FIT);
        e.release *= VOLUME_FALL_FIT;
    }
    else
        e.sustain = 1.0f - static_cast<float>(std::clamp(sustain, 0, 1000)) / 1000.0f;
    return e;
}

// How far a move of the cutoff by cents shifts the cutoff setting.
float CutoffShift(float baseHz, int32_t cents) noexcept
{
    if (cents == 0)
        return 0.0f;
    const float moved = baseHz * static_cast<float>(std::exp2(cents / 1200.0));
    return CutoffSettingForHz(moved) - CutoffSettingForHz(baseHz);
}

MappedGroup GroupOf(const Values& v, int32_t key)
{
    MappedGroup g;
    g.volumeEnvelope = Envelope(v, GEN_VOL_ENV_DELAY, GEN_KEY_TO_VOL_ENV_HOLD, GEN_KEY_TO_VOL_ENV_DECAY, key, true);
    const int32_t fc = std::clamp(v[GEN_FILTER_FC], 1500, CUTOFF_OPEN);
    // Modulation of an open filter is measured from where it stands.
    g.cutoffHz = AbsoluteCentsToHz(fc);
    g.filter = fc < CUTOFF_OPEN;
    g.cutoffSetting = CutoffSettingForHz(g.cutoffHz);
    g.resonance = std::clamp(v[GEN_FILTER_Q], 0, 960) / 960.0f * 0.9f;
    if (v[GEN_MOD_ENV_TO_PITCH] != 0 || (g.filter && v[GEN_MOD_ENV_TO_FC] != 0))
    {
        g.modEnvelope =
            Envelope(v, GEN_MOD_ENV_DELAY, GEN_KEY_TO_MOD_ENV_HOLD, GEN_KEY_TO_MOD_ENV_DECAY, key, false);
        g.modEnvToPitch = std::clamp(v[GEN_MOD_ENV_TO_PITCH], -12000, 12000) / 1200.0f;
        g.modEnvToCutoff = g.filter ? CutoffShift(g.cutoffHz, std::clamp(v[GEN_MOD_ENV_TO_FC], -12000, 12000)) : 0.0f;
    }
    const bool modLfo = v[GEN_MOD_LFO_TO_PITCH] != 0 || v[GEN_MOD_LFO_TO_VOLUME] != 0 ||
                        (g.filter && v[GEN_MOD_LFO_TO_FC] != 0);
    if (modLfo)
    {
        g.modLfoRate = AbsoluteCentsToHz(std::clamp(v[GEN_MOD_LFO_FREQ], -16000, 4500));
        g.modLfoDelay = Ms(v[GEN_MOD_LFO_DELAY], -12000, 5000);
        g.modLfoToPitch = std::clamp(v[GEN_MOD_LFO_TO_PITCH], -12000, 12000) / 1200.0f;
        g.modLfoToCutoff = g.filter ? CutoffShift(g.cutoffHz, std::clamp(v[GEN_MOD_LFO_TO_FC], -12000, 12000)) : 0.0f;
        const int32_t cb = std::clamp(std::abs(v[GEN_MOD_LFO_TO_VOLUME]), 0, 960);
        g.modLfoToVolume = 1.0f - static_cast<float>(std::pow(10.0, -cb / 200.0));
    }
    if (v[GEN_VIB_LFO_TO_PITCH] != 0)
    {
        g.vibLfoRate = AbsoluteCentsToHz(std::clamp(v[GEN_VIB_LFO_FREQ], -16000, 4500));
        g.vibLfoDelay = Ms(v[GEN_VIB_LFO_DELAY], -12000, 5000);
        g.vibLfoToPitch = std::clamp(v[GEN_VIB_LFO_TO_PITCH], -12000, 12000) / 1200.0f;
    }
    if (!g.filter)
    {
        // Only the filter's presence and its movements matter then.
        g.cutoffHz = 0.0f;
        g.cutoffSetting = 1.0f;
        g.resonance = 0.0f;
    }
    g.exclusiveClass = std::clamp(v[GEN_EXCLUSIVE_CLASS], 0, 127);
    // The zone's amount and the 20 % the default modulators of controllers
    // 91 and 93 add at full depth; the depth then scales the sum.
    g.reverbSend = std::min(std::clamp(v[GEN_REVERB_SEND], 0, 1000) + DEPTH_CONTROLLER_SEND, 1000) / 1000.0f;
    g.chorusSend = std::min(std::clamp(v[GEN_CHORUS_SEND], 0, 1000) + DEPTH_CONTROLLER_SEND, 1000) / 1000.0f;
    return g;
}

bool ZoneOf(const SoundFont& font, const Values& v, MappedZone& z)
{
    const int32_t sampleIndex = v[GEN_SAMPLE_ID];
    if (sampleIndex < 0 || static_cast<size_t>(sampleIndex) >= font.samples.size())
        return false;
    const SampleHeader& s = font.samples[static_cast<size_t>(sampleIndex)];
    const int64_t length = static_cast<int64_t>(s.end) - s.start;
    if (length < 2 || s.sampleRate == 0)
        return false;
    z.sample = sampleIndex;
    z.lowKey = RangeLow(v[GEN_KEY_RANGE]);
    z.highKey = std::min(RangeHigh(v[GEN_KEY_RANGE]), 127);
    z.lowVelocity = std::max(RangeLow(v[GEN_VEL_RANGE]), 1);
    z.highVelocity = std::min(RangeHigh(v[GEN_VEL_RANGE]), 127);
    if (z.lowKey > z.highKey || z.lowVelocity > z.highVelocity)
        return false;
    const int32_t root = v[GEN_ROOT_KEY] >= 0 && v[GEN_ROOT_KEY] <= 127 ? v[GEN_ROOT_KEY] : s.originalPitch;
    z.rootKey = root <= 127 ? root : 60;
    z.volume = static_cast<float>(std::pow(10.0, -std::clamp(v[GEN_ATTENUATION], 0, 1440) / 200.0));
    z.pan = std::clamp(v[GEN_PAN], -500, 500) / 500.0f;
    const int32_t cents = std::clamp(v[GEN_COARSE_TUNE], -120, 120) * 100 + std::clamp(v[GEN_FINE_TUNE], -99, 99) +
                          s.pitchCorrection;
    z.tune = static_cast<float>(std::exp2(cents / 1200.0));

    const int64_t start = static_cast<int64_t>(v[GEN_START_OFFSET]) + 32768LL * v[GEN_START_COARSE];
    const int64_t end = static_cast<int64_t>(v[GEN_END_OFFSET]) + 32768LL * v[GEN_END_COARSE];
    z.sampleStart = static_cast<int32_t>(std::clamp<int64_t>(start, 0, length - 2));
    z.sampleEnd = static_cast<int32_t>(std::clamp<int64_t>(end, -(length - 2 - z.sampleStart), 0));

    const int32_t mode = v[GEN_SAMPLE_MODES] & 3;
    if (mode == 1 || mode == 3)
    {
        const int64_t loopStart = static_cast<int64_t>(s.loopStart) - s.start + v[GEN_LOOP_START_OFFSET] +
                                  32768LL * v[GEN_LOOP_START_COARSE];
        const int64_t loopEnd = static_cast<int64_t>(s.loopEnd) - s.start + v[GEN_LOOP_END_OFFSET] +
                                32768LL * v[GEN_LOOP_END_COARSE];
        const int64_t a = std::clamp<int64_t>(loopStart, 0, length);
        const int64_t b = std::clamp<int64_t>(loopEnd, 0, length);
        if (b - a >= 2)
        {
            z.loop = mode == 1 ? MappedLoop::UNTIL_END : MappedLoop::UNTIL_RELEASE;
            z.loopStart = static_cast<int32_t>(a);
            z.loopLength = static_cast<int32_t>(b - a);
        }
    }
    return true;
}
} // namespace

float TimecentsToMs(int32_t timecents) noexcept
{
    return static_cast<float>(1000.0 * std::exp2(timecents / 1200.0));
}

float AbsoluteCentsToHz(int32_t cents) noexcept
{
    return static_cast<float>(8.176 * std::exp2(cents / 1200.0));
}

float CutoffSettingForHz(float hz) noexcept
{
    // The filters' curve is increasing in the setting; bisect it.
    const float target = hz / 22050.0f;
    auto curve = [](float p) {
        const float e = PolyExp(CUTOFF_CURVE_EXPONENT * p);
        return std::clamp((e - 1.0f) * CUTOFF_CURVE_NORM, 0.0f, 1.0f) + CUTOFF_CURVE_FLOOR;
    };
    float low = 0.0f;
    float high = 1.0f;
    if (!(target > curve(low)))
        return 0.0f;
    if (target >= curve(high))
        return 1.0f;
    for (int i = 0; i < 40; ++i)
    {
        const float mid = 0.5f * (low + high);
        (curve(mid) < target ? low : high) = mid;
    }
    return 0.5f * (low + high);
}

MappedProgram MapPreset(const SoundFont& font, size_t presetIndex)
{
    MappedProgram out;
    if (presetIndex >= font.presets.size())
        return out;
    const Preset& preset = font.presets[presetIndex];
    out.name = preset.name;
    out.program = preset.program & 0x7f;
    out.bank = preset.bank;

    const Zone* presetGlobal = GlobalZone(preset.zones, GEN_INSTRUMENT);
    for (const Zone& pz : preset.zones)
    {
        if (&pz == presetGlobal)
            continue;
        Values pv = PresetDefaults();
        if (presetGlobal != nullptr)
            Apply(*presetGlobal, pv, true);
        Apply(pz, pv, true);
        const int32_t instrumentIndex = pv[GEN_INSTRUMENT];
        if (instrumentIndex < 0 || static_cast<size_t>(instrumentIndex) >= font.instruments.size())
            continue;
        const Instrument& instrument = font.instruments[static_cast<size_t>(instrumentIndex)];
        const Zone* instrumentGlobal = GlobalZone(instrument.zones, GEN_SAMPLE_ID);
        for (const Zone& iz : instrument.zones)
        {
            if (&iz == instrumentGlobal)
                continue;
            Values iv = InstrumentDefaults();
            if (instrumentGlobal != nullptr)
                Apply(*instrumentGlobal, iv, false);
            Apply(iz, iv, false);
            // Preset amounts add to the instrument's; ranges intersect.
            Values v = iv;
            for (size_t g = 0; g < v.size(); ++g)
            {
                if (g == GEN_KEY_RANGE || g == GEN_VEL_RANGE)
                {
                    const int32_t low = std::max(RangeLow(iv[g]), RangeLow(pv[g]));
                    const int32_t high = std::min(RangeHigh(iv[g]), RangeHigh(pv[g]));
                    v[g] = low > high ? 0x00ff : (high << 8 | low); // empty: low 255, high 0
                }
                else if (!InstrumentOnly(static_cast<uint16_t>(g)) && g != GEN_INSTRUMENT)
                    v[g] += pv[g];
            }
            MappedZone zone;
            if (!ZoneOf(font, v, zone))
                continue;
            const MappedGroup group = GroupOf(v, (zone.lowKey + zone.highKey) / 2);
            const auto found = std::find(out.groups.begin(), out.groups.end(), group);
            zone.group = static_cast<int32_t>(found - out.groups.begin());
            if (found == out.groups.end())
                out.groups.push_back(group);
            out.zones.push_back(zone);
        }
    }
    return out;
}

} // namespace sfconv
