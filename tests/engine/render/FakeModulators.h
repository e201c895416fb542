#pragma once

// Modulators that hold one constant value, reached through the renderer's
// modulator link the way the modulation layer's modulators will be. The
// voice holds them as DspModuleBase pointers (an opaque class to the
// renderer); the link's operations turn them back into FakeModulator.

#include "engine/params/ModTarget.h"
#include "engine/render/VoiceModulatorLink.h"

#include <cstdint>

namespace rendertest
{

struct FakeModulator
{
    ModTargetList targets;
    bool inactive = false;
    bool blockConstant = false;
    float value = 1.0f; // what every render writes (linear renders: value × amount)
    float step = 0.0f;  // linear renders add i × step to entry i
    int32_t renders = 0;
    const float* audioInput = nullptr;

    // Adds a target with the given id and amount.
    void Aim(int16_t id, float amount = 1.0f)
    {
        targets.entries[targets.count].target = id;
        targets.entries[targets.count].intensity = amount;
        ++targets.count;
    }

    DspModuleBase* AsModule() { return reinterpret_cast<DspModuleBase*>(this); }
};

// The link over FakeModulator; installed while it lives.
class FakeModulatorLink
{
public:
    FakeModulatorLink();
    ~FakeModulatorLink();
    FakeModulatorLink(const FakeModulatorLink&) = delete;
    FakeModulatorLink& operator=(const FakeModulatorLink&) = delete;

    static const VoiceModulatorLink& Table();
};

} // namespace rendertest
