/*
 * Holds one filter loop per supported ratio, in a replacing and an adding form, and the table from
 * which Configure picks one. The loops that take groups of inputs load the channel's last group
 * from its state, filter whole groups, write the last one back and then store the leftover
 * samples; the others carry their history from sample to sample. Configure leaves the history in
 * place, and Reset clears it.
 */
#include "dsp/src/Resampler.h"

#include <algorithm>

// Each ratio has a loop of its own on purpose: the group loops look alike,
// but with the group size and the filter written out the compiler keeps the
// group in registers; one shared loop over a group-filter callback measured
// up to twice as slow (3:4, 4:3) in the resampler benchmark.

namespace
{

template <bool ADD>
inline void Put(float& destination, float y) noexcept
{
    if constexpr (ADD)
        destination += y;
    else
        destination = y;
}

// Samples of a final partial group go into the state by their position in
// the group, so the next call continues from them.
inline void KeepPartialGroup(const float* source, int32_t count, float* state) noexcept
{
    // Must run after the write-back of the last whole group, which would otherwise overwrite the
    // leftovers. Five samples at 3:1 make one group; samples 3 and 4 go to state[0] and state[1],
    // while state[2] keeps sample 2.
    for (int32_t k = 0; k < count; ++k)
        state[k] = source[k];
}

template <bool ADD>
void Kernel1to1(const float* s, float* d, int32_t n, float*) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        Put<ADD>(d[i], s[i]);
}

template <bool ADD>
void Kernel2to1(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 2;
    // Loaded even if no whole group follows, so that the write-back below then leaves the history
    // as it was.
    float x0 = st[0], x1 = st[1];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float p = x1;
        x0 = s[2 * g];
        x1 = s[2 * g + 1];
        // Weights 0.25, 0.5 and 0.25 around x0, with p the last sample of the previous group. From
        // a cleared state the inputs 1, 1 give 0.75; further groups of 1, 1 give 1.
        Put<ADD>(d[g], 0.5f * (x0 + 0.5f * (p + x1)));
    }
    st[0] = x0;
    st[1] = x1;
    KeepPartialGroup(s + groups * 2, n - groups * 2, st);
}

// Uses all six state floats as a delay line with the newest input in h[5]. It takes any input
// count, so there is no partial group to keep.
template <bool ADD>
void Kernel1to2(const float* s, float* d, int32_t n, float* h) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = s[i];
        // Both outputs read the history before it is shifted. The weights here add up to 1, and
        // the second output is the input of three frames earlier, unfiltered.
        Put<ADD>(d[2 * i], 0.5625f * (h[4] + h[2]) - 0.0625f * (h[0] + x));
        Put<ADD>(d[2 * i + 1], h[3]);
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
        h[3] = h[4];
        h[4] = h[5];
        h[5] = x;
    }
}

template <bool ADD>
void Kernel3to1(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 3;
    float x0 = st[0], x1 = st[1], x2 = st[2];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float p = x2;
        x0 = s[3 * g];
        x1 = s[3 * g + 1];
        x2 = s[3 * g + 2];
        // The group's edges p and x2 count half. The weights add up to 0.9999, so a steady 1 comes
        // out just below 1.
        Put<ADD>(d[g], 0.3333f * (x0 + x1 + 0.5f * (p + x2)));
    }
    st[0] = x0;
    st[1] = x1;
    st[2] = x2;
    KeepPartialGroup(s + groups * 3, n - groups * 3, st);
}

template <bool ADD>
void Kernel1to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    float p = st[0];
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = s[i];
        // The three outputs lie a quarter, a half and three quarters of the way from p to x: p = 0
        // and x = 4 give 1, 2 and 3.
        Put<ADD>(d[3 * i], 0.25f * x + 0.75f * p);
        Put<ADD>(d[3 * i + 1], 0.5f * (p + x));
        Put<ADD>(d[3 * i + 2], 0.75f * x + 0.25f * p);
        p = x;
    }
    st[0] = p;
}

