#include "dsp/src/GainTable.h"

#include <cmath>

namespace
{
// Built during static initialisation so that the table exists before any
// module starts up; Get() also builds it on first use for callers that run
// earlier.
[[maybe_unused]] const GainTable& builtAtStart = GainTable::Get();
} // namespace

const GainTable& GainTable::Get() noexcept
{
    static const GainTable table;
    return table;
}

GainTable::GainTable() noexcept
{
    const float sixtieth = 1.0f / 60.0f; // 0.016666668 as stored in single precision
    for (int32_t i = 0; i < ENTRY_COUNT; ++i)
    {
        const double exponent = static_cast<double>(i) * static_cast<double>(sixtieth) - 20.0;
        entries[i].value = static_cast<float>(std::pow(2.0, exponent));
    }
    for (int32_t i = 0; i < LAST_INDEX; ++i)
        entries[i].step = entries[i + 1].value - entries[i].value;
    entries[LAST_INDEX].step = 0.0f;
}

float GainTable::Lookup(float position) const noexcept
{
    if (!(position > 0.0f)) // also catches NaN
        return entries[0].value;
    if (position >= static_cast<float>(LAST_INDEX))
        return entries[LAST_INDEX].value;
    const int32_t i = static_cast<int32_t>(position);
    return entries[i].value + (position - static_cast<float>(i)) * entries[i].step;
}
