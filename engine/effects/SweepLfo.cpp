/*
 * Converts between an LFO's position record and a phase in cycles, so that one LFO can be set
 * relative to another, and sets their speed.
 */
#include "engine/effects/SweepLfo.h"

#include <algorithm>
#include <cmath>

namespace sweeplfo
{

double Phase(const SineLfo& lfo) noexcept
{
    ModulatorPosition position;
    lfo.GetPosition(position);
    return position.position;
}

void Place(SineLfo& lfo, double phase) noexcept
{
    ModulatorPosition position;
    position.position = phase;
    lfo.SetPosition(position);
}

void PlaceAhead(SineLfo& follower, const SineLfo& leader, double offset) noexcept
{
    Place(follower, Wrap(Phase(leader) + offset));
}

void SetRate(SineLfo& lfo, float hz) noexcept
{
    lfo.rate = hz;
    lfo.SetFrequency(hz);
    // The logarithm needs a speed above 0, so other speeds sit at point 0; 1 Hz gives (2.079 +
    // 2.74) / 10.695, about 0.45.
    const double point = hz > 0.0f ? (std::log(8.0 * hz) + 2.74) / 10.695 : 0.0;
    lfo.normalizedRate = static_cast<float>(std::clamp(point, 0.0, 1.0));
}

double Wrap(double phase) noexcept
{
    // Infinity would never leave the loop below.
    if (!std::isfinite(phase))
        return 0.0;
    while (phase >= 1.0)
        phase -= 1.0;
    return phase;
}

} // namespace sweeplfo
