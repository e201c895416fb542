#pragma once

// Feeding a voice's signal into effect sends: one pass over the voice's one
// or two channels for one or two sends that take that same signal, each
// send at its own level with its own optional per-frame modulation. For
// send s and channel c:
//   y = source_c[i] * gain_s,  y = y * modulation_s[i] (when given),
//   destination_s,c[i] = y (replace) or destination_s,c[i] + y.
// Per element these are the operations of the separate steps (scale a copy
// by the level, multiply it by the modulation, add it in or write it over),
// so the plain and the vector path give their bits exactly. Any alignment:
// a send's input starts at the voice's start delay. Destinations must not
// overlap one another or a source. No allocation, no locks: any render
// thread, as long as no other thread writes the same destinations.

#include "engine/base/MixKernelsScalar.h"

struct SendFeed
{
    float* destinations[2] = {}; // per channel; the second unused with one channel
    float gain = 0.0f;
    const float* modulation = nullptr; // one factor per frame, or null
};

struct SendMixKernels
{
    // channels and feedCount are 1 or 2; count > 0.
    void (*mixIntoSends)(const float* const* sources, int channels, const SendFeed* feeds, int feedCount,
                         bool replace, int count) noexcept;
};

extern const SendMixKernels sendMixPlainKernels;
extern const SendMixKernels sendMixVectorKernels;

// The table the vector-path switch selects (VectorPath.h).
const SendMixKernels& SendMixKernelTable() noexcept;

namespace sendmixscalar
{
// Frames [begin, end) of one channel into one send.
QUAVERLY_SCALAR_FN inline void MixIntoSend(float* destination, const float* source, float gain,
                                           const float* modulation, bool replace, int begin, int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
    {
        float y = source[i] * gain;
        if (modulation)
            y = y * modulation[i];
        destination[i] = replace ? y : destination[i] + y;
    }
}

inline void MixIntoSends(const float* const* sources, int channels, const SendFeed* feeds, int feedCount,
                         bool replace, int begin, int end) noexcept
{
    for (int s = 0; s < feedCount; ++s)
        for (int c = 0; c < channels; ++c)
            MixIntoSend(feeds[s].destinations[c], sources[c], feeds[s].gain, feeds[s].modulation, replace, begin,
                        end);
}
} // namespace sendmixscalar
