#include "engine/effects/SendEffectKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/SendEffectScalar.h"

const SendEffectKernels sendEffectPlainKernels = {&sendfx::ChorusPlain, &sendfx::ReverbCombsPlain,
                                                  &sendfx::ReverbAllpassPlain};

const SendEffectKernels& SendEffectKernelTable() noexcept
{
    return VectorPathEnabled() ? sendEffectVectorKernels : sendEffectPlainKernels;
}
