/*
 * Supplies the root's default behaviour, mostly plain field updates, and hands pooled modules back
 * to their pool.
 */
#include "engine/dsp/DspObject.h"

DspObject::DspObject() noexcept = default;

DspObject::~DspObject() = default;

void DspObject::SetSampleRate(float rate) noexcept
{
    sampleRate = rate;
}

void DspObject::SetSampleRateNoUpdate(float rate) noexcept
{
    sampleRate = rate;
}

void DspObject::CopySettings(const DspObject& other) noexcept
{
    bypassed = other.bypassed;
}

bool DspObject::IsSameKind(const DspObject& other) const noexcept
{
    return identity == other.identity;
}

void DspObject::Reset() noexcept
{
    parametersChanged = 0;
}

void DestroyModuleInPool(MemoryPool& pool, DspObject* module) noexcept
{
    if (module == nullptr)
        return;
    // The storage starts at the most-derived object.
    void* storage = dynamic_cast<void*>(module);
    // The cast has to come first, since dynamic_cast needs a live object; the storage is freed
    // only after the destructors finish.
    module->~DspObject();
    pool.Free(storage);
}
