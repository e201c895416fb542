#pragma once

// The six-pole resonant low-pass ("lp6pole"): three sections from the
// six-pole Butterworth prototype (MultiPoleFilter.h) in series, with a soft
// knee of slope 0.7 after the second section, all three at the low-pass
// half angle 0.99 W of the four-pole low-pass. Resonance lowers the output
// level to 0.75 and the joint normalisation level at DC to 0.45.

#include "engine/dsp/MultiPoleFilter.h"

#include <cstdint>

class SixPoleFilter : public MultiPoleFilter<3>
{
public:
    // The three sections in series with the knee after the second, times
    // `outputLevel`. Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;
    // Order 6: the three sections in series, times `outputLevel`.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
};

class SixPoleLowpass : public SixPoleFilter
{
public:
    void UpdateCoefficients(float cutoff, float resonanceSetting) noexcept override;
};
