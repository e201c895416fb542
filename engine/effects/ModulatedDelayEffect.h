#pragma once

// ModulatedDelayEffect: the base of the chorus and the flanger. A ring of
// 4096 frames per input channel (EffectDelayLine.h), four sine LFOs and the
// tail tracking; latency 0.
//
// LFO use: LFO 0 drives the first tap of the even channels (0, 2, ...) and
// LFO 1 that of the odd channels; LFOs 2 and 3 drive the second tap of the
// even and odd channels (the chorus only). Phases are in cycles, 0..1.
//
// The processing frame that both classes share (Process): the dry capture;
// then per input channel, from the same starting state (write position and
// the LFOs in use), a pass that writes each input frame into the channel's
// ring, steps the tap LFOs, reads each tap with the 4-point Lagrange
// interpolation at base + i + depth x s (base: 4096 + the ring position of
// the tap's delay behind the block's first write) and writes the wet frame;
// the tail check on the frame just written; finally the positions stand one
// block further on, every LFO in use has advanced one block (LFOs of odd
// channels only when there are at least two), and the wet signal goes out
// with the output gain and the dry signal. A tap with delay D and depth 0
// reads the sample written D + 1 frames before the current one.

#include "engine/dsp/ProcessingModule.h"
#include "engine/dsp/SineLfo.h"
#include "engine/effects/EffectChannels.h"
#include "engine/effects/EffectDelayLine.h"

#include <cmath>
#include <cstdint>

class ModulatedDelayEffect : public ProcessingModule
{
public:
    static constexpr int32_t RING_FRAMES = 4096;
    static constexpr int32_t LFOS = 4;
    // Written samples above this magnitude count as loud (2^-16).
    static constexpr float LOUD_LEVEL = 1.52587890625e-05f;

    ModulatedDelayEffect() noexcept = default;

    // Stores the rate and runs Update; each LFO takes the rate (back to
    // phase 0, its coefficient kept), then the ring is sized for the input
    // count. Delays, depth and LFO coefficients keep their frame values
    // until the settings are applied again. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The rate, to the four LFOs too, without recomputing anything.
    void SetSampleRateNoUpdate(float rate) noexcept override;
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // Stores `active`; true also arms the tail. Any render thread.
    void SetActive(bool isActive) noexcept override;
    // A channel may still sound and the ring has storage.
    bool IsActive() const noexcept override;
    // Both channel counts, then the ring sized for them.
    void SetChannelCount(int32_t count) noexcept override;
    // The running state: ring zeroed, tail cleared.
    void Update() noexcept override;

    // Marks the ring as scratch (no storage). Before SetSampleRate.
    void DisableDelayStorage() noexcept { line.noStorage = 1; }

    // The ring; its write position is also the tail-check position.
    EffectDelayLine line;
    SineLfo lfos[LFOS];
    DelayTail tail;

protected:
    // The oscillator state of the LFOs, saved before the channel passes so
    // each pass starts from it.
    struct LfoSnapshot
    {
        float sine[LFOS];
        float cosine[LFOS];

        void Take(const SineLfo* from) noexcept;
        void Restore(SineLfo& lfo, int32_t index) const noexcept;
    };

    // trunc (rate x ms x 0.001) in single precision, limited to 0..4096.
    int32_t DelayFramesOf(float ms) const noexcept;
    // A depth of `frames`, or delay - 1 when its integer part is not below
    // the delay.
    static double LimitDepth(double frames, int32_t delay) noexcept
    {
        return std::trunc(frames) < delay ? frames : delay - 1;
    }
    // The first part of every Process: the channels of the block and the
    // dry capture. False (the block already finished, the wet signal
    // silent) when the ring has no storage for them.
    bool BeginBlock(int32_t set, bool replace, EffectChannels& block) noexcept;
    // The ring position a tap of `delay` frames reads at the block start,
    // plus 4096 (so that every read position is positive).
    float TapBase(int32_t delay) const noexcept;
    // The tail check of one channel over the frames just written from
    // `from` on: |ring| at each position against LOUD_LEVEL, with the
    // results of DelayTail::Scan::Step frame by frame (at most 4096
    // frames).
    void ScanTail(int32_t channel, int32_t from, int32_t frames) noexcept;
    // The last part: positions one block on, the wet result out.
    void EndBlock(int32_t set, bool replace, const EffectChannels& block) noexcept;
};
