#pragma once

// A windowed-sinc interpolation kernel stored as a table, so that the
// tabulated-kernel readers pay one multiply-add per tap weight instead of a
// sine and a Bessel series.
//
// Only the half of the symmetric kernel from its centre outwards is stored, at
// `oversampling` entries per input sample: entry j is the kernel at distance
// j / oversampling samples. A reader takes the weight at table position q as
// values[j] + (q - j) * deltas[j] with j = floor(q). Every array is followed by
// 4 × oversampling zero entries, so a reader that evaluates taps in groups may
// run past the kernel's end without a bounds test inside the group.
//
// Kernels with a multiple of four taps a side (up to 16) also get phase rows,
// for reading at an unstretched step (one table step per 1/oversampling of a
// sample). The taps of an output at fraction t, with t·oversampling = φ + f
// (φ whole, 0 <= f < 1), are the 2H elements i-H .. i+H-1 (H taps a side);
// row φ holds for each of them, in that order, a base A and a slope B with
// weight A + f·B: backward element i-1-m takes A = values[e], B = deltas[e]
// at e = φ + m·oversampling; forward element i+m takes A = values[e],
// B = -deltas[e-1] at e = (m+1)·oversampling - φ. A row is 2H bases followed
// by 2H slopes.
//
// The renderer owns four process-wide tables (engine/render); they are built
// once at start-up, read without locks by every render thread, and freed at
// exit. This record is plain data so that the vector readers can use its fields
// directly.

#include <cstddef>
#include <cstdint>

// Where a table's three blocks come from. The default uses 16-byte aligned
// operator new; a test can hand in one that fails.
struct SincTableAllocator
{
    void* (*allocate)(size_t bytes) noexcept; // 16-byte aligned, or null
    void (*release)(void* block) noexcept;
};

const SincTableAllocator& DefaultSincTableAllocator() noexcept;

struct SincTable
{
    int32_t oversampling = 0; // table entries per input sample
    int32_t taps = 0;         // nominal tap count of the kernel (informational)
    int32_t halfLength = 0;   // last table index: ((taps - 1) / 2) × oversampling
    float* values = nullptr;  // halfLength + 1 kernel values, index 0 at the centre, then zeros
    float* deltas = nullptr;  // deltas[j] = values[j + 1] - values[j] for j < halfLength, then zeros
    float* pairs = nullptr;   // (values[j], deltas[j]) interleaved for j < halfLength, then zeros
    int32_t phaseLanes = 0;   // elements a phase row weighs (2H), or 0 when the table has no rows
    float* phases = nullptr;  // oversampling rows of 2 × phaseLanes floats, or null

    // Sizes of the three storage blocks in bytes, zero tails included.
    size_t valuesBytes = 0;
    size_t deltasBytes = 0;
    size_t pairsBytes = 0;
    size_t phasesBytes = 0;

    constexpr SincTable() noexcept = default;
    ~SincTable();
    SincTable(const SincTable&) = delete;
    SincTable& operator=(const SincTable&) = delete;

    // Fills the table with sin(pi·c·x)/(pi·x) times a Kaiser window of `beta`
    // spanning (taps - 1) / 2 samples each side; c = cutoff as a fraction of
    // the read samples' Nyquist frequency, so values[0] == cutoff. No
    // normalisation follows the window. Frees what the table held first.
    // Returns false, with the table left empty, when the parameters are out of
    // range (taps 1..4095, oversampling 1..4096) or a block cannot be
    // allocated. Start-up thread, while nothing renders.
    bool Build(int32_t taps, int32_t oversampling, float cutoff, float beta,
               const SincTableAllocator& allocator = DefaultSincTableAllocator()) noexcept;

    // Releases the blocks and sets every header field to 0; the table can be
    // built again.
    void Free() noexcept;

    // Block sizes in bytes for a table of this shape.
    static size_t ValuesBytesFor(int32_t halfLength, int32_t oversampling) noexcept;
    static size_t DeltasBytesFor(int32_t halfLength, int32_t oversampling) noexcept;
    static size_t PairsBytesFor(int32_t halfLength, int32_t oversampling) noexcept;
    // Elements a phase row weighs for this shape, 0 when it gets none.
    static int32_t PhaseLanesFor(int32_t taps) noexcept;

private:
    void (*release)(void* block) noexcept = nullptr;
};
