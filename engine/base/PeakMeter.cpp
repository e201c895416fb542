#include "engine/base/PeakMeter.h"

#include "engine/base/MixKernels.h"

#include <algorithm>
#include <iterator>

namespace
{
int Slot(int position) noexcept
{
    return position & (PeakMeter::RING_SLOTS - 1);
}
} // namespace

PeakMeter::PeakMeter(const PeakMeter& other) noexcept
{
    *this = other;
}

PeakMeter& PeakMeter::operator=(const PeakMeter& other) noexcept
{
    std::copy(std::begin(other.history), std::end(other.history), std::begin(history));
    peak.store(other.peak.load(std::memory_order_relaxed), std::memory_order_relaxed);
    index = other.index;
    return *this;
}

void PeakMeter::Update(const float* samples, int count, int delay, float gain, bool advance) noexcept
{
    // max |x| x gain equals (max |x|) x gain for gain >= 0 (rounding is
    // monotonic); a negative gain never beats a slot, which starts at 0.
    UpdateWithPeak(PeakMagnitude(samples, count) * gain, delay, advance);
}

void PeakMeter::UpdateWithPeak(float blockPeak, int delay, bool advance) noexcept
{
    int lag = delay / SAMPLES_PER_SLOT;
    if (lag < 1)
        lag = 1;
    if (lag > RING_SLOTS - 1) // a lag of 32 would read the slot being filled
        lag = RING_SLOTS - 1;
    RaisePeak(history[Slot(index - lag)]);

    float& slot = history[Slot(index)];
    if (blockPeak > slot)
        slot = blockPeak;

    if (advance)
        Advance();
}

void PeakMeter::Advance() noexcept
{
    index = Slot(index + 1);
    history[index] = 0.0f;
}

void PeakMeter::RaisePeak(float level) noexcept
{
    if (level > peak.load(std::memory_order_relaxed))
        peak.store(level, std::memory_order_relaxed);
}

float PeakMeter::ReadAndReset() noexcept
{
    return DisplayLevel(peak.exchange(0.0f, std::memory_order_relaxed));
}

float PeakMeter::DisplayLevel(float p) noexcept
{
    if (!(p >= 0.001953125f)) // below 2^-9, or not a number
        return 0.0f;
    if (p > 1.0f)
        p = 1.0f;
    float exponent = 0.0f;
    while (p < 0.125f)
    {
        p = 2.0f * p;
        exponent = exponent - 1.0f;
    }
    // log2(p) from the series of ln(1 + x) to eight terms, for p in 0.125..1.
    float x = p - 1.0f;
    float log2OfP = 0.0f;
    if (x >= 1e-4f || x <= -1e-4f)
    {
        float series =
            x * (1.0f +
                 x * (-0.5f + x * (0.33333333f +
                                   x * (-0.25f +
                                        x * (0.2f + x * (-0.16666667f + x * (0.14285715f + x * -0.125f)))))));
        log2OfP = 1.442695f * series;
    }
    return 1.0f + (exponent + log2OfP) * 0.11111111f;
}
