/*
 * Runs five waveforms side by side from one phase step and mixes them by level into a smoothed,
 * faded control signal. SetFrequency derives the step, the triangle slope and the sine rotation
 * together. The phase lives in triangleCounter, which covers half a cycle, and in the sign of
 * triangleStep, which tells the half. CopySettings takes over what is set, CopyState where the
 * waves stand, and GetPosition and SetPosition reduce the latter to a phase and a random state.
 */
#include "engine/dsp/MultiLfo.h"

#include "engine/dsp/RectangleLfo.h"
#include "engine/dsp/TriangleLfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr uint32_t HALF = 0x80000000u;
constexpr uint32_t QUARTER = 0x40000000u;
constexpr uint32_t LOW_BITS = 0x7FFFFFFFu;
} // namespace

MultiLfo::MultiLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    acceptsShapeModulation = 1;
    // A fixed share per sample, not scaled by the sample rate: the filter covers about 63 percent
    // of a jump in 66 samples.
    smoothing = 0.015f;
    RestartOscillator();
}

DspModuleBase* MultiLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t MultiLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(MultiLfo));
}

void MultiLfo::RestartOscillator() noexcept
{
    rectangleCounter = 0;
    rectangleValue = -1.0f;
    sine = 0.0;
    cosine = 1.0;
    triangleValue = -1.0f;
    triangleStep = std::fabs(triangleStep);
    triangleCounter = 0;
    smoothed = -1.0f;
    state = TickSeed();
    randomHeld[0] = LfoRandom::Value(state);
    state = LfoRandom::Next(state);
    randomHeld[1] = LfoRandom::Value(state);
}

void MultiLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const MultiLfo*>(&other);
    if (lfo == nullptr)
        return;
    pulseWidth = lfo->pulseWidth;
    if (TakesPulseWidthFrom())
    {
        threshold = lfo->threshold;
        effectivePulseWidth = lfo->effectivePulseWidth;
    }
    if (TakesFrequencyFrom())
    {
        rotation = lfo->rotation;
        phaseStep = lfo->phaseStep;
        effectiveFrequency = lfo->effectiveFrequency;
        // Worked out from this object's own step and counter, so a new rate does not bring the
        // other's phase along. phaseStep has to be copied before this.
        triangleStep = TriangleStep(triangleStep, phaseStep);
        triangleValue = TriangleAligned(triangleStep, triangleCounter, phaseStep);
    }
    for (int32_t w = 0; w < WAVES; ++w)
        levels[w] = lfo->levels[w];
}

void MultiLfo::SetFrequency(float hz) noexcept
{
    phaseStep = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 4294967296.0, QUARTER);
    // The divisions by phaseStep drop the remainder, and the step must be neither 0 nor above
    // HALF. A step of 2^24 gives 255 samples here and a halfPeriod of 128, so rotation becomes 2
    // sin(pi / 256), a turn of 1/256 cycle per sample.
    effectiveFrequency = sampleRate / static_cast<float>(0xFFFFFFFFu / phaseStep);
    const uint32_t halfPeriod = HALF / phaseStep;
    triangleStep = TriangleStep(triangleStep, phaseStep);
    triangleValue = TriangleAligned(triangleStep, triangleCounter, phaseStep);
    rotation = 2.0 * std::sin(std::numbers::pi / (2.0 * static_cast<double>(halfPeriod)));
}

void MultiLfo::SetPulseWidth(float width) noexcept
{
    pulseWidth = width;
    ApplyPulseWidth(width);
}

void MultiLfo::ApplyPulseWidth(float width) noexcept
{
    effectivePulseWidth = width;
    threshold = RectangleThreshold(width);
}

void MultiLfo::SetWaveMix(float sineLevel, float rectangleLevel, float triangleLevel, float sawtoothLevel,
                          float randomLevel) noexcept
{
    levels[SINE] = sineLevel;
    levels[RECTANGLE] = rectangleLevel;
    levels[TRIANGLE] = triangleLevel;
    levels[SAWTOOTH] = sawtoothLevel;
    levels[RANDOM] = randomLevel;
}

void MultiLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, shapeModulationCurve != nullptr,
        [this](float rateControl, float shapeControl) noexcept
        {
            SetFrequency(ModulatedRate(rateControl));
            ApplyPulseWidth(ModulatedPulseWidth(shapeControl));
        },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                const uint32_t c = triangleCounter;
                const float direction = triangleStep > 0.0f ? 1.0f : -1.0f;

                rectangleValue = RectangleOutput(rectangleCounter);
                rectangleCounter = RectangleAdvance(rectangleCounter, phaseStep / 2, threshold);

                state = LfoRandom::Next(state);
                const float drawn = LfoRandom::Value(state);
                float random = 0.0f;
                // The slot that is not heard is redrawn every sample and freezes when the counter
                // passes QUARTER or turns at HALF, where it becomes the one heard. Each value
                // therefore holds for about a quarter cycle.
                if (c < QUARTER)
                {
                    randomHeld[1] = drawn;
                    random = randomHeld[0];
                }
                else
                {
                    randomHeld[0] = drawn;
                    random = randomHeld[1];
                }

                // On the falling half the triangle runs from 1 to -1 and the factor -1 makes that
                // a rise, so the sawtooth rises twice per cycle. It needs triangleValue before the
                // step below.
                const float sawtooth = triangleValue * direction;

                triangleValue += triangleStep;
                const uint32_t next = c + phaseStep;
                if ((next & HALF) != 0)
                {
                    triangleStep = -triangleStep;
                    triangleCounter = phaseStep;
                }
                else
                    triangleCounter = next;

                sine = sine - rotation * cosine;
                // Uses the sine just updated; with the old one the pair's amplitude would grow at
                // every sample.
                cosine = cosine + rotation * sine;

                const float mix = levels[SINE] * static_cast<float>(sine) + levels[TRIANGLE] * triangleValue +
                                  levels[RANDOM] * random + levels[SAWTOOTH] * sawtooth +
                                  levels[RECTANGLE] * rectangleValue;
                smoothed += (mix - smoothed) * smoothing;
                buffer[i] = fade * smoothed;
            }
        });
}

void MultiLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    const double position = std::clamp(p.position, 0.0, 1.0);
    // 2^32 does not fit in 32 bits, so position 1 is capped one below. Position 0.75 gives
    // 0xC0000000: the top bit selects the falling half and the rest, 0x40000000, is the counter.
    // GetPosition turns these back into 0.75.
    const auto c = static_cast<uint32_t>(std::min(position * 4294967296.0, 4294967295.0));
    rectangleCounter = RectangleCounterAt(c / 2, threshold);
    rectangleValue = RectangleOutput(rectangleCounter);
    const float size = std::fabs(triangleStep);
    triangleStep = (c & HALF) != 0 ? -size : size;
    triangleValue = TriangleValueAt(position);
    triangleCounter = c & LOW_BITS;
    // The angle runs backwards to match Render, where the sine goes negative first from sine 0 and
    // cosine 1.
    const double angle = 2.0 * std::numbers::pi * (1.0 - position);
    sine = std::sin(angle);
    cosine = std::cos(angle);
    state = static_cast<uint32_t>(p.stage);
}

void MultiLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    const uint32_t half = triangleStep < 0.0f ? HALF : 0u;
    p.position = static_cast<double>(half + triangleCounter) * (1.0 / 4294967296.0);
    p.stage = static_cast<int32_t>(state);
}

void MultiLfo::CopyState(const DspModuleBase& other) noexcept
{
    // The cast is unchecked, so other must be a MultiLfo. phaseStep and rotation are not copied,
    // so the copied triangleStep fits only when both objects run at the same rate.
    const auto& lfo = static_cast<const MultiLfo&>(other);
    CopyFade(lfo);
    sine = lfo.sine;
    cosine = lfo.cosine;
    rectangleCounter = lfo.rectangleCounter;
    rectangleValue = lfo.rectangleValue;
    randomHeld[0] = lfo.randomHeld[0];
    randomHeld[1] = lfo.randomHeld[1];
    state = lfo.state;
    triangleValue = lfo.triangleValue;
    triangleStep = lfo.triangleStep;
    triangleCounter = lfo.triangleCounter;
    smoothed = lfo.smoothed;
}
