/*
 * Supplies do-nothing defaults for the optional hooks and a list check that treats a null pointer
 * as no buffer.
 */
#include "engine/playmodes/PlaybackSource.h"

#include "engine/base/MemoryBlock.h"

PlaybackSource::PlaybackSource() noexcept = default;

PlaybackSource::~PlaybackSource() = default;

void PlaybackSource::SetWorkMemory(void*) noexcept {}

void PlaybackSource::OnKeyRelease() noexcept {}

bool PlaybackSource::HasBuffer() const noexcept
{
    return segmentList != nullptr && segmentList->IsAllocated();
}
