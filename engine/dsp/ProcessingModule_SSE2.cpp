// The four-wide bodies (SSE2, which every x86-64 processor has) of
// AddAndClearSource, AddPeakAndClearSource, AddScaledAndClearSource and the
// pair kernels, from the lanes bodies of ChannelMergeLanes.h: the plain
// path's bits.
#include "engine/dsp/ProcessingModule.h"

#include "engine/base/FloatLanes.h"
#include "engine/dsp/ChannelMergeLanes.h"

const ChannelMergeKernels channelMergeSse2Kernels = {&channelmerge::AddAndClearLanes<Sse2FloatLanes>,
                                                     &channelmerge::AddPeakAndClearLanes<Sse2FloatLanes>,
                                                     &channelmerge::AddScaledAndClearLanes<Sse2FloatLanes>,
                                                     &channelmerge::AddPairAndClearLanes<Sse2FloatLanes>,
                                                     &channelmerge::AddPairPeakAndClearLanes<Sse2FloatLanes>};
