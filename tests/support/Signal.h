#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Measurements on rendered audio, so tests check what is heard (level,
// pitch, timing) instead of restating the arithmetic that produced it.
namespace testsupport
{

float Peak(std::span<const float> x);
double Rms(std::span<const float> x);

// 20·log10 of a linear amplitude; −inf for 0.
double ToDb(double linear);

// Fundamental frequency of a periodic signal in Hz, from the mean distance of
// its rising zero crossings (interpolated between samples). Returns 0 when the
// signal has fewer than two crossings. Accurate to well under 0.1 % for clean
// tones of a few dozen periods.
double EstimateFrequency(std::span<const float> x, double sampleRate);

// Index of the first sample whose magnitude exceeds threshold, or -1.
long FindOnset(std::span<const float> x, float threshold);

// Index one past the last sample whose magnitude exceeds threshold, or 0.
size_t FindEnd(std::span<const float> x, float threshold);

// `count` values of uniform noise in -level..level, the same for the same
// seed.
std::vector<float> UniformNoise(size_t count, uint32_t seed, float level = 1.0f);

} // namespace testsupport
