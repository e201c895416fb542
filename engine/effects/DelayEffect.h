#pragma once

// DelayEffect (effect type 18): an echo with a ring of 262144 frames per
// channel (about 5.9 s at 44.1 kHz), see EffectDelayLine.h for its memory
// and tail.
//
// The delay is the distance from the ring's read position to its write
// position, shared by all channels. Per frame and channel the input times
// the feedback gain g is written, the one-pole damping low-pass
// (coefficient c) follows what the ring returns, and the low-pass state is
// both the wet output and the signal fed back into the ring: the echoes of
// an impulse have the levels g, g^2, ... before filtering, one every delay
// + 1 frames. With exactly two input channels the lines are cross-coupled:
// `crossFeed` p moves a share p of each line's feedback into the other line
// and scales the right input by 1 - p, so at p = 1 only the left input
// enters and the echoes alternate left, right, left. Other channel counts
// run independent lines.
//
// The effect produces only the wet signal; the dry signal comes from the
// base's dry path. The ring loop is one recursion per frame and runs the
// same on both paths; the base's dry and mix stages have their vector path.
// A ring without storage leaves the wet signal silent.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"
#include "engine/effects/EffectDelayLine.h"

#include <cstdint>

class DelayEffect : public ProcessingModule
{
public:
    static constexpr int32_t RING_FRAMES = 262144;
    // Samples read above this magnitude count as loud (2^-16).
    static constexpr float LOUD_LEVEL = 1.52587890625e-05f;
    static constexpr float FEEDBACK_SCALE = 0.98f;
    static constexpr float DAMPING_SCALE = 0.7f;
    // Added to the damping states so they never decay into denormals.
    static constexpr float STATE_OFFSET = 1e-28f;
    // The longest time a tempo-synced delay may take, ms.
    static constexpr float SYNCED_TIME_LIMIT_MS = 5800.0f;

    DelayEffect() noexcept = default;

    // Stores the rate, runs Update (the ring silenced), then sizes the ring
    // for the input count. The delay distance keeps its frame count until
    // the settings are applied again. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, the damping coefficient, the feedback gain and the
    // cross-feed; the write position moves to the live read position plus
    // the source's delay distance. The ring and the read position stay, so
    // the echoes already in the ring keep sounding.
    void CopySettings(const DspObject& other) noexcept override;
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // Stores `active`; true also arms the tail. Any render thread.
    void SetActive(bool isActive) noexcept override;
    // A channel may still sound and the ring has storage.
    bool IsActive() const noexcept override;
    // Both channel counts, then the ring sized for them.
    void SetChannelCount(int32_t count) noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // The running state: ring zeroed, damping states 0, tail cleared.
    void Update() noexcept override;

    // The delay distance is trunc (rate x time x 0.001) frames, at most the
    // ring length (which puts the write position on the read position); the
    // damping coefficient 1 - 0.7 x damping; the feedback gain 0.98 x
    // feedback; the cross-feed panning. The read position and the ring are
    // not touched.
    void SetParameters(float timeMs, float damping, float feedbackAmount, float panning) noexcept;
    // SetParameters from the settings block; a synced time is the note
    // value's duration at the tempo, limited to 0..5800 ms.
    void ApplySettings(const DelayParams& settings, float tempo) noexcept;
    // Marks the ring as scratch (no storage). Before SetSampleRate.
    void DisableDelayStorage() noexcept { line.noStorage = 1; }
    // The delay distance in frames.
    int32_t DelayFrames() const noexcept { return (line.writePosition - line.readPosition) & line.mask; }

    EffectDelayLine line;
    float lowpassCoefficient = 1.0f;
    float lowpassStates[MAX_CHANNELS] = {};
    float feedback = 0.0f;
    float crossFeed = 0.0f;
    DelayTail tail;

private:
    void ProcessStereo(float* const* out, const float* const* in, int32_t frames) noexcept;
    void ProcessChannels(float* const* out, const float* const* in, int32_t channels, int32_t frames) noexcept;
};
