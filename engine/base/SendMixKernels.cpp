/*
 * Wraps the scalar send mix as a kernel table and picks between it and the vector table on each
 * call.
 */
#include "engine/base/SendMixKernels.h"

#include "engine/base/VectorPath.h"

namespace
{

void PlainMixIntoSends(const float* const* sources, int channels, const SendFeed* feeds, int feedCount,
                       bool replace, int count) noexcept
{
    // Starts at frame 0; the vector path uses this body only for leftovers, such as frames 8 and 9
    // of 10.
    sendmixscalar::MixIntoSends(sources, channels, feeds, feedCount, replace, 0, count);
}

} // namespace

const SendMixKernels sendMixPlainKernels = {&PlainMixIntoSends};

const SendMixKernels& SendMixKernelTable() noexcept
{
    return VectorPathEnabled() ? sendMixVectorKernels : sendMixPlainKernels;
}
