/*
 * Finds the display texts and short codes of a module identity in constant tables. The public
 * functions split the identity into its bytes, pick a table by family, and by type where the
 * subtype is what gets named, then search it by id. An id without a row travels back as null
 * through the helpers, so callers must be ready for null. The returned pointers refer to string
 * literals: nobody frees them and they stay valid for the whole run.
 */
#include "engine/params/ModuleNames.h"

#include <cstddef>
#include <cstdint>

namespace
{

struct ModuleName
{
    int32_t id; // type or subtype
    const char* shortName;
    const char* longName;
    // Null in rows that have no code of their own, which GetModuleCode then hands on as its
    // result.
    const char* code;
};

// The ids have gaps, so a row's position says nothing about its id; lookups compare ids, and new
// rows may go anywhere as long as their id is unique.
constexpr ModuleName EFFECT_NAMES[] = {
    {2, "Compr.", "Compressor", "cp"}, {3, "Lim.", "Limiter", "lim"},
    {4, "Inv.", "Inverter", "iv"},     {5, "Sr.Pan.", "Surround Panner", "sp"},
    {6, "Satr.", "Saturation", "sa"},  {7, "Filter", "Filter", nullptr}, // the code comes from the model
    {8, "Lo-Fi", "Lo-Fi", "lf"},       {9, "Stereo", "Stereo Modeller", "st"},
    {10, "Dist.", "Distortion", "dt"}, {11, "Sends", "Send Levels", "sl"},
    {14, "Phaser", "Phaser", "ph"},    {15, "Flanger", "Flanger", "fl"},
    {16, "Chorus", "Chorus", "ch"},    {17, "Reverb", "Reverb", "rv"},
    {18, "Delay", "Delay", "dl"},      {19, "Conv.", "Convolution", "cv"},
    {20, "Gainer", "Gainer", "gn"},
};

// Subtypes 5, 18, 20 and 21 have no row. A filter with one of them gets neither a model name nor a
// code, while its display name is still "Filter".
constexpr ModuleName FILTER_MODELS[] = {
    {2, "LP 1", "1-pole LP", "l1"},         {3, "HP 1", "1-pole HP", "h1"},
    {4, "BP 2", "2-pole BP", "b2"},         {6, "LP 2", "2-pole LP", "l2"},
    {7, "HP 2", "2-pole HP", "h2"},         {8, "LP 4", "4-pole LP", "l4"},
    {9, "HP 4", "4-pole HP", "h4"},         {10, "BP 4", "4-pole BP", "b4"},
    {11, "BR 4", "4-pole BR", "r4"},        {12, "LP 6", "6-pole LP", "l6"},
    {13, "phs.", "phaser", "pf"},           {14, "vow.A", "vowel A", "vA"},
    {15, "vow.B", "vowel B", "vB"},         {16, "brindler", "brindler", "bq"},
    {17, "ladder", "4-stage ladder", "ld"}, {19, "3x2", "3x2 versatile", "32"},
    {22, "EQ 1", "1-band EQ", "e1"},        {23, "EQ 2", "2-band EQ", "e2"},
    {24, "EQ 3", "3-band EQ", "e3"},
};

// XSYNC (6) has no row, so it has no name.
constexpr ModuleName MODULATOR_KINDS[] = {
    {1, "LFO", "LFO", nullptr},
    {2, "Env.", "Envelope", nullptr},
    {3, "Step", "Step Modulator", nullptr},
    {4, "Env Flw.", "Envelope Follower", nullptr},
    {5, "Glide", "Glide", nullptr},
};

// The ids must match the subtype constants of LfoSettings, as the identity's subtype byte carries
// that value.
constexpr ModuleName LFO_SHAPES[] = {
    {0, "sine", "sine", nullptr},     {1, "rect.", "rectangle", nullptr}, {2, "tri.", "triangle", nullptr},
    {3, "saw.", "sawtooth", nullptr}, {4, "rand.", "random", nullptr},    {5, "multi", "multi", nullptr},
};

// The ids follow the subtype constants of EnvelopeSettings in the same way.
constexpr ModuleName ENVELOPE_FORMS[] = {
    {0, "AHDSR", "AHDSR", nullptr},
    {1, "flex.", "flexible", nullptr},
    {2, "DBD", "DBD", nullptr},
};

constexpr ModuleName EXTERNAL_SOURCES[] = {
    {1, "pitch.", "pitch bend", nullptr},        {2, "p.aft.", "poly. aftertouch", nullptr},
    {3, "m.aft.", "mono. aftertouch", nullptr},  {4, "CC", "midi CC", nullptr},
    {6, "key.pos.", "key position", nullptr},    {7, "velo.", "velocity", nullptr},
    {8, "r.velo.", "release velocity", nullptr}, {9, "r.count.", "rls. trig. counter", nullptr},
};

constexpr ModuleName EXTERNAL_KIND = {EXTERNAL_MODULATOR_KIND, "Ext.", "External", nullptr};

// Linear search that returns the first row with the id, as a pointer into the table. N is deduced
// from the array, so a table can grow without a count to keep in step.
template <size_t N> const ModuleName* Find(const ModuleName (&names)[N], int32_t id) noexcept
{
    for (const ModuleName& entry : names)
    {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

// Accepts the null of a failed Find, which lets the callers nest the two calls without a check
// between them.
const char* NameOf(const ModuleName* entry, bool shortForm) noexcept
{
    if (entry == nullptr)
        return nullptr;
    return shortForm ? entry->shortName : entry->longName;
}

} // namespace

const char* GetModuleDisplayName(ModuleIdentity moduleId, bool shortForm) noexcept
{
    const int32_t type = ModuleTypeOf(moduleId);
    // The cast may give a value without an enumerator, such as 255 for NO_MODULE; it falls to the
    // default case together with playback sources.
    switch (static_cast<ModuleFamily>(ModuleFamilyOf(moduleId)))
    {
    case ModuleFamily::INTERNAL_MODULATOR:
        return NameOf(Find(MODULATOR_KINDS, type), shortForm);
    case ModuleFamily::EXTERNAL_MODULATOR:
        return type == EXTERNAL_KIND.id ? NameOf(&EXTERNAL_KIND, shortForm) : nullptr;
    case ModuleFamily::EFFECT:
        return NameOf(Find(EFFECT_NAMES, type), shortForm);
    default:
        return nullptr;
    }
}

const char* GetModuleSubtypeName(ModuleIdentity moduleId, bool shortForm) noexcept
{
    const int32_t type = ModuleTypeOf(moduleId);
    const int32_t subtype = ModuleSubtypeOf(moduleId);
    switch (static_cast<ModuleFamily>(ModuleFamilyOf(moduleId)))
    {
    case ModuleFamily::INTERNAL_MODULATOR:
        if (type == static_cast<int32_t>(ModulatorKind::LFO))
            return NameOf(Find(LFO_SHAPES, subtype), shortForm);
        if (type == static_cast<int32_t>(ModulatorKind::ENVELOPE))
            return NameOf(Find(ENVELOPE_FORMS, subtype), shortForm);
        // Step, follower and glide modulators end here, as no table names their subtypes.
        return nullptr;
    case ModuleFamily::EXTERNAL_MODULATOR:
        return type == EXTERNAL_MODULATOR_KIND ? NameOf(Find(EXTERNAL_SOURCES, subtype), shortForm) : nullptr;
    case ModuleFamily::EFFECT:
        return type == static_cast<int32_t>(EffectType::FILTER)
                   ? NameOf(Find(FILTER_MODELS, subtype), shortForm)
                   : nullptr;
    default:
        return nullptr;
    }
}

const char* GetModuleCode(ModuleIdentity moduleId) noexcept
{
    if (ModuleFamilyOf(moduleId) != static_cast<int32_t>(ModuleFamily::EFFECT))
        return nullptr;
    const int32_t type = ModuleTypeOf(moduleId);
    // A filter's code hangs on its model: identity 263942 is 4 x 65536 + 7 x 256 + 6, so model 6
    // gives "l2". The type's own row would give null.
    if (type == static_cast<int32_t>(EffectType::FILTER))
    {
        const ModuleName* model = Find(FILTER_MODELS, ModuleSubtypeOf(moduleId));
        return model != nullptr ? model->code : nullptr;
    }
    const ModuleName* effect = Find(EFFECT_NAMES, type);
    return effect != nullptr ? effect->code : nullptr;
}
