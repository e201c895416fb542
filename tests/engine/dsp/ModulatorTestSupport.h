#pragma once

// Helpers of the modulator tests: the engine's modulation area, a modulator
// whose signal the test writes, and rendering a modulator's signal into a
// vector in engine-sized blocks.

#include "engine/dsp/DspModuleBase.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dsptest
{

// The engine's modulation area: 2 sets of 48 buffers of 1024 floats.
class ModulationArea
{
public:
    ModulationArea() : storage(AlignedFloats(DspModuleBase::MODULATION_AREA_BYTES / 4)) {}
    float* data() { return storage.get(); }

private:
    std::unique_ptr<float[], FreeDeleter> storage;
};

// A modulator that renders `signal` (repeating its last value past its end)
// and counts its renders; its running state is the number of samples
// rendered so far. Class and polarity as the test sets them.
class ScriptedModulator : public DspModuleBase
{
public:
    explicit ScriptedModulator(ModulatorClass kind = ModulatorClass::ENVELOPE) noexcept
    {
        modulatorClass = kind;
    }

    DspModuleBase* CopyInto(void* storage) const noexcept override
    {
        return CopyModulatorInto(*this, storage);
    }
    int32_t ObjectSize() const noexcept override { return static_cast<int32_t>(sizeof(ScriptedModulator)); }
    void Render(float* buffer, int32_t count) noexcept override
    {
        ++renders;
        for (int32_t i = 0; i < count; ++i)
        {
            const int64_t at = std::min<int64_t>(rendered + i, static_cast<int64_t>(LENGTH - 1));
            buffer[i] = signal[at];
        }
        rendered += count;
    }
    void SetPosition(const ModulatorPosition& p) noexcept override
    {
        rendered = static_cast<int64_t>(p.position);
    }
    void GetPosition(ModulatorPosition& p) const noexcept override
    {
        p.position = static_cast<double>(rendered);
    }
    void Advance(uint32_t samples) noexcept override
    {
        advanced += samples;
        ++advances;
    }
    void Release(int32_t) noexcept override {}
    void CopyState(const DspModuleBase& other) noexcept override
    {
        rendered = static_cast<const ScriptedModulator&>(other).rendered;
    }
    float GetReferenceValue() const noexcept override { return 1.0f; }

    // Every sample of the signal.
    void Fill(float value) { std::fill(std::begin(signal), std::end(signal), value); }

    static constexpr int32_t LENGTH = 4096;
    float signal[LENGTH] = {};
    int32_t renders = 0;
    int64_t rendered = 0;
    uint64_t advanced = 0;
    int32_t advances = 0;
};

// `count` samples of a modulator's signal, rendered in blocks of `block`.
inline std::vector<float> RenderSamples(DspModuleBase& m, int32_t count, int32_t block = 1024)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int32_t done = 0; done < count;)
    {
        const int32_t n = std::min(block, count - done);
        m.Render(out.data() + done, n);
        done += n;
    }
    return out;
}

} // namespace dsptest
