#pragma once

// Exponential gain table: entry i holds value(i) = 2^(i/60 - 20) (the step
// 1/60 taken in single precision, the power in double, the result stored as
// float) and step(i) = value(i+1) - value(i), with step(2400) = 0. A position
// x in sixtieths of an octave maps to value(i) + (x - i) * step(i) with
// i = x truncated. Built once by static initialisation; read-only afterwards,
// any thread.

#include <cstdint>

class GainTable
{
public:
    static constexpr int32_t LAST_INDEX = 2400;
    static constexpr int32_t ENTRY_COUNT = LAST_INDEX + 1;

    struct Entry
    {
        float value;
        float step;
    };

    // The process-wide table.
    static const GainTable& Get() noexcept;

    float Value(int32_t index) const noexcept { return entries[index].value; }
    float Step(int32_t index) const noexcept { return entries[index].step; }
    const Entry* Entries() const noexcept { return entries; }

    // Linear interpolation between entries. Positions below 0 read value(0);
    // positions whose whole part is above 2399 read value(2400).
    float Lookup(float position) const noexcept;

private:
    GainTable() noexcept;

    Entry entries[ENTRY_COUNT];
};
