/*
 * Holds the fixed table of engine parameters and answers lookups by tag. The rows are spread over
 * an array indexed by tag during compilation, so a lookup is a range check and an array access.
 * The table stays constant; the defaults and the sample rate, which can change at run time, live
 * in atomics that start from the table and are laid over a copy of the entry on each descriptor
 * request. The match between tags and modules does not come from the table but from ranges written
 * out by hand, so a new row for a module needs a matching range there.
 */
#include "engine/params/EngineParamTable.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace
{

// The tag sits beside the descriptor because it serves only as the array index; the built table
// does not store it.
struct TableRow
{
    int32_t tag;
    EngineParamDescriptor descriptor;
};

// Lets a row give its kind as a plain number, which the cast turns into ParamKind without a check,
// so the numbers have to agree with that enum. Minimum and maximum pass through in the order
// given; the range of tag 63 runs downwards, from 1.0 to 0.04.
constexpr TableRow R(int32_t tag, const char* label, int32_t kind, float minimum, float maximum, float factor,
                     float defaultValue, const char* unit, int32_t modTarget, int32_t textId)
{
    return TableRow{tag, EngineParamDescriptor{label, static_cast<ParamKind>(kind), minimum, maximum, factor,
                                               defaultValue, unit, modTarget, textId}};
}

// Tag, label, kind, minimum, maximum, display factor, default, unit, modulation
// target, help-text number. Every tag not listed has no parameter.
constexpr TableRow ROWS[] = {
    R(2, "Smooth", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70025),
    R(3, "Formant", 4, -12.0f, 12.0f, 0.0f, 0.0f, "st.", 10, 70027),
    R(4, "Speed", 13, 0.0f, 0.0f, 100.0f, 1.0f, "%", 12, 70026),
    R(5, "Grain", 12, 0.3f, 100.0f, 2.0f, 0.0f, "ms", 11, 70035),
    R(6, "Sl.Atk", 12, 0.05f, 30.0f, 2.0f, 3.0f, "ms", 0, 50000),
    R(7, "Sl.Rls", 12, 0.5f, 70.0f, 2.0f, 12.5f, "ms", 0, 50000),
    R(8, "Tr.Size", 12, 100.0f, 5000.0f, 2.0f, 1500.0f, "samples", 0, 50000),
    R(12, "Output", 1, 0.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70097),
    R(15, "Cutoff", 9, 0.0f, 1.0f, 0.0f, 0.25f, "Hz", 23, 70042),
    R(16, "Reso.", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 24, 70057),
    R(18, "Shift 2", 9, 0.0f, 1.0f, 0.0f, 0.0f, "st.", 34, 70072),
    R(19, "Shift 3", 9, 0.0f, 1.0f, 0.0f, 0.0f, "st.", 34, 70073),
    R(20, "Reso. 2", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 24, 50000),
    R(21, "Reso. 3", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 24, 50000),
    R(22, "Type 1", 9, 0.0f, 1.0f, 100.0f, 0.0f, "l-b-h", 35, 70075),
    R(23, "Type 2", 9, 0.0f, 1.0f, 100.0f, 0.0f, "l-b-h", 35, 70075),
    R(24, "Type 3", 9, 0.0f, 1.0f, 100.0f, 0.0f, "l-b-h", 35, 70075),
    R(25, "Amt. 1", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 36, 70076),
    R(26, "Amt. 2", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 36, 70076),
    R(27, "Amt. 3", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 36, 70076),
    R(28, "Gain", 9, 0.0f, 1.0f, 0.0f, 0.5f, "%", 0, 70077),
    R(31, "Freq. 1", 12, 20.0f, 20000.0f, 0.0f, 250.0f, "Hz", 25, 70080),
    R(32, "Bandw. 1", 9, 0.33333334f, 3.0f, 0.0f, 1.0f, "oct.", 26, 70081),
    R(33, "Gain 1", 2, -18.0f, 18.0f, 0.0f, 0.0f, "dB", 27, 70082),
    R(34, "Freq. 2", 12, 20.0f, 20000.0f, 0.0f, 1200.0f, "Hz", 28, 70080),
    R(35, "Bandw. 2", 9, 0.33333334f, 3.0f, 0.0f, 1.0f, "oct.", 29, 70081),
    R(36, "Gain 2", 2, -18.0f, 18.0f, 0.0f, 0.0f, "dB", 30, 70082),
    R(37, "Freq. 3", 12, 20.0f, 20000.0f, 0.0f, 6000.0f, "Hz", 31, 70080),
    R(38, "Bandw. 3", 9, 0.33333334f, 3.0f, 0.0f, 1.0f, "oct.", 32, 70081),
    R(39, "Gain 3", 2, -18.0f, 18.0f, 0.0f, 0.0f, "dB", 33, 70082),
    R(43, "Drive", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 39, 70095),
    R(44, "Damping", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70096),
    R(47, "Bits", 9, 0.0f, 1.0f, 16.0f, 0.5f, "bits", 48, 70102),
    R(48, "S.Rate", 9, 0.0f, 1.0f, 44100.0f, 0.1f, "Hz", 49, 70103),
    R(49, "Noise", 1, 0.0f, 0.0f, 0.0f, -6.0f, "dB", 50, 70104),
    R(50, "N.Color", 9, 0.0f, 1.0f, 100.0f, 0.5f, "", 0, 70105),
    R(53, "Spread", 9, -1.0f, 1.0f, 100.0f, 0.0f, "%", 42, 70115),
    R(54, "Pan", 6, -100.0f, 100.0f, 0.0f, 0.0f, "", 3, 70041),
    R(57, "Satur.", 9, -0.5f, 0.5f, 200.0f, 0.0f, "", 45, 70099),
    R(60, "Attack", 12, 1.0f, 1000.0f, 2.0f, 30.0f, "ms", 0, 70110),
    R(61, "Release", 12, 50.0f, 2500.0f, 2.0f, 500.0f, "ms", 0, 70111),
    R(62, "Thresh.", 2, -68.0f, -3.0f, 0.0f, -18.0f, "dB", 0, 70108),
    R(63, "Ratio", 12, 1.0f, 0.04f, 0.0f, 0.25f, "", 0, 70109),
    R(66, "In Gain", 2, -24.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70108),
    R(67, "Release", 12, 10.0f, 1000.0f, 2.0f, 200.0f, "ms", 0, 70111),
    R(70, "Dist.", 9, 0.0f, 0.5f, 200.0f, 0.0f, "%", 53, 70115),
    R(71, "Angle", 9, -1.0f, 1.0f, 180.0f, 0.0f, "\xB0", 54, 70115),
    R(72, "X Shift", 9, -0.5f, 0.5f, 200.0f, 0.0f, "%", 55, 70115),
    R(73, "Y Shift", 9, -0.5f, 0.5f, 200.0f, 0.0f, "%", 56, 70115),
    R(74, "LFE", 2, -36.0f, 36.0f, 0.0f, 0.0f, "dB", 0, 70097),
    R(75, "Size", 9, 0.1f, 1.0f, 100.0f, 1.0f, "%", 0, 70115),
    R(76, "Diverg.", 9, 0.0f, 1.0f, 100.0f, 0.75f, "%", 0, 70115),
    R(79, "Level 1", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 59, 50000),
    R(80, "Level 2", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 60, 50000),
    R(81, "Level 3", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 61, 50000),
    R(82, "Level 4", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 62, 50000),
    R(83, "Level 5", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 63, 50000),
    R(84, "Level 6", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 64, 50000),
    R(85, "Level 7", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 65, 50000),
    R(86, "Level 8", 1, 0.0f, 12.0f, 0.0f, 0.0f, "dB", 66, 50000),
    R(91, "Return", 1, 0.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70097),
    R(92, "Dry", 1, 0.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70097),
    R(95, "Depth", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70126),
    R(96, "Speed", 12, 0.05f, 8.0f, 0.0f, 0.0f, "Hz", 0, 70127),
    R(97, "Phase", 9, 0.0f, 1.0f, 90.0f, 0.0f, "deg.", 0, 70128),
    R(100, "Depth", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70131),
    R(101, "Speed", 12, 0.05f, 8.0f, 0.0f, 0.0f, "Hz", 0, 70132),
    R(102, "Phase", 9, 0.0f, 1.0f, 90.0f, 0.0f, "deg.", 0, 70133),
    R(103, "Feedb.", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70135),
    R(104, "Colour", 9, 0.0f, 5.0f, 20.0f, 10.0f, "", 0, 70134),
    R(107, "Depth", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70138),
    R(108, "Speed", 12, 0.05f, 8.0f, 0.0f, 0.0f, "Hz", 0, 70139),
    R(109, "Phase", 9, 0.0f, 1.0f, 90.0f, 0.0f, "deg.", 0, 70140),
    R(110, "Feedb.", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70141),
    R(113, "Gain", 1, 0.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70097),
    R(116, "Pre Dly.", 12, 0.0f, 180.0f, 2.0f, 0.0f, "ms", 0, 70144),
    R(117, "Size", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70145),
    R(118, "Colour", 9, 0.0f, 1.0f, 100.0f, 0.0f, "", 0, 70146),
    R(119, "Stereo", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70148),
    R(120, "Damping", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70147),
    R(123, "Time", 12, 5.0f, 2900.0f, 2.0f, 0.0f, "ms", 0, 70120),
    R(124, "Damping", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70121),
    R(125, "Pan", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70122),
    R(126, "Feedb.", 9, 0.0f, 1.0f, 100.0f, 0.0f, "%", 0, 70123),
    R(129, "Pre Dly.", 12, 0.0f, 300.0f, 2.0f, 0.0f, "ms", 0, 70144),
    R(130, "IR Size", 9, 0.5f, 1.5f, 100.0f, 1.0f, "%", 0, 70145),
    R(131, "LowPass", 12, 20.0f, 20000.0f, 0.0f, 20000.0f, "Hz", 0, 70080),
    R(132, "HighPass", 12, 20.0f, 20000.0f, 0.0f, 20.0f, "Hz", 0, 70080),
    R(133, "IR Size", 9, 0.5f, 1.5f, 100.0f, 1.0f, "%", 0, 70145),
    R(134, "LowPass", 12, 20.0f, 20000.0f, 0.0f, 20000.0f, "Hz", 0, 70080),
    R(135, "HighPass", 12, 20.0f, 20000.0f, 0.0f, 20.0f, "Hz", 0, 70080),
    R(138, "Volume", 1, 0.0f, 12.0f, 0.0f, -6.0f, "dB", 2, 70040),
    R(139, "Pan", 6, -100.0f, 100.0f, 0.0f, 0.0f, "", 3, 70041),
    R(140, "Tune", 5, -12.0f, 12.0f, 0.0f, 0.0f, "st.", 6, 70020),
    R(142, "Volume", 1, 0.0f, 12.0f, 0.0f, -6.0f, "dB", 2, 70040),
    R(143, "Pan", 6, -100.0f, 100.0f, 0.0f, 0.0f, "", 3, 70041),
    R(144, "Aux Send 1", 1, 0.0f, 12.0f, 0.0f, -1000.0f, "dB", 2, 70040),
    R(145, "Aux Send 2", 1, 0.0f, 12.0f, 0.0f, -1000.0f, "dB", 2, 70040),
    R(146, "Aux Send 3", 1, 0.0f, 12.0f, 0.0f, -1000.0f, "dB", 2, 70040),
    R(147, "Aux Send 4", 1, 0.0f, 12.0f, 0.0f, -1000.0f, "dB", 2, 70040),
    R(151, "Curve", 9, -1.0f, 1.0f, 100.0f, 0.0f, "", 0, 50000),
    R(152, "Attack", 12, 0.0f, 15000.0f, 2.0f, 0.0f, "ms", 73, 70166),
    R(153, "Hold", 12, 0.0f, 15000.0f, 2.0f, 0.0f, "ms", 74, 70167),
    R(154, "Decay", 12, 0.0f, 25000.0f, 2.0f, 0.0f, "ms", 75, 70168),
    R(155, "Sustain", 1, 0.0f, 0.0f, 0.0f, 0.0f, "dB", 76, 70169),
    R(156, "Release", 12, 0.0f, 25000.0f, 2.0f, 0.0f, "ms", 77, 70170),
    R(159, "Decay 1", 12, 0.0f, 25000.0f, 2.0f, 0.0f, "ms", 78, 70161),
    R(160, "Break", 9, -1.0f, 1.0f, 36.0f, 0.0f, "", 79, 70162),
    R(161, "Decay 2", 12, 0.0f, 25000.0f, 2.0f, 0.0f, "ms", 80, 70163),
    R(164, "Speed", 12, 0.0f, 2500.0f, 2.0f, 0.0f, "", 0, 70187),
    R(167, "Fade in", 12, 0.0f, 5000.0f, 2.0f, 0.0f, "ms", 0, 70156),
    R(168, "Sine", 9, -1.0f, 1.0f, 0.0f, 0.0f, "%", 0, 50000),
    R(169, "Rect.", 9, -1.0f, 1.0f, 0.0f, 0.0f, "%", 0, 50000),
    R(170, "Tri.", 9, -1.0f, 1.0f, 0.0f, 0.0f, "%", 0, 50000),
    R(171, "Saw.", 9, -1.0f, 1.0f, 0.0f, 0.0f, "%", 0, 50000),
    R(172, "Rand.", 9, -1.0f, 1.0f, 0.0f, 0.0f, "%", 0, 50000),
    R(175, "Attack", 12, 5.0f, 2500.0f, 2.0f, 25.0f, "ms", 0, 70182),
    R(176, "Decay", 12, 40.0f, 2500.0f, 2.0f, 250.0f, "ms", 0, 70183),
    R(177, "Gain", 2, 0.0f, 24.0f, 0.0f, 0.0f, "dB", 0, 70184),
    R(178, "Adapt", 2, -54.0f, -6.0f, 0.0f, -12.0f, "dB", 0, 70185),
    R(181, "Intensity", 11, -1.0f, 1.0f, 100.0f, 0.0f, "%", 17, 50000),
    R(182, "Freq.", 12, 0.02f, 210.0f, 0.0f, 1.0f, "Hz", 18, 70155),
    R(183, "Pulsew.", 9, 0.05f, 0.95f, 100.0f, 0.5f, "%", 19, 70157),
    R(187, "Intensity", 11, -1.0f, 1.0f, 100.0f, 0.0f, "%", 0, 50000),
    R(191, "L.Tune", 4, -12.0f, 12.0f, 0.0f, 0.0f, "st.", 0, 50000),
};

// Tags without a row keep a value-initialised descriptor whose label is null, and the duplicate
// test relies on that to tell a free entry from a filled one. Tag 9, for example, has no row, so
// table[9].label stays null. A row therefore always needs a label.
constexpr std::array<EngineParamDescriptor, ENGINE_PARAM_TABLE_SIZE> BuildTable()
{
    std::array<EngineParamDescriptor, ENGINE_PARAM_TABLE_SIZE> table{};
    for (const TableRow& row : ROWS)
    {
        // A duplicate or out-of-range row stops compilation here.
        if (row.tag < 2 || row.tag >= ENGINE_PARAM_TABLE_SIZE || table[row.tag].label != nullptr)
            throw "bad parameter table row";
        table[row.tag] = row.descriptor;
    }
    return table;
}

// Being constexpr forces BuildTable to run during compilation, which is what turns its throw into
// a build error instead of an exception at start-up.
constexpr std::array<EngineParamDescriptor, ENGINE_PARAM_TABLE_SIZE> TABLE = BuildTable();

// The one tag whose display factor can change at run time; its row supplies 44100 as the starting
// value.
constexpr int32_t SAMPLE_RATE_TAG = 48;

// The run-time values, readable from every thread without a lock.
struct LiveValues
{
    // Indexed by tag like TABLE and of the same size, so one range check serves both arrays.
    std::atomic<float> defaults[ENGINE_PARAM_TABLE_SIZE];
    std::atomic<float> sampleRate;
};

// std::atomic cannot be copied, so the array is initialised in place: the pack expands to one
// default per index, for example -6.0 from TABLE[138] at index 138.
template <size_t... I> constexpr LiveValues MakeLiveValues(std::index_sequence<I...>)
{
    return LiveValues{{TABLE[I].defaultValue...}, TABLE[SAMPLE_RATE_TAG].displayFactor};
}

// constinit guarantees that the values are set before any code runs, so initialisers of other
// static objects can already use the functions below. Unlike constexpr it leaves the object
// writable.
constinit LiveValues live = MakeLiveValues(std::make_index_sequence<ENGINE_PARAM_TABLE_SIZE>());

bool InRange(int32_t tag, int32_t first, int32_t last) noexcept
{
    return tag >= first && tag <= last;
}

} // namespace

