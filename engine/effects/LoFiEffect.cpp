/*
 * Degrades the signal in three stages: a sample-and-hold that lowers the rate, a bit reduction,
 * and added filtered noise. Derive turns the current values into the numbers the stages use;
 * SetParameters calls it for new settings, and Process calls it again whenever modulation is
 * recomputed. ProcessFrames then runs the stages over a stretch of the block, keeping held samples
 * and noise filters per channel, while the hold counter and the noise generator are shared by the
 * channels.
 */
#include "engine/effects/LoFiEffect.h"

#include "engine/dsp/BlockFilter.h"
#include "engine/effects/CurveKernels.h"
#include "engine/effects/EffectChannels.h"
#include "engine/effects/EffectMath.h"
#include "platform/kernel/PF_Clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Levels of the noise above which the effect counts as sounding.
constexpr float NOISE_TAIL = 1e-7f;
// The noise word: sign 0, the exponent of 2.0, 23 random mantissa bits.
constexpr uint32_t NOISE_MANTISSA = 0x007FFFFFu;
// At noise level 1 the generator's range of -1 to 1 is scaled to at most 0.075 either way.
constexpr float NOISE_SCALE = 0.075f;
} // namespace

uint32_t LoFiEffect::MillisecondSeed() noexcept
{
    const int64_t frequency = platform::CounterFrequency();
    if (frequency <= 0)
        return 0;
    const int64_t ticks = platform::QueryCounter();
    // Whole seconds and the remainder are converted separately, so the large tick count is never
    // multiplied by 1000. With 10,000,000 ticks per second, 25,000,000 ticks give 2000 + 500 =
    // 2500 ms.
    const int64_t milliseconds = ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
    return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds));
}

void LoFiEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const LoFiEffect*>(&other);
    if (source == nullptr)
        return;
    bits = source->bits;
    downSample = source->downSample;
    noiseLevel = source->noiseLevel;
    bitReductionOn = source->bitReductionOn;
    rateReductionOn = source->rateReductionOn;
    // While modulated, this module keeps its own derived values, since they include modulation
    // that the source does not have; Process derives them again from the settings copied above.
    if (!IsModulated())
    {
        scaleUp = source->scaleUp;
        scaleDown = source->scaleDown;
        holdStep = source->holdStep;
        activeNoiseLevel = source->activeNoiseLevel;
    }
    noiseFilterCoefficient = source->noiseFilterCoefficient;
}

void LoFiEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    bitsModulation = 0.0f;
    downSampleModulation = 0.0f;
    noiseModulation = 0.0f;
}

bool LoFiEffect::IsActive() const noexcept
{
    if (active != 0 || activeNoiseLevel > NOISE_TAIL)
        return true;
    // A held value keeps sounding until the stage takes a new (silent) one.
    if (!rateReductionOn)
        return false;
    return BlockFilter::HistorySounds(heldSample, std::clamp(inputCount, 0, MAX_CHANNELS));
}

void LoFiEffect::Update() noexcept
{
    ProcessingModule::Update();
    std::memset(heldSample, 0, sizeof(heldSample));
    std::memset(noiseState, 0, sizeof(noiseState));
    holdPhase = 0.0f;
    // Without a seed source the noise starts from seed 0 and repeats the same sequence after every
    // Update.
    noiseSeed = seedSource != nullptr ? seedSource() : 0u;
}

void LoFiEffect::SetParameters(float bitsSetting, float downSampleSetting, float noiseLevelSetting,
                               float noiseColor, bool integerSteps) noexcept
{
    shIsInteger = integerSteps ? 1 : 0;
    bits = bitsSetting;
    downSample = downSampleSetting;
    noiseLevel = noiseLevelSetting;
    currentBits = bitsSetting;
    currentDownSample = downSampleSetting;
    currentNoise = noiseLevelSetting;
    Derive();
    // A negative color keeps the previous coefficient. Color 0 gives 1, which leaves the noise
    // unfiltered, and color 1 gives 0.1, a much darker noise.
    if (noiseColor >= 0.0f)
        noiseFilterCoefficient = 1.0f - 0.9f * noiseColor;
}

void LoFiEffect::ApplySettings(const LoFiParams& settings) noexcept
{
    SetParameters(settings.bits, settings.downSample, settings.noiseLevel, settings.noiseColor,
                  settings.shIsInteger);
}

