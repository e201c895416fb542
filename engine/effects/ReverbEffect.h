#pragma once

// ReverbEffect (effect type 17): an algorithmic reverberator. Per block and
// channel:
//   1. a stereo-width mix of the input channels (more than one channel):
//      w = N / (N - 1) x (1 - width), each channel becomes w x the mono mean
//      + (1 - w) x itself; width 1 leaves the channels as they are;
//   2. a fixed attenuation by 0.015;
//   3. the tone filter, a two-pole low-pass (cutoff 0.25 + 0.75 x (1 -
//      filter));
//   4. the pre-delay;
//   5. eight parallel feedback combs, each with a one-pole low-pass (the
//      weight of the new sample `combDamping`) in its feedback path;
//   6. their sum through four all-pass sections in series (gain 0.5).
// Steps 1 to 3 change the input channels in place. All 13 rings (4
// all-pass, 8 comb, the pre-delay) hold 8192 frames per channel and share
// one read position; each comb and all-pass has a write position per
// channel, at a distance of trunc ((t + c x 0.5215 ms) x rate) from the
// read position (23 frames more per channel at 44.1 kHz, so channels
// decorrelate), never more than 8191. The write positions of all 16
// channels move on with the read position, processed or not, so a channel
// that joins later finds its distances. The effect produces only the
// reverberated signal, at an output gain of three times the slot's level.
//
// Tail: per frame the level sum (the magnitudes of the pre-delayed input,
// the comb outputs and what the all-pass rings return, summed over the
// channel's block so far) above 0.0001983642578125 marks the frame's read
// position, so a channel rings at least 8191 frames after its last loud
// block.
//
// The combs and the all-pass stages run through the kernel table
// (SendEffectKernels.h), as one network pass; the pre-delay copies the
// block in and out of its ring, and the tail sums frame by frame up to the
// first loud frame (the sum never falls after it unless a level is NaN,
// which the scan looks for), on both paths. Work arrays live on the stack.

#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"
#include "engine/effects/EffectDelayLine.h"

#include <cstdint>

class ReverbEffect : public ProcessingModule
{
public:
    static constexpr int32_t RING_FRAMES = 8192;
    static constexpr int32_t RING_MASK = RING_FRAMES - 1;
    static constexpr int32_t ALLPASSES = 4;
    static constexpr int32_t COMBS = 8;
    // The all-pass and comb times of channel 0, ms.
    static constexpr double ALLPASS_MS[ALLPASSES] = {12.607709750566894, 10.0, 7.732426303854876,
                                                     5.1020408163265305};
    static constexpr double COMB_MS[COMBS] = {25.306122448979593, 26.93877551020408, 28.95691609977324,
                                              30.74829931972789,  32.244897959183675, 33.80952380952381,
                                              35.30612244897959,  36.666666666666664};
    // The added time per channel, ms (23 frames at 44.1 kHz).
    static constexpr double CHANNEL_SPREAD_MS = 0.5215419501133787;
    static constexpr float TAIL_LEVEL = 0.0001983642578125f;
    static constexpr float INPUT_ATTENUATION = 0.015f;
    static constexpr float ALLPASS_GAIN = 0.5f;
    static constexpr float OUTPUT_GAIN_SCALE = 3.0f;

    // The write positions of every channel in one comb or all-pass ring
    // (tap k belongs to ring k).
    struct Tap
    {
        int32_t writePositions[MAX_CHANNELS] = {};
    };

    ReverbEffect() noexcept = default;

    // Stores the rate and runs Update, gives the rate to the tone filter and
    // sizes the rings for the input count. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, the comb feedback, the comb damping and the width
    // (not the all-pass gain), the pre-delay distance re-anchored at the
    // live read position, and the tone filter's settings. Rings, positions
    // and states stay, so the tail carries on.
    void CopySettings(const DspObject& other) noexcept override;
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // The base's, and the tone filter's with the same area.
    void SetBufferBase(float* base) noexcept override;
    // Stores `active`; true also arms the tail. Any render thread.
    void SetActive(bool isActive) noexcept override;
    // A channel may still ring and every ring has storage.
    bool IsActive() const noexcept override;
    // Both channel counts, then each ring sized for them (a ring that
    // already fits keeps its contents).
    void SetChannelCount(int32_t count) noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // The tone filter's state, the tail, the read position 0, every write
    // position at its distance for the rate, the comb low-passes and the
    // pre-delay ring cleared (the pre-delay distance stays). The comb and
    // all-pass rings keep their contents.
    void Update() noexcept override;
    // The target output gain: three times g.
    void SetGain(float g) noexcept override;

    // Comb feedback 0.65 + 0.3 x roomsize; comb damping weight 1 - 0.35 x (1
    // - color); width 0.5 + 0.5 x stereo; pre-delay trunc (rate x ms x
    // 0.001) frames, at most 8191; the tone filter's cutoff 0.25 + 0.75 x (1
    // - filter) without a glide.
    void SetParameters(float preDelayMs, float roomsize, float color, float stereo, float filter) noexcept;
    void ApplySettings(const ReverbParams& settings) noexcept;
    // Marks all 13 rings as scratch (no storage). Before SetSampleRate.
    void DisableDelayStorage() noexcept;
    // The distance of a ring tap for a channel at a rate: trunc ((ms + c x
    // CHANNEL_SPREAD_MS) x rate x 0.001) in extended precision, limited to
    // 0..8191.
    static int32_t TapDistance(double ms, int32_t channel, float rate) noexcept;
    // The pre-delay distance in frames.
    int32_t PreDelayFrames() const noexcept { return (predelayLine.writePosition - position) & RING_MASK; }

    EffectDelayLine allpassLines[ALLPASSES];
    EffectDelayLine combLines[COMBS];
    EffectDelayLine predelayLine; // its write position is the pre-delay's
    // The read position shared by all 13 rings.
    int32_t position = 0;
    Tap allpassTaps[ALLPASSES];
    Tap combTaps[COMBS];
    float combStates[MAX_CHANNELS][COMBS] = {};
    float combFeedback = 0.65f;
    float allpassFeedback = ALLPASS_GAIN;
    float combDamping = 1.0f;
    float width = 1.0f;
    TwoPoleLowpass toneFilter;
    DelayTail tail;

private:
    bool RingsHold(int32_t channels) const noexcept;
    // Steps 1 and 2 of the class note over the block's input channels.
    void MixWidthAndAttenuate(float* const* channels, int32_t count, int32_t frames) noexcept;
    void FilterInputs(float* const* channels, int32_t count, int32_t frames, int32_t set) noexcept;
    // Step 4 of one channel: the input into the pre-delay ring, the
    // pre-delayed signal out of it, as frame by frame.
    void PreDelay(int32_t channel, const float* input, float* delayed, int32_t frames) noexcept;
    // Steps 4 to 6 and the tail of one channel.
    void RunNetwork(int32_t channel, const float* input, float* output, int32_t frames) noexcept;
    // The tail of one channel from the network's per-frame levels.
    void ScanTail(int32_t channel, const float* level, int32_t frames) noexcept;
};
