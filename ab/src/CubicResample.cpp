/*
 * Interpolates one output frame after another between the two middle points of a four-sample
 * window. The window slides through the caller's state, which carries it from one block to the
 * next.
 */
#include "ab/src/CubicResample.h"

#include <algorithm>

namespace
{
inline void Push(float* state, float sample) noexcept
{
    state[0] = state[1];
    state[1] = state[2];
    state[2] = state[3];
    state[3] = state[4];
    state[4] = sample;
}
} // namespace

void CubicResampleBlock(const float* source, float* destination, int32_t destinationCount, int32_t sourceCount,
                        float step, float* state) noexcept
{
    if (sourceCount < 1)
        return;
    Push(state, source[0]);
    float y0 = state[0], y1 = state[1], y2 = state[2], y3 = state[3];
    float p = 0.0f;
    float x = 0.0f;
    int32_t previous = 0;
    for (int32_t i = 0; i < destinationCount; ++i)
    {
        p += step;
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        // At x = 0 the polynomial gives y1 and at x = 1 it gives y2, so neighbouring segments
        // join.
        destination[i] = y1 + x * (c1 + x * (c2 + x * c3));
        const auto n = static_cast<int32_t>(p);
        x = p - static_cast<float>(n);
        // A position beyond the block reads the last source frame again instead of memory past the
        // source.
        const int32_t index = std::min(n, sourceCount - 1);
        if (index != previous)
        {
            Push(state, source[index]);
            y0 = state[0];
            y1 = state[1];
            y2 = state[2];
            y3 = state[3];
        }
        previous = n;
    }
}