void LoFiEffect::Derive() noexcept
{
    bitReductionOn = currentBits < STAGE_OFF ? 1 : 0;
    rateReductionOn = currentDownSample < STAGE_OFF ? 1 : 0;
    if (bitReductionOn)
    {
        // A setting of 0.5 means 8 bits, so scaleUp is 256 and scaleDown 1/256. Depths below one
        // bit, which negative modulation can produce, are raised to 1.
        const float depth = currentBits * 16.0f;
        scaleUp = std::pow(2.0f, depth > 1.0f ? depth : 1.0f);
        scaleDown = 1.0f / scaleUp;
    }
    if (rateReductionOn)
    {
        const float targetRate = currentDownSample * sampleRate;
        // A setting of 0.4 gives a step of about 2.5 frames per held sample, or 2 with integer
        // steps, provided the target rate is above LOWEST_RATE. That floor also keeps a zero or
        // negative setting out of the division.
        const float step = sampleRate / (targetRate > LOWEST_RATE ? targetRate : LOWEST_RATE);
        holdStep = step > 1.0f ? step : 1.0f;
        if (shIsInteger)
            holdStep = std::trunc(holdStep);
        // A counter already at the step makes the next frame take a fresh input sample instead of
        // repeating the old one.
        holdPhase = holdStep;
    }
    activeNoiseLevel = currentNoise;
}

void LoFiEffect::ProcessFrames(const EffectChannels& block, int32_t offset, int32_t length) noexcept
{
    // Stage by stage over each channel's frames: the hold counter and the
    // noise generator walk the frames in the same order as one pass would,
    // and the bit reduction in between is a curve of each sample alone.
    const bool noiseOn = activeNoiseLevel >= AUDIBLE_NOISE;
    const CurveKernels& kernels = CurveKernelTable();
    for (int32_t c = 0; c < block.count; ++c)
    {
        const float* in = block.inputs[c] + offset;
        float* out = block.outputs[c] + offset;
        if (rateReductionOn)
        {
            float held = heldSample[c];
            // The counter runs on from one channel into the next, so changing the channel order or
            // splitting the loop differently changes which frames are sampled.
            float phase = holdPhase;
            for (int32_t i = 0; i < length; ++i)
            {
                if (phase < holdStep)
                {
                    phase += 1.0f;
                    out[i] = held;
                }
                else
                {
                    // Subtracting the step instead of resetting to zero keeps the fraction: with a
                    // step of 2.5 the counter goes 2.5, 1, 2, 3, 1.5, 2.5, so samples are held for
                    // 3 and 2 frames in turn.
                    phase += 1.0f - holdStep;
                    held = in[i];
                    out[i] = held;
                }
            }
            heldSample[c] = held;
            holdPhase = phase;
            in = out;
        }
        // After the rate stage the input already is the output buffer, so the bit reduction works
        // in place, and with that stage off there is nothing left to copy.
        if (bitReductionOn)
            kernels.bitReduce(in, out, length, scaleUp, scaleDown);
        else if (in != out)
            std::memmove(out, in, static_cast<size_t>(length) * sizeof(float));
        if (noiseOn)
        {
            for (int32_t i = 0; i < length; ++i)
            {
                noiseSeed = noiseSeed * NOISE_MULTIPLIER + NOISE_INCREMENT;
                noiseWord = (noiseSeed & NOISE_MANTISSA) | effectmath::TWO_BITS;
                // The random mantissa gives a float from 2 up to just below 4; subtracting 3
                // centers it, so mantissa 0 becomes -1.
                const float w = std::bit_cast<float>(noiseWord);
                noiseState[c] += (w - 3.0f - noiseState[c]) * noiseFilterCoefficient;
                out[i] = out[i] + noiseState[c] * activeNoiseLevel * NOISE_SCALE;
            }
        }
    }
}

void LoFiEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    auto run = [&](int32_t offset, int32_t length) noexcept { ProcessFrames(block, offset, length); };
    auto recompute = [&](int32_t tick) noexcept
    {
        const int32_t n = block.frames;
        // Modulation is read only for a stage that is on. The sum is capped from above, so 0.9 +
        // 0.3 becomes 0.9999; low sums are left to the floors in Derive.
        currentBits = bitReductionOn
                          ? std::min(StepModulation(bitsModulation, bitsCurve, tick, n) + bits, 0.9999f)
                          : bits;
        currentDownSample =
            rateReductionOn
                ? std::min(StepModulation(downSampleModulation, downSampleCurve, tick, n) + downSample,
                           0.9999f)
                : downSample;
        currentNoise =
            std::clamp(StepModulation(noiseModulation, noiseCurve, tick, n) + noiseLevel, 0.0f, 1.0f);
        Derive();
    };
    const bool stepped = bitsCurve != nullptr || downSampleCurve != nullptr || noiseCurve != nullptr;
    RunEffectFrames(*this, block.frames, IsModulated(), stepped, recompute, run);
    FinishEffectBlock(*this, set, block.count, replace);
}
