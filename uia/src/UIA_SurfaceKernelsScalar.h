#pragma once

// The portable fill loop: the reference for every other path and their
// fallback for the pixels they do not take in vector steps.

#include <cstddef>
#include <cstdint>

namespace uiasurface
{

// The colour's three channels weighted by its alpha, computed once per span.
struct BlendColour
{
    uint32_t weight;           // 256 - alpha, for the old pixel
    uint32_t blue, green, red; // colour channel * alpha

    explicit BlendColour(uint32_t colour) noexcept
    {
        uint32_t a = colour >> 24;
        weight = 256 - a;
        blue = (colour & 0xFF) * a;
        green = ((colour >> 8) & 0xFF) * a;
        red = ((colour >> 16) & 0xFF) * a;
    }

    uint32_t Over(uint32_t old) const noexcept
    {
        uint32_t b = ((old & 0xFF) * weight + blue) >> 8;
        uint32_t g = (((old >> 8) & 0xFF) * weight + green) >> 8;
        uint32_t r = (((old >> 16) & 0xFF) * weight + red) >> 8;
        return (r << 16) | (g << 8) | b;
    }
};

// OPAQUE: the colour's alpha is 255 and the word is stored as it is.
template <bool OPAQUE> void FillSpanScalar(uint32_t* dst, size_t count, uint32_t colour) noexcept
{
    if constexpr (OPAQUE)
    {
        for (size_t i = 0; i < count; ++i)
            dst[i] = colour;
    }
    else
    {
        const BlendColour blend(colour);
        for (size_t i = 0; i < count; ++i)
            dst[i] = blend.Over(dst[i]);
    }
}

// The fill rule for any alpha.
inline void FillSpan(uint32_t* dst, size_t count, uint32_t colour) noexcept
{
    uint32_t a = colour >> 24;
    if (a == 255)
        FillSpanScalar<true>(dst, count, colour);
    else if (a != 0)
        FillSpanScalar<false>(dst, count, colour);
}

} // namespace uiasurface
