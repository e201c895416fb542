#pragma once

// The parametric equalisers: one ("eq1band"), two ("eq2band") or three
// ("eq3band") peaking bands in series per channel. They run wherever a
// filter runs (group filters on every voice, filter effects in program and
// output insert slots); the player's master equaliser is an Eq3Band on an
// engine output.
//
// A band is one second-order peaking section: centre frequency, bandwidth b
// (Q = 1 / (2^b - 2^-b), b = 0.5 gives Q = sqrt 2, about an octave between
// the half-gain points) and linear amplitude A (gain A^2 at the centre, 1 is
// flat). The centre lives on a position scale of 0..1 over 20 Hz ..
// min (20 kHz, 0.49 rate): SetBand maps hertz to a position with a natural
// logarithm, the design maps a position back through the eight-term
// exponential series, so the two directions meet at the ends but not
// between (a band set to 1000 Hz is centred at 1095.1 Hz).
//
// Settings reach a running equaliser only through CopySettings from a
// configured temporary: a new centre glides there on the position scale at
// 1 % of the remaining distance per 32-frame tick (about 50 ms to half way at
// 44.1 kHz); a new bandwidth or gain at the same centre takes effect at once.
//
// Modulation. The group's modulation reaches the bands through their
// offsets (read with the getters, written back with the setters, which mark
// `bandsChanged`); a voice points each band's three modulation arrays at
// values with one entry per coefficient update of the block
// (ControlRate.h). An offset of +1 moves the centre half the scale up,
// multiplies A by 4 (held to 0.125 .. 8) and widens b by 1.35 (never below
// 0.3). Modulation pauses a glide.
//
// Bands at an amplitude of exactly 1 are flat. While every band is flat and
// its outputs have settled onto its inputs, the equaliser passes its input
// through unchanged (a master equaliser at 0 dB costs nothing and changes
// no sample); otherwise the bands run through the section loops
// (SectionLoops.h): in double
// precision per channel, or four channels at a time in single precision for
// one and two bands; three bands run two channels at a time with the
// per-channel arithmetic (the same bytes as one channel at a time).

#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterModule.h"
#include "engine/dsp/SectionCoefficients.h"

#include <cstdint>

// One band of an equaliser.
struct EqBand
{
    // The centre-frequency range, as fractions of the rate.
    EqFrequencyLimits range;
    // Per channel x[n-1], x[n-2], y[n-1], y[n-2].
    float state[ProcessingModule::MAX_CHANNELS][4] = {};
    SectionCoefficients coefficients;
    // One value per coefficient update of the block, or null. Set by the
    // voice's module chain; only read here.
    const float* frequencyModulation = nullptr;
    const float* bandwidthModulation = nullptr;
    const float* gainModulation = nullptr;
    // The group's modulation amounts of the block.
    float frequencyOffset = 0.0f;
    float bandwidthOffset = 0.0f;
    float gainOffset = 0.0f;
    // The current centre on the position scale; it glides to targetPosition.
    float position = 0.0f;
    float bandwidth = 0.0f; // b
    float bandGain = 1.0f;  // A
    // The values `coefficients` were last designed from.
    float effectivePosition = 0.0f;
    float effectiveBandwidth = 0.0f;
    float effectiveGain = 1.0f;
    float targetPosition = 0.0f;
};

class EqualizerBase : public FilterModule
{
public:
    // Position scale: ln (1 + 388.67681884766 t) / ln 389.67681884766 of the
    // fraction t of the range, and back through the exponential series.
    static constexpr double POSITION_CURVE = 388.67681884766;
    static constexpr double POSITION_NORM = 0.16763566434143137;
    // Lowest and highest modulated amplitude.
    static constexpr float MIN_GAIN = 0.125f;
    static constexpr float MAX_GAIN = 8.0f;
    // Lowest modulated bandwidth.
    static constexpr float MIN_BANDWIDTH = 0.3f;
    // Position changes at least this large glide; smaller ones take the new
    // coefficients at once.
    static constexpr float GLIDE_THRESHOLD = 0.001f;
    // A position within this distance of its target has arrived.
    static constexpr float GLIDE_REST = 0.00001f;

    EqualizerBase() noexcept;

    // The centre frequency `hz` on the position scale of `range` at `rate`
    // (hertz outside the range count as its ends).
    static float FrequencyToPosition(float hz, float rate, const EqFrequencyLimits& range) noexcept;
    // The centre of a position (clamped to 0..1) as a fraction of the rate.
    static double PositionToFraction(float position, const EqFrequencyLimits& range) noexcept;
    // The peaking section centred at `position` with bandwidth b and
    // amplitude A (> 0), designed in double precision.
    static SectionCoefficients DesignBand(float position, float bandwidth, float amplitude,
                                          const EqFrequencyLimits& range) noexcept;

