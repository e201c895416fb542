#pragma once

// The process-wide table of powers of two that the exponential block
// routine of the decay-break-decay envelope interpolates: entry i holds
// 2^(i / 100) for i = 0 .. 901 (2^0 up to 2^9.01).
//
// The module start fills it once through InitPow2Table, before any engine
// exists, on the path the vector switch selects (the vector path computes
// entries 0..899 four at a time in single precision, the plain path every
// entry in double precision). Static initialisation fills it on the plain
// path already, so code that runs before the module start (tools, tests)
// never reads an empty table. Read-only afterwards: any thread.

#include <cstdint>

inline constexpr int32_t POW2_TABLE_SIZE = 902;

// Fills the table. Module start, while nothing renders.
void InitPow2Table() noexcept;

// The table's first entry.
const float* Pow2Table() noexcept;

// 2^(3 x), x limited to -3..3 (nine octaves either way), by linear
// interpolation in the table: the mapping of the decay-break-decay
// envelope's exponential targets.
float Pow2OfThree(float x) noexcept;
