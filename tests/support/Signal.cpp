/*
 * Measures level, pitch and timing of sample spans and makes repeatable noise. The functions share
 * no state, and an empty span gives 0, or -1 from FindOnset.
 */
#include "tests/support/Signal.h"

#include <cmath>
#include <limits>
#include <random>

namespace testsupport
{

float Peak(std::span<const float> x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::fmax(peak, std::fabs(v));
    return peak;
}

double Rms(std::span<const float> x)
{
    if (x.empty())
        return 0.0;
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

double ToDb(double linear)
{
    if (linear <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear);
}

double EstimateFrequency(std::span<const float> x, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    long crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolates linearly to the zero point: from -0.25 to 0.75 it lies 0.25 of a sample
            // after i - 1. The result is never negative, so -1 can mark first as unset.
            double t = static_cast<double>(i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings at 10, 110 and 210 span two periods of 100 samples, which is 441 Hz at 44100.
    double period = (last - first) / static_cast<double>(crossings - 1);
    return sampleRate / period;
}

long FindOnset(std::span<const float> x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

size_t FindEnd(std::span<const float> x, float threshold)
{
    // Counts down with i one past the sample, since an unsigned index cannot go below 0.
    for (size_t i = x.size(); i > 0; --i)
        if (std::fabs(x[i - 1]) > threshold)
            return i;
    return 0;
}

std::vector<float> UniformNoise(size_t count, uint32_t seed, float level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(rng);
    return v;
}

} // namespace testsupport
