#pragma once

// CompressorEffect (effect type 2): reduces the level above a threshold with
// one of three detector models that share one set of parameters.
//
//   MODEL_CLASSIC (0): a gate-like trigger envelope switches a fixed gain
//     reduction (`depthGain` = threshold^(1 - ratio)) in with the attack
//     and out with the release; per channel, in double precision.
//   MODEL_ENHANCED (1): the excess over the threshold, scaled and bent by a
//     piecewise-linear curve, is smoothed in two stages, held with a decay,
//     and divides the signal: x / (1 + held).
//   MODEL_PRO (2): a look-ahead peak compressor in decibels
//     (LookaheadCompressorState below): 32 frames of delay, the loudest
//     channel over the delayed frame and the 32 after it, a soft knee 12 dB
//     wide, an instant attack with release, a two-pole smoothing low-pass
//     whose corner follows the attack, then ratio and automatic make-up.
//
// Models 0 and 1 take their detector signal from their own channel, or with
// `stereoLink` and more than one channel from the average of all channels;
// the pro model always links all channels. A model value outside 0..2
// passes the input through at unity.
//
// Parameters arrive through SetParameters (threshold as linear amplitude,
// ratio as the fraction of the excess that passes, attack and release in
// ms), which derives only the selected model's coefficients from the
// current sample rate; CopySettings hands them to a running module without
// touching its envelopes. The compressor reports no latency, also for the
// pro model's look-ahead.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

// The pro model's coefficients and state, one record inside the compressor.
struct LookaheadCompressorState
{
    static constexpr int32_t LOOKAHEAD_FRAMES = 32;
    // ln 2 / frames of the release.
    static constexpr float LN2 = 0.693147f;
    // Added to the release and smoothing states so they never become
    // denormal.
    static constexpr float STATE_OFFSET = 1e-18f;
    // Levels are measured from this amplitude up (about -240 dB).
    static constexpr float LEVEL_FLOOR = 1e-12f;

    // Zeroes the record, sets the cutoff limits and `angularStep` for rate
    // fs, designs the low-pass at `maxCutoff` with a release of 0 ms, and
    // primes the detector at rest on the knee's value at the threshold
    // (1.5 dB): `smoothedOver` and all four low-pass histories hold it, so
    // the smoothing starts settled whatever coefficients follow.
    void Reset(float fs) noexcept;
    // The coefficients of the model from the parameters (threshold > 0).
    void Design(float threshold, float ratio, float attackMs, float releaseMs, float fs) noexcept;
    // The two-pole smoothing low-pass for a corner of `cutoffHz` (limited to
    // `minCutoff` .. `maxCutoff`).
    void DesignLowpass(float cutoffHz) noexcept;
    // Takes the derived coefficients of another record (thresholdDb,
    // releaseCoefficient, b0, b1, b2, c1, c2, slope, makeupDb); no state,
    // no cutoff limit, not angularStep.
    void CopyCoefficients(const LookaheadCompressorState& other) noexcept;

    float channelCount = 0.0f;                                  // channels of the last block
    int32_t delayPosition[ProcessingModule::MAX_CHANNELS] = {}; // position last written, 0..31
    float delayLine[ProcessingModule::MAX_CHANNELS][LOOKAHEAD_FRAMES] = {};
    float thresholdDb = 0.0f;  // 6 log2 (threshold)
    float lastLevel = 0.0f;    // dB above the threshold, last frame
    float smoothedOver = 0.0f; // knee output after the release, dB
    float releaseCoefficient = 0.0f;
    float minCutoff = 0.0f;   // Hz, fs / 24576
    float maxCutoff = 0.0f;   // Hz, 8/17 fs
    float angularStep = 0.0f; // radians per hertz
    // The smoothing low-pass: y = b0 g + b1 x1 + b2 x2 + c1 y1 + c2 y2, in
    // double precision. Long attacks put its corner at a few hertz, where
    // the poles lie within 1e-4 of z = 1: rounded to single precision its
    // coefficients and histories would move the settled gain by decibels.
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    float slope = 0.0f;                    // -(1 - ratio)
    float makeupDb = 0.0f;                 // -0.666 (1 - ratio) thresholdDb
    float holdRing[LOOKAHEAD_FRAMES] = {}; // recent peaks
    int32_t holdPosition = 0;              // position last written
};

class CompressorEffect : public ProcessingModule
{
public:
    static constexpr int32_t MODEL_CLASSIC = CompressorParams::MODEL_CLASSIC;
    static constexpr int32_t MODEL_ENHANCED = CompressorParams::MODEL_ENHANCED;
    static constexpr int32_t MODEL_PRO = CompressorParams::MODEL_PRO;
    // Thresholds of 0 or below (which have no level in decibels) work at
    // this amplitude.
    static constexpr float THRESHOLD_FLOOR = 0.0004f;

    CompressorEffect() noexcept = default;

    // Stores the rate and runs Update, then resets the pro model's record:
    // its coefficients stay cleared (unity gain) until SetParameters runs
    // again. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The base settings, then stereoLink, model, threshold and every derived
    // coefficient of the three models; no state.
    void CopySettings(const DspObject& other) noexcept override;
    // Restarts the control-step count and clears the classic and enhanced
    // states of all channels (not the pro model's).
    void Update() noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;

    // Stores threshold (THRESHOLD_FLOOR when not above 0), model and
    // stereoLink, then derives the coefficients of the selected model from
    // the sample rate; the other models' coefficients keep their values.
    // Attack and release frame counts are truncated and at least 1.
    void SetParameters(float thresholdAmplitude, float ratio, float attackMs, float releaseMs,
                       int32_t modelId, bool link) noexcept;
    // SetParameters with the settings block's values.
    void ApplySettings(const CompressorParams& settings) noexcept;

    float threshold = 0.125f;
    uint8_t stereoLink = 1;
    int32_t model = MODEL_CLASSIC;
    // Classic: per-sample factors of the depth's rise and the trigger's decay.
    double attackFactor = 0.625;
    double releaseFactor = 1.0 / 3.0;
    double trigger[MAX_CHANNELS] = {};
    double depth[MAX_CHANNELS] = {};
    float depthGain = 1.0f; // gain at full depth
    // Enhanced: smoothing factor, hold decay, detector scale and states.
    float smoothing = 0.0f;
    float holdDecay = 0.0f;
    float detectorScale = 0.0f;
    float stage1[MAX_CHANNELS] = {};
    float stage2[MAX_CHANNELS] = {};
    float held[MAX_CHANNELS] = {};
    LookaheadCompressorState pro;
};
