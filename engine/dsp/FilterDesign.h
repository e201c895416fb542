#pragma once

// The filter design numerics: prototype sections, the expansion of sections
// into one transfer function, and its magnitude on the display grid.
//
// Free functions without state; control thread (sample-rate changes and the
// filter display) and, for the prototypes, wherever a filter is set up.
//
// Transfer functions travel as a polynomial pair of doubles, b[0..n] and
// a[0..n]: H(z) = (b[0] + b[1] z^-1 + ... + b[n] z^-n) /
// (1 - a[1] z^-1 - ... - a[n] z^-n), the feedback coefficients in the sign
// convention of SectionCoefficients. a[0] is not part of the function: the
// expansions set it to -1 and the response ignores it.

#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

// Largest pole count CascadeToPolynomials expands (three sections).
inline constexpr int32_t MAX_CASCADE_POLES = 6;
// Largest polynomial degree ComputeMagnitudeResponse evaluates.
inline constexpr int32_t MAX_RESPONSE_ORDER = 8;
// Points of the display grid start here: 2^4.4285 Hz (21.53 Hz) at 44.1 kHz.
inline constexpr double RESPONSE_GRID_LOG2_START = 4.4285;

// Designs pole pair `pair` (0 <= pair < poles / 2) of a `poles`-pole low-pass
// prototype at the normalised corner of 1 radian per sample, mapped to the z
// plane by the bilinear transform with T = 2 tan(1/2). A ripple (percent)
// of at most 0.0001 gives Butterworth, more gives Chebyshev. Ripples from
// 29.3 % up have no real design: they are refused, as are pole counts below 1
// and pairs outside the range; a refused call writes nothing and answers
// false.
bool ChebyshevPolePair(int32_t pair, int32_t poles, float ripplePercent,
                       SectionCoefficients& section) noexcept;

// The first-order prototype of the one-pole filters: two numerator
// coefficients, then the feedback coefficient ((2 - T) / (2 + T)).
void SetOnePolePrototype(float* prototype) noexcept;

// Multiplies poles / 2 sections in series (an odd count ignores its last
// pole) into b[0..poles] and a[0..poles] (poles + 1 doubles each; a[0] = -1).
// More than MAX_CASCADE_POLES poles, or fewer than 0, are refused: nothing is
// written and the answer is false.
bool CascadeToPolynomials(const SectionCoefficients* sections, int32_t poles, double* b, double* a) noexcept;

// Two sections in parallel (their outputs summed) as a degree-4 pair (5
// doubles each). The numerator comes out negated; only magnitudes are taken
// from it.
void ParallelSectionsToPolynomials(const SectionCoefficients* sections, double* b, double* a) noexcept;

// |H| of the pair of degree `order` at `count` points of the display grid:
// point k at 2^(4.4285 + 10 k / count) Hz for a 44.1 kHz rate, that is
// w = pi 2^(10 k / count - 10), ten octaves up to Nyquist. Writes scale |H|
// into out[k] (overwrite) or adds it. count < 1 writes nothing; an order
// above MAX_RESPONSE_ORDER, or below 0, is refused (nothing written, false).
bool ComputeMagnitudeResponse(const double* b, const double* a, int32_t order, double* out, int32_t count,
                              float scale, bool overwrite) noexcept;
