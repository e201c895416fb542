#include "engine/effects/EffectFactory.h"

#include "engine/dsp/DspObject.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/InverterEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"

ProcessingModule* CreateEffectModule(MemoryPool& pool, EffectType type) noexcept
{
    switch (type)
    {
    case EffectType::COMPRESSOR:
        return CreateModuleInPool<CompressorEffect>(pool);
    case EffectType::LIMITER:
        return CreateModuleInPool<LimiterEffect>(pool);
    case EffectType::INVERTER:
        return CreateModuleInPool<InverterEffect>(pool);
    case EffectType::SHAPER:
        return CreateModuleInPool<ShaperEffect>(pool);
    case EffectType::LOFI:
        return CreateModuleInPool<LoFiEffect>(pool);
    case EffectType::STEREO:
        return CreateModuleInPool<StereoModellerEffect>(pool);
    case EffectType::DISTORTION:
        return CreateModuleInPool<DistortionEffect>(pool);
    case EffectType::SEND_LEVELS:
        return CreateModuleInPool<SendLevelsEffect>(pool);
    default:
        return nullptr;
    }
}
