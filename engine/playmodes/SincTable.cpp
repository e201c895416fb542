/*
 * Computes a windowed-sinc kernel once and keeps it in the forms its readers want. Build takes
 * every block it needs before it sets a field, writes the sinc, windows it in place, and only then
 * derives the slopes, the interleaved pairs and the phase rows, since those copy windowed values.
 * The stored release function doubles as the mark that the table owns blocks: Free acts on it, and
 * both Build and the destructor go through Free.
 */
#include "engine/playmodes/SincTable.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace
{
// The default allocation already gives the 16-byte alignment the vector
// readers want.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

void* AllocateAligned(size_t bytes) noexcept
{
    return ::operator new(bytes, std::nothrow);
}

void ReleaseAligned(void* block) noexcept
{
    ::operator delete(block);
}

const SincTableAllocator DEFAULT_ALLOCATOR{&AllocateAligned, &ReleaseAligned};

// Modified Bessel function of the first kind, order 0, by its power series;
// the series stops after the first term below 1e-21 (that term included).
double BesselI0(double y)
{
    double term = 1.0;
    double sum = 1.0;
    double half = y / 2.0;
    for (int k = 1; k < 1000; ++k)
    {
        double f = half / k;
        term *= f * f;
        sum += term;
        if (term < 1e-21)
            break;
    }
    return sum;
}
} // namespace

const SincTableAllocator& DefaultSincTableAllocator() noexcept
{
    return DEFAULT_ALLOCATOR;
}

SincTable::~SincTable()
{
    Free();
}

// One float for each index 0..halfLength plus 4 × oversampling zero floats. For 17 taps at 512
// steps halfLength is 4096, so the size is 8192 + 16384 + 4 = 24580 bytes.
size_t SincTable::ValuesBytesFor(int32_t halfLength, int32_t oversampling) noexcept
{
    return 16 * static_cast<size_t>(oversampling) + 4 * static_cast<size_t>(halfLength) + 4;
}

size_t SincTable::DeltasBytesFor(int32_t halfLength, int32_t oversampling) noexcept
{
    return 16 * static_cast<size_t>(oversampling) + 4 * static_cast<size_t>(halfLength);
}

size_t SincTable::PairsBytesFor(int32_t halfLength, int32_t oversampling) noexcept
{
    return 32 * static_cast<size_t>(oversampling) + 8 * static_cast<size_t>(halfLength) + 4;
}

// 17 taps have 8 a side and give 16 lanes; 16 taps have 7 a side, not a multiple of four, and give
// 0.
int32_t SincTable::PhaseLanesFor(int32_t tapCount) noexcept
{
    const int32_t side = (tapCount - 1) / 2;
    return side >= 4 && side <= 16 && side % 4 == 0 ? 2 * side : 0;
}

bool SincTable::Build(int32_t tapCount, int32_t steps, float cutoff, float beta,
                      const SincTableAllocator& allocator) noexcept
{
    Free();
    // The upper bounds keep halfLength within int32, at most 2047 × 4096. With 1 or 2 taps it is
    // 0, the fill loops do not run and the table holds the cutoff alone.
    if (tapCount < 1 || tapCount > 4095 || steps < 1 || steps > 4096)
        return false;

    const int32_t half = (tapCount - 1) / 2 * steps;
    const size_t vBytes = ValuesBytesFor(half, steps);
    const size_t dBytes = DeltasBytesFor(half, steps);
    const size_t pBytes = PairsBytesFor(half, steps);
    // Each block is requested only if the one before it was granted, so a non-null p implies v and
    // d.
    void* v = allocator.allocate(vBytes);
    void* d = v ? allocator.allocate(dBytes) : nullptr;
    void* p = d ? allocator.allocate(pBytes) : nullptr;
    const int32_t lanes = PhaseLanesFor(tapCount);
    const size_t rBytes = lanes > 0 ? sizeof(float) * 2 * static_cast<size_t>(lanes) * steps : 0;
    void* r = p && lanes > 0 ? allocator.allocate(rBytes) : nullptr;
    if (!p || (lanes > 0 && !r))
    {
        if (p)
            allocator.release(p);
        if (d)
            allocator.release(d);
        if (v)
            allocator.release(v);
        return false;
    }
    // The fill loops stop at halfLength, so the zero tails come from here. The phase rows need no
    // clearing because every element of them is written below.
    std::memset(v, 0, vBytes);
    std::memset(d, 0, dBytes);
    std::memset(p, 0, pBytes);

    release = allocator.release;
    oversampling = steps;
    taps = tapCount;
    halfLength = half;
    values = static_cast<float*>(v);
    deltas = static_cast<float*>(d);
    pairs = static_cast<float*>(p);
    valuesBytes = vBytes;
    deltasBytes = dBytes;
    pairsBytes = pBytes;
    phaseLanes = lanes;
    phases = static_cast<float*>(r);
    phasesBytes = rBytes;

    // The sinc at t = j / oversampling samples: sin(pi·c·t) / (pi·t).
    values[0] = cutoff;
    for (int32_t j = 1; j <= half; ++j)
    {
        double x = (static_cast<double>(j) / steps) * std::numbers::pi;
        values[j] = static_cast<float>(std::sin(x * static_cast<double>(cutoff)) / x);
    }

    // Kaiser window over the stored half; its weight at the last index is
    // 1 / I0(beta), not 0, and the centre keeps the cutoff (weight 1).
    const double norm = 1.0 / BesselI0(static_cast<double>(beta));
    for (int32_t j = 1; j <= half; ++j)
    {
        double r = static_cast<double>(j) / half;
        double a = 1.0 - r * r;
        if (a < 0.0)
            a = 0.0;
        double w = BesselI0(static_cast<double>(beta) * std::sqrt(a));
        values[j] = static_cast<float>((w * norm) * static_cast<double>(values[j]));
    }

    for (int32_t j = 0; j < half; ++j)
    {
        deltas[j] = values[j + 1] - values[j];
        pairs[2 * j] = values[j];
        pairs[2 * j + 1] = deltas[j];
    }

    const int32_t side = lanes / 2;
    for (int32_t phase = 0; phase < steps && lanes > 0; ++phase)
    {
        float* base = phases + static_cast<ptrdiff_t>(phase) * 2 * lanes;
        float* slope = base + lanes;
        for (int32_t m = 0; m < side; ++m)
        {
            // With 512 steps, phase 100 and m = 0, the backward tap lies at index 100 and the
            // forward one at 412. As the fraction grows the forward distance shrinks, hence the
            // negated slope between 411 and 412.
            const int32_t back = phase + m * steps;
            base[side - 1 - m] = values[back];
            slope[side - 1 - m] = deltas[back];
            const int32_t forward = (m + 1) * steps - phase;
            base[side + m] = values[forward];
            slope[side + m] = -deltas[forward - 1];
        }
    }
    return true;
}

void SincTable::Free() noexcept
{
    if (release)
    {
        // Null for a table without phase rows; the other three are set whenever release is.
        if (phases)
            release(phases);
        release(pairs);
        release(deltas);
        release(values);
    }
    release = nullptr;
    oversampling = 0;
    taps = 0;
    halfLength = 0;
    values = nullptr;
    deltas = nullptr;
    pairs = nullptr;
    valuesBytes = 0;
    deltasBytes = 0;
    pairsBytes = 0;
    phaseLanes = 0;
    phases = nullptr;
    phasesBytes = 0;
}
