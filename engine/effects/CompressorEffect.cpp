/*
 * Derives the coefficients of three compressor models and sends each block to the kernel of the
 * selected one. SetSampleRate comes first, because the coefficients depend on the rate and the pro
 * record is wiped there; SetParameters then fills in the selected model. CopySettings passes
 * finished coefficients to another compressor while its envelopes run on. Process prepares the
 * detector signals for the classic and enhanced models, while the pro kernel receives only the
 * block.
 */
#include "engine/effects/CompressorEffect.h"

#include "engine/effects/DynamicsKernels.h"
#include "engine/effects/DynamicsScalar.h"
#include "engine/effects/EffectChannels.h"

#include <cmath>
#include <cstring>

namespace
{

// Frames of a time in ms at rate fs, truncated towards zero and at least 1.
double FramesOf(float ms, float fs) noexcept
{
    // 1 ms at 44.1 kHz gives 44 frames; 0.01 ms truncates to 0 and is raised to 1, so callers can
    // divide by the result.
    const double frames = std::trunc(static_cast<double>(ms) * 0.001 * static_cast<double>(fs));
    return frames >= 1.0 ? frames : 1.0;
}

} // namespace

void LookaheadCompressorState::Reset(float fs) noexcept
{
    *this = LookaheadCompressorState{};
    // The limits and `angularStep` must be set before DesignLowpass, which reads all three. At
    // 44.1 kHz the limits are about 1.79 Hz and 20753 Hz.
    minCutoff = fs * 4.0690105e-05f;
    maxCutoff = fs * 0.4705882f;
    angularStep = 6.28319f / fs;
    releaseCoefficient = LN2;
    DesignLowpass(maxCutoff);

    // The detector at rest on the level of the threshold itself.
    lastLevel = 0.0f;
    const float atThreshold = dynamicsscalar::ProKnee(0.0f);
    smoothedOver = atThreshold + STATE_OFFSET;
    x1 = x2 = y1 = y2 = static_cast<double>(atThreshold) + STATE_OFFSET;
}

void LookaheadCompressorState::DesignLowpass(float cutoffHz) noexcept
{
    float f = cutoffHz;
    if (f > maxCutoff)
        f = maxCutoff;
    else if (f < minCutoff)
        f = minCutoff;
    // The upper cutoff limit keeps w at about 2.96, below pi, where the two polynomials that stand
    // for sin w and cos w still hold.
    const double w = static_cast<double>(f) * static_cast<double>(angularStep);
    const double q = w * w;
    const double s =
        w *
        (1.0 + q * (-0.166667 + q * (0.00833333 + q * (-0.000198409 + q * (2.7526e-06 + q * -2.39e-08)))));
    const double c =
        1.0 + q * (-0.499923 + q * (0.0416666 + q * (-0.00138884 + q * (2.47609e-05 + q * -2.605e-07))));
    // This is sin w / (2Q) with a Q of about 0.55.
    const double alpha = 0.91 * s;
    const double n = 1.0 / (1.0 + alpha);
    // The feedback terms carry their sign, so the filter adds them. All five coefficients sum to
    // (1 + alpha) n = 1, so a steady input passes at unity and equal histories stay settled
    // through a change of corner.
    c2 = -(1.0 - alpha) * n;
    c1 = 2.0 * c * n;
    b0 = (1.0 - c) * 0.5 * n;
    b2 = b0;
    b1 = (1.0 - c) * n;
}

void LookaheadCompressorState::Design(float threshold, float ratio, float attackMs, float releaseMs,
                                      float fs) noexcept
{
    // A threshold of 0.125 gives -18 dB; with a ratio of 0.25 the slope is then -0.75 and the
    // make-up about 9 dB.
    thresholdDb = static_cast<float>(std::log(static_cast<double>(threshold)) * 8.656170245333781);
    // The corner is the reciprocal of the attack in seconds: 10 ms gives 100 Hz. An attack of 0
    // divides to infinity, which DesignLowpass limits to `maxCutoff`.
    DesignLowpass(1.0f / (attackMs * 0.001f));
    const float frames = releaseMs * 0.001f * fs;
    releaseCoefficient = LN2 / (frames > 1.0f ? frames : 1.0f);
    slope = -(1.0f - ratio);
    makeupDb = -0.666f * (1.0f - ratio) * thresholdDb;
}

void LookaheadCompressorState::CopyCoefficients(const LookaheadCompressorState& other) noexcept
{
    // These values embody the sample rate the other record was designed for.
    thresholdDb = other.thresholdDb;
    releaseCoefficient = other.releaseCoefficient;
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    c1 = other.c1;
    c2 = other.c2;
    slope = other.slope;
    makeupDb = other.makeupDb;
}

void CompressorEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    pro.Reset(rate);
}

void CompressorEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const CompressorEffect*>(&other);
    if (source == nullptr)
        return;
    stereoLink = source->stereoLink;
    model = source->model;
    attackFactor = source->attackFactor;
    releaseFactor = source->releaseFactor;
    threshold = source->threshold;
    depthGain = source->depthGain;
    smoothing = source->smoothing;
    holdDecay = source->holdDecay;
    detectorScale = source->detectorScale;
    pro.CopyCoefficients(source->pro);
}

