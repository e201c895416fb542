/*
 * Serves the panner's trigonometry from two shared tables: sine and arcsine are looked up, cosine
 * and arccosine derived from them. InitPannerSineTables has to run before the first lookup,
 * because the lookups don't check that the tables are filled. PannerToPolar builds on the
 * arccosine, while PannerSeriesSine needs no table.
 */
#include "engine/effects/PannerMath.h"

#include <algorithm>
#include <cmath>

namespace
{

float sineTable[PANNER_TABLE_ENTRIES];
float asinTable[PANNER_TABLE_ENTRIES];

bool FillTables() noexcept
{
    for (int32_t k = 0; k < PANNER_TABLE_ENTRIES; ++k)
    {
        sineTable[k] = static_cast<float>(std::sin(static_cast<double>(k) * 3.14159265358979323846 / 2048.0));
        asinTable[k] = static_cast<float>(std::asin(-1.0 + static_cast<double>(k) / 512.0));
    }
    return true;
}

} // namespace

void InitPannerSineTables() noexcept
{
    // A function-local static: filled once, by whichever thread comes first.
    static const bool filled = FillTables();
    (void)filled;
}

const float* PannerSineTable() noexcept
{
    return sineTable;
}

const float* PannerAsinTable() noexcept
{
    return asinTable;
}

float PannerFastAsin(float v) noexcept
{
    float position = 0.5f + (0.5f * v + 0.5f) * 1024.0f;
    if (std::isnan(position))
        position = 512.5f; // asin 0 rather than an arbitrary entry
    // The clamp keeps v outside -1..1 inside the table; v = 0.5 gives position 768.5, so entry
    // 768, asin 0.5.
    return asinTable[static_cast<int32_t>(std::clamp(position, 0.0f, 1024.0f))];
}

float PannerFastAcos(float v) noexcept
{
    return PANNER_HALF_PI - PannerFastAsin(v);
}

float PannerFastSin(float a) noexcept
{
    if (!std::isfinite(a))
        return 0.0f;
    float sign = 1.0f;
    if (std::fabs(a) < 0.0000001f)
        a = 0.0f;
    if (a > PANNER_TWO_PI || a < 0.0f)
    {
        a = std::fmod(a, PANNER_TWO_PI);
        if (a < 0.0f)
            a += PANNER_TWO_PI;
    }
    // The second half-wave is the first one negated, and the second quarter mirrors the first: 3
    // pi/2 becomes pi/2 with sign -1, entry 1024, result -1.
    if (a >= PANNER_PI)
    {
        a -= PANNER_PI;
        sign = -1.0f;
    }
    if (a >= PANNER_HALF_PI)
        a = PANNER_PI - a;
    const int32_t index = std::clamp(static_cast<int32_t>(a * (2.0f / PANNER_PI) * 1024.0f + 0.5f), 0, 1024);
    return sign * sineTable[index];
}

float PannerFastCos(float a) noexcept
{
    return PannerFastSin(a + PANNER_HALF_PI);
}

float PannerSeriesSine(float z) noexcept
{
    if (std::fabs(z) < 0.0001f)
        return 0.0f;
    const float z2 = z * z;
    // Nested form: the divisors multiply up to 6, 6 x 20 = 120 and 120 x 42 = 5040.
    return z * (1.0f - z2 / 6.0f * (1.0f - z2 / 20.0f * (1.0f - z2 / 42.0f)));
}

void PannerToPolar(float x, float y, float& radius, float& angle) noexcept
{
    const float dx = std::fabs(x - 0.5f);
    const float dy = std::fabs(y - 0.5f);
    radius = std::sqrt(dx * dx + dy * dy);
    // Unsigned distances put the angle in the first quarter, and the mirrors below place it: (0,
    // 0) goes from pi/4 to 3 pi/4 to 5 pi/4, so 1.25. The centre takes angle 0 instead of dividing
    // by zero.
    const float c = radius < 0.00001f ? 1.0f : dx / radius;
    float a = PannerFastAcos(c);
    if (x < 0.5f)
        a = PANNER_PI - a;
    if (y < 0.5f)
        a = PANNER_TWO_PI - a;
    angle = a / PANNER_PI;
}