template <bool ADD>
void Kernel3to2(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 3;
    float x0 = st[0], x1 = st[1], x2 = st[2];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float p = x2;
        x0 = s[3 * g];
        x1 = s[3 * g + 1];
        x2 = s[3 * g + 2];
        Put<ADD>(d[2 * g], 0.5f * (p + x0));
        Put<ADD>(d[2 * g + 1], 0.6667f * (x1 + 0.25f * (x0 + x2)));
    }
    st[0] = x0;
    st[1] = x1;
    st[2] = x2;
    KeepPartialGroup(s + groups * 3, n - groups * 3, st);
}

template <bool ADD>
void Kernel2to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 2;
    float x0 = st[0], x1 = st[1];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float p = x1;
        x0 = s[2 * g];
        x1 = s[2 * g + 1];
        // With p = 0, x0 = 4 and x1 = 8 the three outputs are 2, 5 and 7.
        Put<ADD>(d[3 * g], 0.5f * (p + x0));
        Put<ADD>(d[3 * g + 1], 0.25f * x1 + 0.75f * x0);
        Put<ADD>(d[3 * g + 2], 0.25f * x0 + 0.75f * x1);
    }
    st[0] = x0;
    st[1] = x1;
    KeepPartialGroup(s + groups * 2, n - groups * 2, st);
}

template <bool ADD>
void Kernel4to1(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 4;
    float x0 = st[0], x1 = st[1], x2 = st[2], x3 = st[3];
    for (int32_t g = 0; g < groups; ++g)
    {
        // Saved before the new group overwrites them; the seven weights are symmetric about x0 and
        // reach back three samples to q1.
        const float q1 = x1, q2 = x2, q3 = x3;
        x0 = s[4 * g];
        x1 = s[4 * g + 1];
        x2 = s[4 * g + 2];
        x3 = s[4 * g + 3];
        Put<ADD>(d[g], 0.25f * x0 + 0.20775f * (x1 + q3) + 0.125f * (x2 + q2) + 0.04225f * (x3 + q1));
    }
    st[0] = x0;
    st[1] = x1;
    st[2] = x2;
    st[3] = x3;
    KeepPartialGroup(s + groups * 4, n - groups * 4, st);
}

template <bool ADD>
void Kernel1to4(const float* s, float* d, int32_t n, float* st) noexcept
{
    float p = st[0];
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = s[i];
        // The four outputs use mirrored weights, 0.101 with 0.899 and 0.3388 with 0.6612, and each
        // pair adds up to 1.
        Put<ADD>(d[4 * i], 0.101f * x + 0.899f * p);
        Put<ADD>(d[4 * i + 1], 0.3388f * x + 0.6612f * p);
        Put<ADD>(d[4 * i + 2], 0.6612f * x + 0.3388f * p);
        Put<ADD>(d[4 * i + 3], 0.899f * x + 0.101f * p);
        p = x;
    }
    st[0] = p;
}

template <bool ADD>
void Kernel4to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 4;
    float x0 = st[0], x1 = st[1], x2 = st[2], x3 = st[3];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float q1 = x1, q2 = x2, q3 = x3;
        x0 = s[4 * g];
        x1 = s[4 * g + 1];
        x2 = s[4 * g + 2];
        x3 = s[4 * g + 3];
        // The output runs behind the input: x2 and x3 of this group are first used as q2 and q3 of
        // the next.
        Put<ADD>(d[3 * g], -0.037f * x0 + 0.7778f * q2 - 0.0741f * q1 + 0.3333f * q3);
        Put<ADD>(d[3 * g + 1], -0.0741f * x1 + 0.3333f * q3 - 0.037f * q2 + 0.7778f * x0);
        Put<ADD>(d[3 * g + 2], x1);
    }
    st[0] = x0;
    st[1] = x1;
    st[2] = x2;
    st[3] = x3;
    KeepPartialGroup(s + groups * 4, n - groups * 4, st);
}

