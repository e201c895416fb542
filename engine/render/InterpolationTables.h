#pragma once

// The four process-wide windowed-sinc tables behind the high interpolation
// qualities, in two pairs. A voice of quality 1 ("high") reads the 9-tap pair,
// quality 2 ("ultra") the 25-tap pair; quality 0 ("normal") uses the cubic and
// no tables. Within a pair, `above` serves pitch ratios above 1 (its cutoff
// lies lower, and the readers stretch it by the ratio) and `below` ratios up
// to 1.
//
//   table                taps  oversampling  cutoff  Kaiser beta
//   sinc 25 above         25       128        0.9      5.6
//   sinc 25 below         25       128        1.03     9.0
//   sinc 9 above           9       128        0.82     6.6
//   sinc 9 below           9       128        1.03     9.0
//
// Start-up builds them once, before anything renders; exit frees them after
// every render and worker thread has stopped. In between they are read-only
// and shared by all voices of all engines and both render shares.

#include "engine/playmodes/SincTable.h"

#include <cstdint>

enum class TableBuildResult
{
    OK,
    OUT_OF_MEMORY, // a table's storage could not be allocated; no table is left built
};

// Builds the four tables in the order of the list above. On failure frees
// what was built and returns OUT_OF_MEMORY, which start-up reports as an
// out-of-memory failure of its initialisation. Building again first frees the
// old tables. Start-up thread.
[[nodiscard]] TableBuildResult
BuildInterpolationTables(const SincTableAllocator& allocator = DefaultSincTableAllocator()) noexcept;

// Frees the four tables (their headers read 0 afterwards). Exit thread.
void FreeInterpolationTables() noexcept;

// Text for a failed build, for the start-up failure message.
const char* DescribeTableBuildResult(TableBuildResult result) noexcept;

struct SincTablePair
{
    const SincTable* above; // ratios above 1; null for the cubic
    const SincTable* below; // ratios up to 1; null for the cubic
};

// The table pair of an interpolation quality: 0 none (cubic), 1 the 9-tap
// pair, 2 the 25-tap pair; other values are taken as 0.
SincTablePair TablesForQuality(int32_t quality) noexcept;

const SincTable& SincTable25Above() noexcept;
const SincTable& SincTable25Below() noexcept;
const SincTable& SincTable9Above() noexcept;
const SincTable& SincTable9Below() noexcept;