    // Gives band `band` (0-based) its centre in Hz, bandwidth b and
    // amplitude A, and designs its coefficients at once. The band stops
    // where it is (no glide); offsets and histories stay. An amplitude of 0
    // or below (for which the design has no meaning) counts as the lowest,
    // 0.125. Bands outside the equaliser are ignored. Control thread, before
    // the settings are handed to a running equaliser.
    virtual void SetBand(int32_t band, float hz, float bandwidth, float amplitude) noexcept = 0;
    // The group modulation's amounts of band `band`; the setters mark
    // `bandsChanged`. Audio thread.
    virtual void SetFrequencyOffset(int32_t band, float value) noexcept = 0;
    virtual void SetBandwidthOffset(int32_t band, float value) noexcept = 0;
    virtual void SetGainOffset(int32_t band, float value) noexcept = 0;
    virtual float GetFrequencyOffset(int32_t band) const noexcept = 0;
    virtual float GetBandwidthOffset(int32_t band) const noexcept = 0;
    virtual float GetGainOffset(int32_t band) const noexcept = 0;
    // Three bands: the first band's coefficients become (1 - t) x the third
    // band's + t x the second band's, and the answer is true. Every other
    // equaliser answers false and changes nothing.
    virtual bool MorphBands(float t) noexcept;

    // An offset changed since the last Process.
    uint8_t bandsChanged = 0;
};

template <int32_t N> class EqualizerBands : public EqualizerBase
{
public:
    static constexpr int32_t BANDS = N;

    EqualizerBands() noexcept;

    // ProcessingModule's (stores the rate, Update), then every band's range.
    void SetSampleRate(float rate) noexcept override;
    // Stores the rate and sets every band's range.
    void SetSampleRateNoUpdate(float rate) noexcept override;
    // ProcessingModule's, then the bands of another equaliser of this size.
    // Without pending offsets or modulation arrays here: a centre that moved
    // by at least 0.001 becomes the glide target (its coefficients follow as
    // it glides); a smaller move takes the other's coefficients at once and
    // ends any glide where the band stands. Bandwidth and amplitude come
    // over in both cases. With modulation running here, the positions,
    // bandwidths and amplitudes come over and the next tick designs from
    // them. Offsets, modulation arrays and histories stay.
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and every band's offsets.
    void Reset() noexcept override;
    // `active`, or any history of any band of a channel below `inputCount`
    // above 2^-20.
    bool IsActive() const noexcept override;
    // Modulated, gliding or still (see above). Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps, silences every band and ends every glide
    // (positions on their targets).
    void Update() noexcept override;
    // |H| of the bands in series as their coefficients stand.
    void GetMagnitudeResponse(double* out, int32_t points) noexcept override;
    // The bands on every channel. Audio thread.
    void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept override;

    void SetBand(int32_t band, float hz, float bandwidth, float amplitude) noexcept override;
    void SetFrequencyOffset(int32_t band, float value) noexcept override;
    void SetBandwidthOffset(int32_t band, float value) noexcept override;
    void SetGainOffset(int32_t band, float value) noexcept override;
    float GetFrequencyOffset(int32_t band) const noexcept override;
    float GetBandwidthOffset(int32_t band) const noexcept override;
    float GetGainOffset(int32_t band) const noexcept override;

    EqBand bands[N];

private:
    bool AnyModulationArray() const noexcept;
    void SetRanges() noexcept;
    // Every band is flat and settled (its outputs within 2^-20 of its
    // inputs on every channel): the chain passes its input through.
    bool PassesThrough() const noexcept;
    // The input into the outputs (written or added to), every band's
    // histories as the identity leaves them.
    void PassRange(int32_t offset, int32_t count, bool replace) noexcept;
    // Designs band `b` from the modulated values of array entry `entry`.
    void ModulateBand(EqBand& b, int32_t entry) noexcept;
};

extern template class EqualizerBands<1>;
extern template class EqualizerBands<2>;
extern template class EqualizerBands<3>;

class Eq1Band final : public EqualizerBands<1>
{
};

class Eq2Band final : public EqualizerBands<2>
{
};

class Eq3Band final : public EqualizerBands<3>
{
public:
    bool MorphBands(float t) noexcept override;
};
