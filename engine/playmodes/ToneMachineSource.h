#pragma once

// Tone machine (playback mode 1): sets three things of a sample apart - the
// pitch that is heard, the timbre (formant) inside each grain and the speed
// at which playback moves through the sample.
//
// The segment list (the sample's spectral marks) cuts the sample into
// segments; every grain starts at a segment start. A new grain starts every
// `grainSpacing` outputs (the note's period, `grainPeriod`, divided by the
// grain rate), so the grain rate is the pitch that is heard, whatever the
// sample's own pitch; inside a grain the sample is read at the formant ratio
// F; the read position moves from segment to segment at the speed factor.
// Each grain's main read restarts at its segment start while its partner
// read continues as far into the new grain as the old one had read, and the
// partner is crossfaded into the main read over `smooth` of the grain with
// an S-shaped window: a continuation of the sound turns into the restarted
// grain. Two grain slots play at once: slot 0 the current segment, slot 1
// the first segment that lies a whole number of grain steps ahead of the
// position; `morph` moves from slot 0 to slot 1 as the position approaches
// the point where slot 1's segment was found.
//
// Lengths count output samples; the crossfade step is the phase increase
// per output. An embedded two-pole high-pass (about 15 Hz, DcBlockingHighpass)
// can take the DC out of the voice's output (`dcFilter`), once per block over
// all channels.
//
// Threads: see PlaybackSource.h; the drivers and ProcessEmbeddedModule run
// on the render thread of the voice's share. Nothing here allocates, locks
// or throws.

#include "engine/dsp/BiquadFilter.h"
#include "engine/playmodes/VoiceSource.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

// The DC filter's section for a rate: the Butterworth low-pass prototype of
// the two-pole filters moved to a high-pass with its corner at 14.957 Hz,
// with unity gain at Nyquist. Designed in double precision: its poles lie
// so close to z = 1 that a single-precision design would leave it a gain at
// DC and move its corner.
SectionCoefficients DesignDcBlocker(const SectionCoefficients& prototype, float rate) noexcept;

// The two-pole high-pass of the tone machine's DC filter. It runs through
// the filters' block operation like any two-pole filter, but keeps its
// histories in double precision: with poles this close to DC, histories
// rounded to single precision at every frame would add an offset of about
// 1 % of the signal's level and a rumble below the corner.
class DcBlockingHighpass : public TwoPoleHighpass
{
public:
    // The filter's own, and the double histories cleared.
    void Update() noexcept override;
    // The section on every channel below inputCount, in double precision.
    // Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    void ClearHistory() noexcept;

    // Per channel x1, x2, y1, y2.
    double history[MAX_CHANNELS][4] = {};
};

// 2^v as the playback modes evaluate it: with y = v ln 2 (ln 2 as a float),
// 1 + y + y^2/2! + ... + y^6/6!, and exactly 1 for |y| < 0.00001. The render
// head's formant ratio and the tone machine's grain rate use it.
float PlaybackPow2(float v) noexcept;

class ToneMachineSource : public VoiceSource
{
public:
    static constexpr bool S_CURVE = true;
    // Output samples between grain starts at least (the period of the
    // highest note).
    static constexpr int32_t MIN_GRAIN_PERIOD = 16;

    // grainPeriod -1 (set by the render head before every block), no pitch
    // array, no offsets, grain rate 1, formant 1; smooth and dcFilter 0
    // until the group's values arrive; the DC filter with cutoff target 0.
    ToneMachineSource() noexcept;
    ~ToneMachineSource() override;

    // Stores the rate and designs the DC filter for it: a Butterworth
    // high-pass with its corner at 14.957 Hz, unity gain at Nyquist. The
    // filter's cutoff rests on its target, so its own coefficient update
    // never runs. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base's settings, then smooth, dcFilter, the filter's settings,
    // formantShift and grainPeriod.
    void CopySettings(const DspObject& other) noexcept override;
    // The base's reset, and the grain-size and formant offsets to 0.
    void Reset() noexcept override;
    // Hands the work memory to the filter. Control thread.
    void SetWorkMemory(void* area) noexcept override;
    // The base's start, then no grain in either slot (starts and lengths 0;
    // every fraction but that of p in slot 0's main read 0), morphSegment -1,
    // grainAnchor unset and the filter's history cleared: the first driver
    // call places a grain before it produces anything.
    void Start(double p) noexcept override;
    // The base's state plus grain slot 1 and the morph and anchor fields.
    void CommitBlock() noexcept override;
    void RestoreBlock() noexcept override;

