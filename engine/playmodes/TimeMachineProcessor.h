#pragma once

// Time machine (playback mode 2): changes a sample's duration without
// changing its pitch, and its pitch without changing its duration, by
// granular playback.
//
// The read position moves through the sample at the speed factor. At every
// grain boundary a new grain is anchored at that position: on a grid of the
// grain length, or (hiQuality) on the segment marks of the sample's
// spectral analysis, where the grain covers whole segments and reaches
// further ahead the louder the segment and the slower the speed. Each grain
// is read at the voice's pitch ratio. While a new grain starts, the
// previous grain's read continues for a crossfade length (`smooth` of the
// grain) and is crossfaded into it with an S-shaped window. The grain
// length comes from the group's "grainLength" in milliseconds; the
// "grainSize" modulation shifts it on a logarithmic scale from 0.3 ms to
// 100 ms.
//
// Lengths count source frames; the crossfade step is the phase increase per
// output, or (fullSmooth) per source frame read.

#include "engine/playmodes/VoiceSource.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

// Stores the natural logarithms of 0.3 and 333.33333 (each first rounded to
// single precision) that the grain-length scale uses. Once per process at
// module start, before any engine exists.
void InitGrainLengthLogs() noexcept;

// The grain length in milliseconds for length x ms shifted by g on the
// logarithmic scale from 0.3 ms (0) to 100 ms (1): exp(L0 + LR x y) with
// y = (ln x - L0) / LR + g clamped to 0..1. With g = 0 a length inside the
// scale comes back unchanged. Needs InitGrainLengthLogs.
double TimeMachineGrainLength(double x, double g) noexcept;

// How far ahead of the position a segment grain reaches, in segment lengths
// times the segment's level, for speed factor s: 0.5 - 0.5 s from s = 1 on,
// 0.5 / s^2 - 0.5 below, 8 below s = 0.25.
double TimeMachineOverlapFactor(double s) noexcept;

// The S-shaped crossfade window of phase: 0.5 (2 phase)^3 up to phase 0.5,
// then 1 - 0.5 (2 - 2 phase)^3; 0 below phase 0, 1 from phase 1 on.
float TimeMachineCrossfadeWindow(float phase) noexcept;

class TimeMachineProcessor : public VoiceSource
{
public:
    static constexpr bool S_CURVE = true;
    static constexpr float MIN_GRAIN_MS = 0.3f;
    static constexpr float MAX_GRAIN_MS = 100.0f;
    static constexpr int32_t MIN_GRAIN_FRAMES = 16;

    // No arrays, no offsets; smooth 1 (fullSmooth), hiQuality and a 6 ms
    // grain at the default rate until the group's values arrive.
    TimeMachineProcessor() noexcept;
    ~TimeMachineProcessor() override;

    // The base's settings, then smooth; a changed grainLength drops the
    // cached modulated length (lastGrainModulation 0, cachedGrainLength the
    // new length); then grainLength and hiQuality. fullSmooth stays as the
    // copy received it.
    void CopySettings(const DspObject& other) noexcept override;
    // The base's reset and grainSizeOffset 0.
    void Reset() noexcept override;

    // The group's "smooth" (0..1): smooth = min(v x 1.0101..., 1); fullSmooth
    // from v >= 0.991. Control thread.
    void SetSmooth(float value) noexcept;
    // The group's "grainLength" in ms, clamped to 0.3..100, in frames at the
    // source's rate (at least 16); the cached length follows. Control thread.
    void SetGrainLength(float milliseconds) noexcept;

    // Places the next grain with grain-size modulation g; false when the
    // source has reached its end (grid: the grid start reaches sampleEnd;
    // segments: the position has reached sampleEnd or the grain would start
    // at the last mark). Audio thread.
    bool NextGrain(float g) noexcept;

    // Drivers, one call per channel (Audio thread): fill out with up to
    // `remaining` outputs; remaining is left at the outputs not produced
    // (the source ended in the block). Unity copies whole frames; constant
    // reads at `step`; modulated at pitch[k] x factor for output k.
    template <class F>
    void RenderTimeMachineUnity(int32_t share, const SampleChannelRecord& record, float* out,
                                int32_t& remaining) noexcept;
    template <class F>
    void RenderTimeMachineConstant(int32_t share, const SampleChannelRecord& record, float* out, float step,
                                   int32_t& remaining) noexcept;
    template <class F>
    void RenderTimeMachineModulated(int32_t share, const SampleChannelRecord& record, float* out,
                                    const float* pitch, float factor, int32_t& remaining) noexcept;

    // Driver policy (GrainDriver.h).
    bool ScalesCrossfadeByReadStep() const noexcept { return fullSmooth != 0; }
    bool PlaceGrain(int32_t done) noexcept
    {
        return NextGrain(grainSizeOffset + (grainSizeArray != nullptr ? grainSizeArray[done] : 0.0f));
    }

    float smooth = 1.0f;                   // crossfade length as a fraction of the grain
    int32_t grainLength = 264;             // unmodulated grain length in frames
    uint8_t hiQuality = 1;                 // grains start on the segment marks
    uint8_t fullSmooth = 1;                // the crossfade phase advances by the read step
    const float* grainSizeArray = nullptr; // per-output "grainSize" modulation of the block, or null
    float grainSizeOffset = 0.0f;          // block-constant "grainSize" modulation
    float lastGrainModulation = 0.0f;      // modulation cachedGrainLength was computed for
    int32_t cachedGrainLength = 264;
};

#define QUAVERLY_TIME_MACHINE_DRIVERS(PREFIX, F)                                                             \
    PREFIX template void TimeMachineProcessor::RenderTimeMachineUnity<F>(                                    \
        int32_t, const SampleChannelRecord&, float*, int32_t&) noexcept;                                     \
    PREFIX template void TimeMachineProcessor::RenderTimeMachineConstant<F>(                                 \
        int32_t, const SampleChannelRecord&, float*, float, int32_t&) noexcept;                              \
    PREFIX template void TimeMachineProcessor::RenderTimeMachineModulated<F>(                                \
        int32_t, const SampleChannelRecord&, float*, const float*, float, int32_t&) noexcept;
QUAVERLY_TIME_MACHINE_DRIVERS(extern, SampleInt16)
QUAVERLY_TIME_MACHINE_DRIVERS(extern, SampleInt24)
QUAVERLY_TIME_MACHINE_DRIVERS(extern, SampleFloat32)
