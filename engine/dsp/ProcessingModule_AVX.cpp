// The eight-wide bodies (AVX) of AddAndClearSource, AddPeakAndClearSource,
// AddScaledAndClearSource and the pair kernels, from the lanes bodies of
// ChannelMergeLanes.h: the plain path's bits (no fused multiply-add, as this
// file is built for AVX alone). Built without AVX, the table's members stay
// null and the vector path keeps the SSE2 bodies.
#include "engine/dsp/ProcessingModule.h"

#if defined(__AVX__)
#include "engine/base/FloatLanes.h"
#include "engine/dsp/ChannelMergeLanes.h"

const ChannelMergeKernels channelMergeAvxKernels = {
    &channelmerge::AddAndClearLanes<AvxFloatLanes>, &channelmerge::AddPeakAndClearLanes<AvxFloatLanes>,
    &channelmerge::AddScaledAndClearLanes<AvxFloatLanes>, &channelmerge::AddPairAndClearLanes<AvxFloatLanes>,
    &channelmerge::AddPairPeakAndClearLanes<AvxFloatLanes>};
#else
const ChannelMergeKernels channelMergeAvxKernels = {nullptr, nullptr, nullptr, nullptr, nullptr};
#endif
