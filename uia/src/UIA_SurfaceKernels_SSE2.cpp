// The SSE2 fill: single pixels until the address is 16-byte aligned, then
// eight pixels per step as two aligned 16-byte blocks, then single pixels
// again. Spans shorter than 32 pixels take the portable loop. Blending
// widens the channels to 16-bit lanes: old * (256 - alpha) + colour * alpha
// stays below 65536 (at most 255 * 256), so the lanes never overflow and the
// result equals the portable one bit for bit.
#include "uia/src/UIA_SurfaceKernels.h"

#include "uia/src/UIA_SurfaceKernelsScalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{
constexpr size_t VECTOR_MIN_PIXELS = 32;

bool Aligned16(const void* p) noexcept
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

void FillSpanSse2(uint32_t* dst, size_t count, uint32_t colour) noexcept
{
    const uint32_t a = colour >> 24;
    if (a == 0)
        return;
    if (count < VECTOR_MIN_PIXELS)
    {
        uiasurface::FillSpan(dst, count, colour);
        return;
    }
    while (!Aligned16(dst))
    {
        uiasurface::FillSpan(dst, 1, colour);
        ++dst;
        --count;
    }
    size_t blocks = count / 8;
    if (a == 255)
    {
        const __m128i word = _mm_set1_epi32(static_cast<int>(colour));
        for (size_t i = 0; i < blocks; ++i, dst += 8)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(dst), word);
            _mm_store_si128(reinterpret_cast<__m128i*>(dst + 4), word);
        }
    }
    else
    {
        const uiasurface::BlendColour blend(colour);
        const auto w = static_cast<short>(blend.weight);
        const auto b = static_cast<short>(blend.blue);
        const auto g = static_cast<short>(blend.green);
        const auto r = static_cast<short>(blend.red);
        const __m128i weight = _mm_setr_epi16(w, w, w, 0, w, w, w, 0);
        const __m128i add = _mm_setr_epi16(b, g, r, 0, b, g, r, 0);
        const __m128i zero = _mm_setzero_si128();
        auto blendFour = [&](uint32_t* p)
        {
            __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
            __m128i lo = _mm_unpacklo_epi8(v, zero);
            __m128i hi = _mm_unpackhi_epi8(v, zero);
            lo = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(lo, weight), add), 8);
            hi = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(hi, weight), add), 8);
            _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
        };
        for (size_t i = 0; i < blocks; ++i, dst += 8)
        {
            _mm_prefetch(reinterpret_cast<const char*>(dst + 8), _MM_HINT_NTA);
            blendFour(dst);
            blendFour(dst + 4);
        }
    }
    uiasurface::FillSpan(dst, count % 8, colour);
}
} // namespace

const UIA_SurfaceKernels uiaSse2SurfaceKernels = {&FillSpanSse2};

#else

const UIA_SurfaceKernels uiaSse2SurfaceKernels = {&uiasurface::FillSpan};

#endif
