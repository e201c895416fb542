#pragma once

// Block rate conversion by 4-point, third-order Hermite (Catmull-Rom)
// interpolation, used by the engine host for the 44100/48000 pair, which no
// integer ratio of the resampler covers.

#include <cstdint>

// Floats of history per channel.
inline constexpr int32_t CUBIC_STATE_FLOATS = 5;

// Writes `destinationCount` frames read from `sourceCount` source frames
// (at least 1) with `step` source frames per destination frame. The state
// keeps the channel's last five samples; the four oldest are the
// interpolation points, so the output trails the newest source sample by
// three samples and runs on seamlessly into the next block. One new source
// sample enters per destination frame. Audio thread.
void CubicResampleBlock(const float* source, float* destination, int32_t destinationCount, int32_t sourceCount,
                        float step, float* state) noexcept;