// The result is a copy, so later changes to a default or to the sample rate do not reach a
// descriptor already handed out. A tag inside the table without a row passes the range check and
// comes back with a null label.
EngineParamDescriptor GetEngineParamDescriptor(int32_t tag) noexcept
{
    if (tag < 0 || tag >= ENGINE_PARAM_TABLE_SIZE)
        return EngineParamDescriptor{};
    EngineParamDescriptor descriptor = TABLE[tag];
    // Relaxed order is enough because each value stands alone and announces no other data. A
    // reader may therefore see a new default before a new sample rate, or the reverse.
    descriptor.defaultValue = live.defaults[tag].load(std::memory_order_relaxed);
    if (tag == SAMPLE_RATE_TAG)
        descriptor.displayFactor = live.sampleRate.load(std::memory_order_relaxed);
    return descriptor;
}

// Two kinds of unlisted tag get different answers: one outside the range gives "unknown", while
// one inside it without a row, such as 9, gives a null pointer. A caller has to test for null
// before using the result as text.
const char* GetEngineParamName(int32_t tag) noexcept
{
    if (tag < 1 || tag >= ENGINE_PARAM_TABLE_SIZE)
        return "unknown";
    return TABLE[tag].label;
}

void SetEngineParamDefault(int32_t tag, float value) noexcept
{
    // Only parameters with a modulation target take a new default: tag 138 has target 2 and is
    // changed, tag 60 has target 0 and keeps its value. The new value is stored as given, without
    // limiting it to the row's minimum and maximum.
    if (tag < 1 || tag >= ENGINE_PARAM_TABLE_SIZE || TABLE[tag].modTarget == 0)
        return;
    live.defaults[tag].store(value, std::memory_order_relaxed);
}

