#pragma once

// The settings record of one effect slot.
//
// Design note. Every place that can hold an effect (the 8 inserts of a
// group, the 8 inserts and 8 sends of a program, the 4 inserts of each
// output) keeps its settings in one EffectSlotParams: a header (the effect
// type and the slot's levels) and one settings block per effect type
// (EffectBlocks.h), so that switching a slot's type keeps the other types'
// settings. The module rebuilds build the live effect from the record and
// match it by module identity; the patch format writes the header and the
// block of the slot's type.
//
// Type NONE (0) is an empty slot; an empty slot, like a slot without a
// record, asks for no module (identity NO_MODULE). A default-built record
// holds every default and classID -1; SetDefaults writes the defaults again
// but keeps classID. Copyable by value; copying and SetDefaults touch the
// convolution block's file reference and so may allocate: control thread
// only. The const queries allocate nothing.

#include "engine/effects/EffectBlocks.h"
#include "engine/params/ModuleIdentity.h"

class MemoryPool;

#include <cstdint>

struct EffectSlotParams
{
    EffectType type = EffectType::NONE;
    int32_t classID = -1; // kept and written back unchanged
    float outLevel = 1.0f;
    float outLevelDry = 1.0f;
    bool bypass = false;
    int32_t sendFXOutPartition = -1;
    bool routersOpen = false; // user-interface state
    DelayParams delay;
    ChorusParams chorus;
    FlangerParams flanger;
    PhaserParams phaser;
    GainerParams gainer;
    ReverbParams reverb;
    ConvolutionParams convolution;
    LimiterParams limiter;
    CompressorParams compressor;
    InverterParams inverter;
    SurroundPannerParams surroundPanner;
    LoFiParams lofi;
    ShaperParams shaper;
    StereoParams stereo;
    DistortionParams distortion;
    FilterParams filter;
    SendLevelsParams sendLevels;
    uint16_t version = 0x50;

    // A record with every default in storage from the pool, or null when the
    // pool has no room; DestroyInPool gives it back. A new record already
    // holds the defaults, so the SetDefaults a reader runs changes nothing.
    static EffectSlotParams* CreateInPool(MemoryPool& pool);
    static void DestroyInPool(MemoryPool& pool, EffectSlotParams* record) noexcept;

    // Every default: type NONE, both levels 1.0, sendFXOutPartition -1, every
    // block reset (the convolution file reference cleared, the panner on
    // layout 16 with no sources). classID keeps its value.
    void SetDefaults();

    // The identity of the live effect this record asks for: NO_MODULE for an
    // empty slot, else family 4 with the type and, for a filter, its model.
    ModuleIdentity GetModuleIdentity() const noexcept;
    // The same for a slot that may have no record (null gives NO_MODULE).
    static ModuleIdentity ModuleIdentityOf(const EffectSlotParams* record) noexcept;

    // True when the modulation target id belongs to the effect in the slot:
    // cutoff and resonance for filter models 2..19, each equaliser band for
    // the models that have it, the versatile filter's stages for model 19,
    // and the one target family of the distortion, stereo modeller, shaper,
    // lo-fi, surround panner and send levels.
    bool AcceptsTarget(int32_t targetId) const noexcept;

    // True when the slot holds a delay whose time, or a chorus, flanger or
    // phaser whose speed, follows the tempo.
    bool IsTempoSynced() const noexcept;
};
