#pragma once

// The vocabulary that names live modules: module identities, their families,
// the effect types and the internal-modulator kinds.
//
// A module identity is family x 65536 + type x 256 + subtype, each part one
// byte. Families: 1 internal modulator (type = kind, subtype = the kind's
// block subtype), 2 external modulator (type = kind, subtype = source),
// 3 playback source (type = playback mode, subtype = 1 with the DC filter),
// 4 effect (type = effect type, subtype = filter model for type 7, else 0).
// The identity -1 means "no module wanted": its family byte is 0xFF, so it
// matches no family.
//
// The enums below have a fixed underlying type because the records hold
// whatever a patch stored; values without an enumerator are legal and simply
// match nothing.

#include <cstdint>

using ModuleIdentity = int32_t;

constexpr ModuleIdentity NO_MODULE = -1;

enum class ModuleFamily : int32_t
{
    NONE = 0,
    INTERNAL_MODULATOR = 1,
    EXTERNAL_MODULATOR = 2,
    PLAYBACK_SOURCE = 3,
    EFFECT = 4,
};

// Effect types (family 4). 12 and 13 are unused ids.
enum class EffectType : int32_t
{
    NONE = 0, // an empty slot
    COMPRESSOR = 2,
    LIMITER = 3,
    INVERTER = 4,
    SURROUND_PANNER = 5,
    SHAPER = 6,
    FILTER = 7,
    LOFI = 8,
    STEREO = 9,
    DISTORTION = 10,
    SEND_LEVELS = 11,
    PHASER = 14,
    FLANGER = 15,
    CHORUS = 16,
    REVERB = 17,
    DELAY = 18,
    CONVOLUTION = 19,
    GAINER = 20,
};

// Internal-modulator kinds (family 1 types).
enum class ModulatorKind : int32_t
{
    NONE = 0, // an empty slot
    LFO = 1,
    ENVELOPE = 2,
    STEP = 3,
    ENV_FOLLOWER = 4,
    GLIDE = 5,
    XSYNC = 6, // read from older text patches only; no live module, never written
};

// The type of every external modulator in use (family 2).
constexpr int32_t EXTERNAL_MODULATOR_KIND = 1;

// Filter models (effect type 7 subtypes) that the records and tests name.
constexpr int32_t FILTER_VERSATILE = 19;
constexpr int32_t FILTER_EQ_1 = 22;
constexpr int32_t FILTER_EQ_2 = 23;
constexpr int32_t FILTER_EQ_3 = 24;

constexpr ModuleIdentity MakeModuleIdentity(ModuleFamily family, int32_t type, int32_t subtype) noexcept
{
    return static_cast<ModuleIdentity>((static_cast<uint32_t>(family) & 0xFFu) << 16 |
                                       (static_cast<uint32_t>(type) & 0xFFu) << 8 |
                                       (static_cast<uint32_t>(subtype) & 0xFFu));
}

// The three bytes of an identity, each read unsigned.
constexpr int32_t ModuleFamilyOf(ModuleIdentity id) noexcept
{
    return static_cast<int32_t>((static_cast<uint32_t>(id) >> 16) & 0xFFu);
}
constexpr int32_t ModuleTypeOf(ModuleIdentity id) noexcept
{
    return static_cast<int32_t>((static_cast<uint32_t>(id) >> 8) & 0xFFu);
}
constexpr int32_t ModuleSubtypeOf(ModuleIdentity id) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(id) & 0xFFu);
}
