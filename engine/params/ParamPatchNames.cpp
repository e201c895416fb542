/*
 * Translates between parameter tag numbers and the fixed texts that stand for them in patches, in
 * both directions. Two constant tables hold the pairs: one with a single name per tag, one with
 * further names that are only understood when reading. The first is turned into an array indexed
 * by tag while compiling, so tag to name is one lookup, while name to tag is a linear search
 * through both tables. An old name therefore changes on a round trip: "rv_send" reads as 83, and
 * 83 is written as "sendlevel_4".
 */
#include "engine/params/ParamPatchNames.h"

#include <array>
#include <cstring>

namespace
{

// One pair of either table. The name points to a string literal, so pointers handed out stay valid
// for the whole run and are not the caller's to free.
struct NamedTag
{
    int32_t tag;
    const char* name;
};

// The one name written per tag.
constexpr NamedTag WRITTEN_NAMES[] = {
    {2, "smooth"},
    {3, "formant"},
    {4, "speed"},
    {5, "grain_length"},
    {6, "slice_attack"},
    {7, "slice_release"},
    {8, "transient_size"},
    {12, "insert_effect_output_gain"},
    {15, "cutoff"},
    {16, "resonance"},
    {18, "filter_shiftB"},
    {19, "filter_shiftC"},
    {20, "filter_resB"},
    {21, "filter_resC"},
    {22, "filter_typeA"},
    {23, "filter_typeB"},
    {24, "filter_typeC"},
    {25, "filter_bypA"},
    {26, "filter_bypB"},
    {27, "filter_bypC"},
    {28, "filter_gain"},
    {31, "freq1"},
    {32, "bw1"},
    {33, "gain1"},
    {34, "freq2"},
    {35, "bw2"},
    {36, "gain2"},
    {37, "freq3"},
    {38, "bw3"},
    {39, "gain3"},
    {43, "drive"},
    {44, "damping"},
    {47, "bits"},
    {48, "frequency"},
    {49, "noiseLevel"},
    {50, "noiseColor"},
    {53, "stereo"},
    {57, "shape"},
    {60, "comp_attack"},
    {61, "comp_decay"},
    {62, "threshold"},
    {63, "ratio"},
    {70, "sp_offset_distance"},
    {71, "sp_offset_azimuth"},
    {72, "sp_offset_x"},
    {73, "sp_offset_y"},
    {74, "sp_lfe_volume"},
    {75, "sp_size"},
    {76, "sp_divergence"},
    {79, "sendlevel_0"},
    {80, "sendlevel_1"},
    {81, "sendlevel_2"},
    {82, "sendlevel_3"},
    {83, "sendlevel_4"},
    {84, "sendlevel_5"},
    {85, "sendlevel_6"},
    {86, "sendlevel_7"},
    {91, "send_effect_output_gain"},
    {92, "send_effect_dry_level"},
    {95, "ch_depth"},
    {96, "ch_speed"},
    {97, "ch_phase"},
    {100, "fl_depth"},
    {101, "fl_speed"},
    {102, "fl_phase"},
    {103, "fl_feedback"},
    {104, "fl_color"},
    {107, "ph_depth"},
    {108, "ph_speed"},
    {109, "ph_phase"},
    {110, "ph_feedback"},
    {116, "rv_predelay"},
    {117, "rv_size"},
    {118, "rv_colour"},
    {119, "rv_stereo"},
    {120, "rv_damping"},
    {123, "dl_time"},
    {124, "dl_damping"},
    {125, "dl_pan"},
    {126, "dl_feedback"},
    {129, "vov_predelay"},
    {130, "vov_length_ratio_er"},
    {131, "vov_freq_lowpass_er"},
    {132, "vov_freq_highpass_er"},
    {133, "vov_length_ratio_lr"},
    {134, "vov_freq_lowpass_lr"},
    {135, "vov_freq_highpass_lr"},
    {138, "volume"},
    {139, "pan"},
    {140, "tune"},
    {142, "container_volume"},
    {143, "container_pan"},
    {144, "container_aux_level_0"},
    {145, "container_aux_level_1"},
    {146, "container_aux_level_2"},
    {147, "container_aux_level_3"},
    {151, "atk_curve"},
    {152, "attack"},
    {153, "hold"},
    {154, "decay"},
    {155, "sustain"},
    {156, "release"},
    {159, "decay1"},
    {160, "break"},
    {161, "decay2"},
    {164, "glide_coef"},
    {167, "lfo_delay"},
    {168, "lfo_sine"},
    {169, "lfo_rect"},
    {170, "lfo_tri"},
    {171, "lfo_saw"},
    {172, "lfo_rand"},
    {175, "envf_attack"},
    {176, "envf_release"},
    {177, "envf_gain_boost"},
    {178, "envf_adaption"},
    {181, "intmod_intensity"},
    {182, "intmod_frequency"},
    {183, "intmod_pulsewidth"},
    {187, "extmod_intensity"},
};

// Names of older patches, accepted when reading and never written: a second
// spelling of the attack curve, the per-effect output and return gains, and the
// legacy send effects mapped to the first five send levels (delay, chorus,
// flanger, phaser, reverb).
constexpr NamedTag READ_ONLY_NAMES[] = {
    {151, "atkCurve"},         {12, "dist_output"},       {12, "lowfi_output"}, {12, "stereo_output"},
    {12, "waveshaper_output"}, {12, "compressor_output"}, {91, "fl_return"},    {91, "ch_return"},
    {91, "ph_return"},         {91, "rv_return"},         {91, "dl_return"},    {79, "dl_send"},
    {80, "ch_send"},           {81, "fl_send"},           {82, "ph_send"},      {83, "rv_send"},
};

// Turns the written pairs into an array indexed by tag. The read-only names stay out of it because
// they repeat tags (12 appears five times there), which the duplicate test would reject.
constexpr std::array<const char*, ENGINE_PARAM_TABLE_SIZE> BuildNameByTag()
{
    // The empty braces set every slot to null. The duplicate test relies on that, and a slot still
    // null at the end means the tag has no written name.
    std::array<const char*, ENGINE_PARAM_TABLE_SIZE> byTag{};
    for (const NamedTag& entry : WRITTEN_NAMES)
    {
        // A duplicate or out-of-range entry stops compilation here.
        if (entry.tag < 0 || entry.tag >= ENGINE_PARAM_TABLE_SIZE || byTag[entry.tag] != nullptr)
            throw "bad patch name entry";
        byTag[entry.tag] = entry.name;
    }
    return byTag;
}

// Being constexpr forces the builder to run in the compiler, which is what turns its throw into a
// build error rather than an exception at run time.
constexpr std::array<const char*, ENGINE_PARAM_TABLE_SIZE> NAME_BY_TAG = BuildNameByTag();

} // namespace

const char* GetEngineParamPatchName(int32_t tag) noexcept
{
    // The bounds test must come before the lookup, as the array is indexed with the tag directly.
    if (tag < 0 || tag >= ENGINE_PARAM_TABLE_SIZE)
        return nullptr;
    return NAME_BY_TAG[tag];
}

int32_t GetEngineParamTagByPatchName(const char* name) noexcept
{
    // Null has to be caught before strcmp, which may not be given a null pointer.
    if (name == nullptr || name[0] == '\0')
        return 0;
    for (const NamedTag& entry : WRITTEN_NAMES)
    {
        if (std::strcmp(entry.name, name) == 0)
            return entry.tag;
    }
    // Reached only when no written name matched, so a text present in both tables would resolve to
    // its written entry.
    for (const NamedTag& entry : READ_ONLY_NAMES)
    {
        if (std::strcmp(entry.name, name) == 0)
            return entry.tag;
    }
    return 0;
}

int32_t GetEngineParamPatchNameCount() noexcept
{
    // Entries equal tags here because the builder rejects a repeated tag; the older names are not
    // counted.
    return static_cast<int32_t>(std::size(WRITTEN_NAMES));
}