    // The group's "smooth" (0..1): min(v x 1.0101..., 1). Control thread.
    void SetSmooth(float value) noexcept;
    // With grainAnchor unset: grainAnchor = grain 0's main start - grainPeriod.
    void InitGrainAnchor() noexcept;
    // Starts the next grains in both slots; false when the source has
    // reached its end (the position at or beyond sampleEnd, or the current
    // segment the last). Audio thread.
    bool StepPosition() noexcept;
    // Runs the DC filter in place over `channels` buffers of `frames` frames
    // when dcFilter is on; nothing otherwise. Render thread of `share`,
    // once per block after every channel is rendered.
    void ProcessEmbeddedModule(int32_t share, int32_t frames, int32_t channels, float* const* buffers) noexcept;

    // Drivers, one call per channel (render thread of `share`): fill out
    // with up to `remaining` outputs; remaining is left at the outputs not
    // produced (the source ended in the block). Unity copies whole frames;
    // constant reads at ratio F; modulated at formant[k] x F for output k.
    template <class F>
    void RenderToneMachineUnity(int32_t share, const SampleChannelRecord& record, float* out,
                                int32_t& remaining) noexcept;
    template <class F>
    void RenderToneMachineConstant(int32_t share, const SampleChannelRecord& record, float* out, float ratio,
                                   int32_t& remaining) noexcept;
    template <class F>
    void RenderToneMachineModulated(int32_t share, const SampleChannelRecord& record, float* out,
                                    const float* formant, float ratio, int32_t& remaining) noexcept;

    // ---- Fields

    float smooth = 0.0f;               // partner length as a fraction of a grain, 0..1
    uint8_t dcFilter = 0;              // the DC filter runs over the voice's output
    int32_t grainPeriod = -1;          // outputs between grain starts at the unmodulated pitch
    const float* pitchArray = nullptr; // per-output pitch factors of the block, or null
    float grainSizeOffset = 0.0f;      // group "grainSize" modulation, octaves
    float formantOffset = 0.0f;        // group "formantShift" modulation, octaves
    float grainRate = 1.0f;            // 2^grainSizeOffset x the current pitch factor
    float grainSpacing = 1.0f;         // grainPeriod / grainRate, at least 1
    float morph = 0.0f;                // weight of slot 1 in the output, 0..1
    float savedMorph = 0.0f;
    float morphStep = 0.0f; // morph increase per output at speed factor 1
    float savedMorphStep = 0.0f;
    int32_t morphSegment = -1; // slot 1's segment when morph was last reset
    int32_t savedMorphSegment = -1;
    int32_t grainAnchor = INT32_MAX; // grain 0's main start when its grain began; INT32_MAX unset
    int32_t savedGrainAnchor = INT32_MAX;
    float formantShift = 1.0f; // the group's formant factor
    DcBlockingHighpass dcBlocker;

private:
    template <class F, class Read>
    void Drive(int32_t share, const SampleChannelRecord& record, float* out, int32_t& remaining,
               const Read& read) noexcept;
    // The first point p = position + j x step (j >= 1) whose segment is not
    // seg, and that segment; p stays below sampleEnd (else the segment is
    // seg and p the first point at or beyond sampleEnd).
    void FindSecondSegment(int32_t seg, double step, int32_t& seg2, double& p) const noexcept;
};

#define QUAVERLY_TONE_MACHINE_DRIVERS(PREFIX, F)                                                             \
    PREFIX template void ToneMachineSource::RenderToneMachineUnity<F>(int32_t, const SampleChannelRecord&,   \
                                                                      float*, int32_t&) noexcept;            \
    PREFIX template void ToneMachineSource::RenderToneMachineConstant<F>(                                    \
        int32_t, const SampleChannelRecord&, float*, float, int32_t&) noexcept;                              \
    PREFIX template void ToneMachineSource::RenderToneMachineModulated<F>(                                   \
        int32_t, const SampleChannelRecord&, float*, const float*, float, int32_t&) noexcept;
QUAVERLY_TONE_MACHINE_DRIVERS(extern, SampleInt16)
QUAVERLY_TONE_MACHINE_DRIVERS(extern, SampleInt24)
QUAVERLY_TONE_MACHINE_DRIVERS(extern, SampleFloat32)
