/*
 * Keeps four sinc tables in one static array and hands out pointers or references into it. A build
 * fills each slot from the parameter row of the same index, and one failed slot frees the whole
 * set. The accessors do not check for a build, so it has to come first.
 */
#include "engine/render/InterpolationTables.h"

namespace
{
struct TableSpec
{
    int32_t taps;
    int32_t oversampling;
    float cutoff;
    float beta;
};

constexpr int32_t TABLE_COUNT = 4;
// Row k shapes g_tables[k], and the accessors use fixed indexes, so reordering rows would hand
// readers the wrong table.
constexpr TableSpec SPECS[TABLE_COUNT] = {
    {25, 128, 0.9f, 5.6f},  // 25 above
    {25, 128, 1.03f, 9.0f}, // 25 below
    {9, 128, 0.82f, 6.6f},  // 9 above
    {9, 128, 1.03f, 9.0f},  // 9 below
};

// Constant-initialised: empty from process start, freed by their destructors
// at process end if exit did not free them.
SincTable g_tables[TABLE_COUNT];
} // namespace

TableBuildResult BuildInterpolationTables(const SincTableAllocator& allocator) noexcept
{
    for (int32_t k = 0; k < TABLE_COUNT; ++k)
    {
        const TableSpec& spec = SPECS[k];
        if (!g_tables[k].Build(spec.taps, spec.oversampling, spec.cutoff, spec.beta, allocator))
        {
            // A failure at k = 2 also gives up tables 0 and 1, already built.
            FreeInterpolationTables();
            return TableBuildResult::OUT_OF_MEMORY;
        }
    }
    return TableBuildResult::OK;
}

void FreeInterpolationTables() noexcept
{
    for (SincTable& table : g_tables)
        table.Free();
}

const char* DescribeTableBuildResult(TableBuildResult result) noexcept
{
    switch (result)
    {
    case TableBuildResult::OK:
        return "interpolation tables built";
    case TableBuildResult::OUT_OF_MEMORY:
        return "not enough memory for the interpolation tables";
    }
    return "unknown result of the interpolation table build";
}

SincTablePair TablesForQuality(int32_t quality) noexcept
{
    switch (quality)
    {
    case 1:
        // Pairs are stored opposite to the quality numbers: 1 takes slots 2 and 3.
        return {&g_tables[2], &g_tables[3]};
    case 2:
        return {&g_tables[0], &g_tables[1]};
    default:
        return {nullptr, nullptr};
    }
}

const SincTable& SincTable25Above() noexcept
{
    return g_tables[0];
}

const SincTable& SincTable25Below() noexcept
{
    return g_tables[1];
}

const SincTable& SincTable9Above() noexcept
{
    return g_tables[2];
}

const SincTable& SincTable9Below() noexcept
{
    return g_tables[3];
}