template <bool ADD>
void Kernel3to4(const float* s, float* d, int32_t n, float* st) noexcept
{
    const int32_t groups = n / 3;
    float x0 = st[0], x1 = st[1], x2 = st[2];
    for (int32_t g = 0; g < groups; ++g)
    {
        const float q0 = x0, q1 = x1, q2 = x2;
        x0 = s[3 * g];
        x1 = s[3 * g + 1];
        x2 = s[3 * g + 2];
        Put<ADD>(d[4 * g], -0.0703f * q0 - 0.0234f * x0 + 0.8672f * q1 + 0.2266f * q2);
        // Passed through unfiltered; the other three outputs are each made from four inputs.
        Put<ADD>(d[4 * g + 1], q2);
        Put<ADD>(d[4 * g + 2], 0.8672f * x0 - 0.0703f * x1 + 0.2266f * q2 - 0.0234f * q1);
        Put<ADD>(d[4 * g + 3], -0.0625f * (q2 + x2) + 0.5625f * (x1 + x0));
    }
    st[0] = x0;
    st[1] = x1;
    st[2] = x2;
    KeepPartialGroup(s + groups * 3, n - groups * 3, st);
}

struct PairKernels
{
    int32_t inputStep;
    int32_t outputStep;
    Resampler::Kernel replace;
    Resampler::Kernel add;
};

// Searched by exact steps, so the pairs stand in lowest terms.
constexpr PairKernels PAIRS[] = {
    {1, 1, &Kernel1to1<false>, &Kernel1to1<true>}, {2, 1, &Kernel2to1<false>, &Kernel2to1<true>},
    {1, 2, &Kernel1to2<false>, &Kernel1to2<true>}, {3, 1, &Kernel3to1<false>, &Kernel3to1<true>},
    {1, 3, &Kernel1to3<false>, &Kernel1to3<true>}, {3, 2, &Kernel3to2<false>, &Kernel3to2<true>},
    {2, 3, &Kernel2to3<false>, &Kernel2to3<true>}, {4, 1, &Kernel4to1<false>, &Kernel4to1<true>},
    {1, 4, &Kernel1to4<false>, &Kernel1to4<true>}, {4, 3, &Kernel4to3<false>, &Kernel4to3<true>},
    {3, 4, &Kernel3to4<false>, &Kernel3to4<true>},
};

} // namespace

// The parameter hides the member, so the array size is taken through this->channelCount, which is
// already clamped because it is declared before states. The trailing parentheses zero the floats.
Resampler::Resampler(int32_t channelCount)
    : channelCount(std::max<int32_t>(channelCount, 0)),
      states(new float[static_cast<size_t>(this->channelCount) * STATE_FLOATS]()), kernel(&Kernel1to1<true>)
{
}

Resampler::~Resampler() = default;

Resampler::Kernel Resampler::FindKernel(int32_t a, int32_t b, bool replace) noexcept
{
    for (const PairKernels& pair : PAIRS)
        if (pair.inputStep == a && pair.outputStep == b)
            return replace ? pair.replace : pair.add;
    return nullptr;
}

int32_t Resampler::Configure(int32_t a, int32_t b, bool replace) noexcept
{
    if (a <= 0 || b <= 0)
        return 0;
    // 6:3 becomes 2:1 and 4:4 becomes 1:1, but 2:4 is not reduced and so finds no kernel.
    if (a % b == 0)
    {
        a /= b;
        b = 1;
    }
    // The four fields change together or not at all, so the steps describe the kernel in use.
    if (Kernel found = FindKernel(a, b, replace))
    {
        kernel = found;
        inputStep = a;
        outputStep = b;
        replacing = replace;
    }
    // Does not tell whether the pair was accepted: 2:3 is and answers 0, 5:1 is not and answers 5.
    return a / b;
}

void Resampler::Reset() noexcept
{
    std::fill(states.get(), states.get() + static_cast<size_t>(channelCount) * STATE_FLOATS, 0.0f);
}
