#include "dsp/src/Resampler.h"

#include <algorithm>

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
    for (int32_t k = 0; k < count; ++k)
        state[k] = source[k];
}

// The frame of a kernel that consumes whole groups of IN inputs and writes OUT
// outputs per group. The state holds the last group read; `emit(p, x, out)`
// writes one group's outputs from the previous group p and the current one x
// (IN floats each). After the whole groups the state holds the last one, then
// a final partial group over its first elements.
template <int32_t IN, int32_t OUT, typename Emit>
inline void RunGroups(const float* s, float* d, int32_t n, float* st, Emit emit) noexcept
{
    const int32_t groups = n / IN;
    float x[IN];
    for (int32_t k = 0; k < IN; ++k)
        x[k] = st[k];
    for (int32_t g = 0; g < groups; ++g)
    {
        float p[IN];
        for (int32_t k = 0; k < IN; ++k)
        {
            p[k] = x[k];
            x[k] = s[IN * g + k];
        }
        emit(p, x, d + OUT * g);
    }
    for (int32_t k = 0; k < IN; ++k)
        st[k] = x[k];
    KeepPartialGroup(s + groups * IN, n - groups * IN, st);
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
    RunGroups<2, 1>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.5f * (x[0] + 0.5f * (p[1] + x[1])));
    });
}

template <bool ADD>
void Kernel1to2(const float* s, float* d, int32_t n, float* h) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = s[i];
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
    RunGroups<3, 1>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.3333f * (x[0] + x[1] + 0.5f * (p[2] + x[2])));
    });
}

template <bool ADD>
void Kernel1to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<1, 3>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.25f * x[0] + 0.75f * p[0]);
        Put<ADD>(out[1], 0.5f * (p[0] + x[0]));
        Put<ADD>(out[2], 0.75f * x[0] + 0.25f * p[0]);
    });
}

template <bool ADD>
void Kernel3to2(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<3, 2>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.5f * (p[2] + x[0]));
        Put<ADD>(out[1], 0.6667f * (x[1] + 0.25f * (x[0] + x[2])));
    });
}

template <bool ADD>
void Kernel2to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<2, 3>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.5f * (p[1] + x[0]));
        Put<ADD>(out[1], 0.25f * x[1] + 0.75f * x[0]);
        Put<ADD>(out[2], 0.25f * x[0] + 0.75f * x[1]);
    });
}

template <bool ADD>
void Kernel4to1(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<4, 1>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0],
                 0.25f * x[0] + 0.20775f * (x[1] + p[3]) + 0.125f * (x[2] + p[2]) + 0.04225f * (x[3] + p[1]));
    });
}

template <bool ADD>
void Kernel1to4(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<1, 4>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], 0.101f * x[0] + 0.899f * p[0]);
        Put<ADD>(out[1], 0.3388f * x[0] + 0.6612f * p[0]);
        Put<ADD>(out[2], 0.6612f * x[0] + 0.3388f * p[0]);
        Put<ADD>(out[3], 0.899f * x[0] + 0.101f * p[0]);
    });
}

template <bool ADD>
void Kernel4to3(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<4, 3>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], -0.037f * x[0] + 0.7778f * p[2] - 0.0741f * p[1] + 0.3333f * p[3]);
        Put<ADD>(out[1], -0.0741f * x[1] + 0.3333f * p[3] - 0.037f * p[2] + 0.7778f * x[0]);
        Put<ADD>(out[2], x[1]);
    });
}

template <bool ADD>
void Kernel3to4(const float* s, float* d, int32_t n, float* st) noexcept
{
    RunGroups<3, 4>(s, d, n, st, [](const float* p, const float* x, float* out) {
        Put<ADD>(out[0], -0.0703f * p[0] - 0.0234f * x[0] + 0.8672f * p[1] + 0.2266f * p[2]);
        Put<ADD>(out[1], p[2]);
        Put<ADD>(out[2], 0.8672f * x[0] - 0.0703f * x[1] + 0.2266f * p[2] - 0.0234f * p[1]);
        Put<ADD>(out[3], -0.0625f * (p[2] + x[2]) + 0.5625f * (x[1] + x[0]));
    });
}

struct PairKernels
{
    int32_t inputStep;
    int32_t outputStep;
    Resampler::Kernel replace;
    Resampler::Kernel add;
};

constexpr PairKernels PAIRS[] = {
    {1, 1, &Kernel1to1<false>, &Kernel1to1<true>}, {2, 1, &Kernel2to1<false>, &Kernel2to1<true>},
    {1, 2, &Kernel1to2<false>, &Kernel1to2<true>}, {3, 1, &Kernel3to1<false>, &Kernel3to1<true>},
    {1, 3, &Kernel1to3<false>, &Kernel1to3<true>}, {3, 2, &Kernel3to2<false>, &Kernel3to2<true>},
    {2, 3, &Kernel2to3<false>, &Kernel2to3<true>}, {4, 1, &Kernel4to1<false>, &Kernel4to1<true>},
    {1, 4, &Kernel1to4<false>, &Kernel1to4<true>}, {4, 3, &Kernel4to3<false>, &Kernel4to3<true>},
    {3, 4, &Kernel3to4<false>, &Kernel3to4<true>},
};

} // namespace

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
    if (a % b == 0)
    {
        a /= b;
        b = 1;
    }
    if (Kernel found = FindKernel(a, b, replace))
    {
        kernel = found;
        inputStep = a;
        outputStep = b;
        replacing = replace;
    }
    return a / b;
}

void Resampler::Reset() noexcept
{
    std::fill(states.get(), states.get() + static_cast<size_t>(channelCount) * STATE_FLOATS, 0.0f);
}
