/*
 * Gives envelopes their modulator defaults and ignores the one-shot flag by default.
 */
#include "engine/dsp/EnvelopeBase.h"

EnvelopeBase::EnvelopeBase(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    modulatorClass = ModulatorClass::ENVELOPE;
    depthModulationStyle = 1;
    smoothing = 0.2f;
}

void EnvelopeBase::SetVoiceFlag(bool) noexcept {}
