/*
 * Keeps the table of powers of two and interpolates in it, mirroring negative exponents by a
 * reciprocal.
 */
#include "engine/dsp/Pow2Table.h"

#include "engine/dsp/ModulatorKernels.h"

namespace
{

float table[POW2_TABLE_SIZE];

// Static initialisation: the plain path.
[[maybe_unused]] const bool staticFill = []
{
    modulatorPlainKernels.fillPow2(table);
    return true;
}();

} // namespace

void InitPow2Table() noexcept
{
    ModulatorKernelTable().fillPow2(table);
}

const float* Pow2Table() noexcept
{
    return table;
}

float Pow2OfThree(float x) noexcept
{
    float y = 3.0f * x;
    const bool negative = y < 0.0f;
    y = negative ? -y : y;
    if (!(y < 9.0f))
        y = 9.0f; // also for values that are not numbers
    // At the limit t is 900, and the interpolation reads entry 901, the table's last.
    const float t = y * 100.0f;
    const auto i = static_cast<int32_t>(t);
    const float f = table[i] + (table[i + 1] - table[i]) * (t - static_cast<float>(i));
    // For x = -0.5 this is 1 / 2^1.5, about 0.354.
    return negative ? 1.0f / f : f;
}