void CompressorEffect::Update() noexcept
{
    ProcessingModule::Update();
    std::memset(trigger, 0, sizeof(trigger));
    std::memset(depth, 0, sizeof(depth));
    std::memset(stage1, 0, sizeof(stage1));
    std::memset(stage2, 0, sizeof(stage2));
    std::memset(held, 0, sizeof(held));
}

void CompressorEffect::SetParameters(float thresholdAmplitude, float ratio, float attackMs, float releaseMs,
                                     int32_t modelId, bool link) noexcept
{
    // The comparison also sends a NaN to the floor, so the logarithms below get a positive number.
    threshold = thresholdAmplitude > 0.0f ? thresholdAmplitude : THRESHOLD_FLOOR;
    model = modelId;
    stereoLink = link ? 1 : 0;
    const double fs = sampleRate;

    // Assigning `model` without coming through here would run the new model on coefficients from
    // an earlier call.
    switch (model)
    {
    case MODEL_CLASSIC:
    {
        // For a threshold of 0.125 and a ratio of 0.25, `depthDb` is 18 and the gain 2^-2.25,
        // about 0.21.
        const double depthDb = -6.0 * std::log(static_cast<double>(threshold)) / std::log(2.0);
        depthGain = static_cast<float>(std::pow(2.0, -(depthDb - depthDb * ratio) / 6.0));
        // The root spreads the change over the attack: after that many frames the factors multiply
        // to 0.625, and to 1/3 for the release.
        attackFactor = std::pow(0.625, 1.0 / FramesOf(attackMs, sampleRate));
        releaseFactor = std::pow(1.0 / 3.0, 1.0 / FramesOf(releaseMs, sampleRate));
        break;
    }
    case MODEL_ENHANCED:
    {
        // A positive threshold below the floor is stored unchanged above, so it is raised here to
        // bound 1 / thr at 2500.
        const float thr = threshold < THRESHOLD_FLOOR ? THRESHOLD_FLOOR : threshold;
        smoothing = static_cast<float>(attackMs >= 1.0f ? 2513.2 / (fs * attackMs) : 2513.2 / fs);
        holdDecay = static_cast<float>(releaseMs >= 50.0f ? 1.0 - 1778.3 / (fs * releaseMs)
                                                          : 1.0 - 1778.3 / (fs * 50.0));
        // The curve reaches about 5 at a ratio of 0.04, where the constant takes over without a
        // jump, and falls to about 0.001 at a ratio of 1, which leaves almost no reduction.
        const double r = ratio >= 0.04f ? 1.0 / (0.13 + ratio) - 0.884 : 5.0;
        // The attack's logarithm needs a positive time; shorter attacks
        // count as 1 ms here (the smoothing above already floors them).
        const double attackForScale = attackMs > 0.0f ? attackMs : 1.0;
        // The attack term grows with the logarithm of the time: 1 at 1 ms, about 1.67 at 10 ms and
        // 3 at 1000 ms.
        detectorScale = static_cast<float>((1.0 / thr) * r *
                                           (2.0 * std::log(attackForScale) * 0.14476472536076904 + 1.0));
        break;
    }
    case MODEL_PRO:
        pro.Design(threshold, ratio, attackMs, releaseMs, sampleRate);
        break;
    default:
        break;
    }
}

void CompressorEffect::ApplySettings(const CompressorParams& settings) noexcept
{
    SetParameters(settings.threshold, settings.ratio, settings.attack, settings.release, settings.model,
                  settings.stereoLink);
}

void CompressorEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    const DynamicsKernels& kernels = DynamicsKernelTable();
    if (model == MODEL_CLASSIC || model == MODEL_ENHANCED)
    {
        // The detector signal of each channel: its own input, or the
        // average of all inputs when linked.
        alignas(16) float average[BLOCK_FRAMES];
        const float* detector[MAX_CHANNELS] = {};
        const bool linked = stereoLink && block.count > 1;
        if (linked)
        {
            // Signed samples are averaged, not magnitudes, so 0.8 and -0.8 in two channels give a
            // detector value of 0. The average is complete before a kernel writes any output.
            const float share = 1.0f / static_cast<float>(block.count);
            for (int32_t i = 0; i < block.frames; ++i)
                average[i] = block.inputs[0][i] * share;
            for (int32_t c = 1; c < block.count; ++c)
                for (int32_t i = 0; i < block.frames; ++i)
                    average[i] += block.inputs[c][i] * share;
        }
        for (int32_t c = 0; c < block.count; ++c)
            detector[c] = linked ? average : block.inputs[c];
        if (model == MODEL_CLASSIC)
            kernels.classic(*this, block, detector);
        else
            kernels.enhanced(*this, block, detector);
    }
    else if (model == MODEL_PRO)
    {
        kernels.lookahead(*this, block);
    }
    else
    {
        // The copy allows for input and output buffers that overlap.
        for (int32_t c = 0; c < block.count; ++c)
            std::memmove(block.outputs[c], block.inputs[c],
                         static_cast<size_t>(block.frames) * sizeof(float));
    }
    // The kernels are not told about `replace`; it is handed on here, after every branch has
    // filled the outputs.
    FinishEffectBlock(*this, set, block.count, replace);
}
