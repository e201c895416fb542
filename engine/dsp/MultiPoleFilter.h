#pragma once

// The base of the resonant multi-pole filters: two (FourPoleFilter) or three
// (SixPoleFilter) second-order sections per channel, designed from the pole
// pairs of a Butterworth low-pass prototype and moved to the cutoff by the
// bilinear frequency warp of the one- and two-pole filters.
//
// Resonance enlarges each prototype section's two feedback coefficients by
// weights of its own (b1 (1 + m1 r), b2 (1 + m2 r)) before the warp, so the
// poles move towards the unit circle near the cutoff. After the design the
// numerators are scaled so that the filter reaches a normalisation level at
// DC (low-pass) or Nyquist (high-pass); the joint forms take the ratio of
// the sections' summed coefficients rather than the product of their gains,
// which is what the filters are voiced on.
//
// Coefficient routines run in single precision at control rate (the
// BlockFilter driver); the channel loops (SectionLoops.h) run the sections
// in double precision on the plain path and in single precision four
// channels at a time on the vector path.
//
// Settings reach a running filter only through CopySettings from a
// configured temporary: it takes the working sections only when they belong
// to the cutoff this filter is heading for (BlockFilter::TakeCutoffSettings),
// so a change of cutoff glides instead of jumping.

#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

// The weights by which resonance enlarges a prototype section's first and
// second feedback coefficient.
struct ResonanceWeights
{
    float first = 0.0f;
    float second = 0.0f;
};

// The resonance curve of the multi-pole filters: q = 1 - (1 - r)^2, limited
// to 0..1 (it falls again above r = 1: 1.5 gives 0.75, 2 gives 0).
float MultiPoleResonance(float resonanceSetting) noexcept;

// A working section from a prototype section, the warp value of its
// transformation (LowpassWarp or HighpassWarp of its section angle), a
// resonance amount and its weights. High-pass sections come out with a1 and
// b1 negated. Single precision.
SectionCoefficients DesignResonantSection(const SectionCoefficients& prototype, float warp, float amount,
                                          ResonanceWeights weights, bool highpass) noexcept;

// Scales the numerators of `count` sections by one factor so that
// level = factor * (count - sum(b1 + b2)) / sum(a0 + a1 + a2) (at DC) or
// level = factor * sum(1 + b1 - b2) / sum(a0 - a1 + a2) (at Nyquist): with
// count 1, the section's own gain there becomes `level`.
void NormaliseAtDc(SectionCoefficients* sections, int32_t count, float level) noexcept;
void NormaliseAtNyquist(SectionCoefficients* sections, int32_t count, float level) noexcept;

template <int32_t N> class MultiPoleFilter : public BlockFilter
{
public:
    static constexpr int32_t SECTIONS = N;
    // Per channel: x[n-1], x[n-2] of every section, then y[n-1], y[n-2] of
    // every section (the section loops' record).
    static constexpr int32_t STATE_VALUES = 4 * N;

    // Designs the prototypes; the working sections stay silent (all zero)
    // until the first UpdateCoefficients.
    MultiPoleFilter() noexcept;

    // BlockFilter's, then the prototypes: pole pairs 0 .. N - 1 of a 2N-pole
    // Butterworth design (they do not depend on the rate).
    void SetSampleRate(float rate) noexcept override;
    // ProcessingModule's; the working sections and `outputLevel` of another
    // filter of this family when CanTakeCoefficientsFrom allows; always its
    // `targetCutoff` and `resonance`.
    void CopySettings(const DspObject& other) noexcept override;
    // `active`, or any history of a channel below `inputCount` above 2^-20:
    // the owner keeps processing while the filter rings.
    bool IsActive() const noexcept override;
    // BlockFilter's, and clears the histories of all 16 channels.
    void Update() noexcept override;

    // Factor the series arrangements apply to their result.
    float outputLevel = 1.0f;
    float state[MAX_CHANNELS][STATE_VALUES] = {};
    SectionCoefficients sections[N];
    SectionCoefficients prototypes[N];

protected:
    // |H| of the sections in series times `outputLevel` on the display grid.
    void SeriesResponse(double* out, int32_t points) const noexcept;
};

extern template class MultiPoleFilter<2>;
extern template class MultiPoleFilter<3>;