// Takes effect for tag 48 alone, from the next descriptor request on; the rate is stored without a
// check.
void SetEngineParamSampleRate(float rateHz) noexcept
{
    live.sampleRate.store(rateHz, std::memory_order_relaxed);
}

// The family is sorted out first, since the same type number is read as an EffectType for effects
// and as a ModulatorKind for internal modulators. Within a family the tag ranges do not overlap,
// so the order of the tests does not affect the result. A true answer does not prove that a row
// exists: 15 to 40 also covers 17, 29, 30 and 40, which have none. The rows from 138 to 147 and
// row 191 get false for every family.
bool IsEngineParamForModule(int32_t tag, ModuleIdentity moduleId) noexcept
{
    const int32_t type = ModuleTypeOf(moduleId);
    const int32_t subtype = ModuleSubtypeOf(moduleId);
    const auto isEffect = [type](EffectType t) { return type == static_cast<int32_t>(t); };
    const auto isKind = [type](ModulatorKind k) { return type == static_cast<int32_t>(k); };

    switch (static_cast<ModuleFamily>(ModuleFamilyOf(moduleId)))
    {
    case ModuleFamily::EFFECT:
        // Tag 12, like 91 and 92 below, holds for every effect, so its type is not asked.
        if (tag == 12)
            return true;
        if (InRange(tag, 15, 40))
            return isEffect(EffectType::FILTER);
        if (InRange(tag, 43, 44))
            return isEffect(EffectType::DISTORTION);
        if (InRange(tag, 47, 50))
            return isEffect(EffectType::LOFI);
        if (InRange(tag, 53, 54))
            return isEffect(EffectType::STEREO);
        if (tag == 57)
            return isEffect(EffectType::SHAPER);
        if (InRange(tag, 60, 63))
            return isEffect(EffectType::COMPRESSOR);
        if (InRange(tag, 66, 67))
            return isEffect(EffectType::LIMITER);
        if (InRange(tag, 70, 76))
            return isEffect(EffectType::SURROUND_PANNER);
        if (InRange(tag, 79, 86))
            return isEffect(EffectType::SEND_LEVELS);
        if (InRange(tag, 91, 92))
            return true;
        if (InRange(tag, 95, 97))
            return isEffect(EffectType::CHORUS);
        if (InRange(tag, 100, 104))
            return isEffect(EffectType::FLANGER);
        if (InRange(tag, 107, 110))
            return isEffect(EffectType::PHASER);
        if (tag == 113)
            return isEffect(EffectType::GAINER);
        if (InRange(tag, 116, 120))
            return isEffect(EffectType::REVERB);
        if (InRange(tag, 123, 126))
            return isEffect(EffectType::DELAY);
        if (InRange(tag, 129, 135))
            return isEffect(EffectType::CONVOLUTION);
        return false;
    case ModuleFamily::INTERNAL_MODULATOR:
        // Envelope tags are split by subtype: 152 fits only subtype 0 and 159 only subtype 2, so
        // an envelope of another subtype gets neither set.
        if (InRange(tag, 151, 156))
            return isKind(ModulatorKind::ENVELOPE) && subtype == 0;
        if (InRange(tag, 159, 161))
            return isKind(ModulatorKind::ENVELOPE) && subtype == 2;
        if (tag == 164)
            return isKind(ModulatorKind::GLIDE);
        if (tag == 167)
            return isKind(ModulatorKind::LFO);
        // Tag 167 holds for an LFO of any subtype, but these five tags need subtype 5.
        if (InRange(tag, 168, 172))
            return isKind(ModulatorKind::LFO) && subtype == 5;
        if (InRange(tag, 175, 178))
            return isKind(ModulatorKind::ENV_FOLLOWER);
        // No type is tested here: 181 to 183 hold for every internal modulator.
        return InRange(tag, 181, 183);
    case ModuleFamily::EXTERNAL_MODULATOR:
        // Tag 187 shares its label with 181 but has modulation target 0, so SetEngineParamDefault
        // leaves its default alone while it can change that of 181.
        return tag == 187;
    case ModuleFamily::PLAYBACK_SOURCE:
        return InRange(tag, 2, 8);
    default:
        return false;
    }
}
