#pragma once

// The fast trigonometry of the surround panner: two process-wide tables and
// the lookups and series built on them.
//
//   - PannerSineTable: 1025 floats, entry k = sin (k pi / 2048), a quarter
//     sine wave from 0 to 1, read with rounding to the nearest entry.
//   - PannerAsinTable: 1025 floats, entry k = asin (-1 + k / 512), read at
//     index trunc (0.5 + 512 (v + 1)).
// InitPannerSineTables fills both once; the module's start-up calls it
// before any panner runs, and the panner's constructor calls it again (a
// later call does nothing), so a panner made without the start-up (tools,
// tests) never reads empty tables. Afterwards the tables are only read, from
// any thread.
//
// Angles here are in radians unless a name says otherwise.

#include <cstdint>

inline constexpr int32_t PANNER_TABLE_ENTRIES = 1025;
inline constexpr float PANNER_PI = 3.14159265358979323846f;
inline constexpr float PANNER_TWO_PI = 6.28318530717958647692f;
inline constexpr float PANNER_HALF_PI = 1.57079632679489661923f;

// Fills both tables once per process. Thread-safe.
void InitPannerSineTables() noexcept;
const float* PannerSineTable() noexcept;
const float* PannerAsinTable() noexcept;

// asin (v) from the table; v outside -1..1 reads the end entries.
float PannerFastAsin(float v) noexcept;
// pi/2 - PannerFastAsin (v).
float PannerFastAcos(float v) noexcept;
// sin (a) by the quarter-wave table: a is folded into 0..2 pi (|a| below
// 1e-7 counts as 0), then into the first quarter with the sign kept.
float PannerFastSin(float a) noexcept;
// PannerFastSin (a + pi/2).
float PannerFastCos(float a) noexcept;
// z - z^3/6 + z^5/120 - z^7/5040 for |z| >= 0.0001, else 0: the series sine
// of the panner's filter designs.
float PannerSeriesSine(float z) noexcept;

// Polar form of a room position about the centre (0.5, 0.5): the radius and
// the angle in half-turns (0 right, 0.5 back, 1 left, 1.5 front).
void PannerToPolar(float x, float y, float& radius, float& angle) noexcept;
