#pragma once

// The settings side of the sine LFOs that sweep the chorus, the flanger and
// the phaser: their rate settings and their phases in cycles. Control
// thread (settings application and hand-over).

#include "engine/dsp/SineLfo.h"

#include <cstdint>

namespace sweeplfo
{

// The phase of an LFO in cycles, 0..1.
double Phase(const SineLfo& lfo) noexcept;
// Places an LFO at a phase in cycles (its sine value becomes -sin (2 pi
// phase)).
void Place(SineLfo& lfo, double phase) noexcept;
// Places `follower` `offset` cycles ahead of `leader`, wrapped into 0..1.
void PlaceAhead(SineLfo& follower, const SineLfo& leader, double offset) noexcept;
// The rate settings: the speed (Hz), the coefficient 2 sin (pi f / rate)
// and the point on the normalised rate scale, (ln (8 f) + 2.74) / 10.695
// limited to 0..1.
void SetRate(SineLfo& lfo, float hz) noexcept;
// A phase brought below 1 by subtracting whole cycles (a non-finite one
// becomes 0).
double Wrap(double phase) noexcept;

} // namespace sweeplfo
