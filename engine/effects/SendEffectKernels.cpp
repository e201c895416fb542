/*
 * Hands out the table of chorus and reverb entry points for the current state of the vector-path
 * switch, which is asked again on each call, while the vector table itself is put together once.
 */
#include "engine/effects/SendEffectKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/SendEffectScalar.h"

const SendEffectKernels sendEffectPlainKernels = {&sendfx::ChorusPlain, &sendfx::ReverbNetworkPlain};

namespace
{
const SendEffectKernels ChooseVector() noexcept
{
    SendEffectKernels chosen = sendEffectSse2Kernels;
    if (!CpuOffersAvx())
        return chosen;
    if (sendEffectAvxKernels.chorus != nullptr)
        chosen.chorus = sendEffectAvxKernels.chorus;
    if (sendEffectAvxKernels.reverbNetwork != nullptr)
        chosen.reverbNetwork = sendEffectAvxKernels.reverbNetwork;
    return chosen;
}
} // namespace

// Runs as a dynamic initialiser; the SSE2 and AVX tables it reads hold only function addresses, so
// they are ready before it.
const SendEffectKernels sendEffectVectorKernels = ChooseVector();

const SendEffectKernels& SendEffectKernelTable() noexcept
{
    return VectorPathEnabled() ? sendEffectVectorKernels : sendEffectPlainKernels;
}
