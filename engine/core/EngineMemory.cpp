// Streaming memory, module scratch and sample path substitution.

#include "engine/core/Engine.h"

#include "engine/base/MemoryPool.h"
#include "engine/content/AlertBox.h"
#include "engine/content/Settings.h"
#include "engine/dsp/DspModuleBase.h"
#include "engine/samples/ExtensionModules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Sizes, allocates and addresses the streaming memory, sets up the scratch regions for modules and
// finds replacements for missing sample files. ComputeStreamingGeometry turns the settings into a
// slot size and count, from which AllocateStreamingMemory rebuilds both blocks while the streaming
// worker is held idle. StreamSlotData later finds a slot with the same stride the block was sized
// by, so the guard size must stay common to both.
constexpr int32_t SLOT_GUARD_BYTES = 128; // per slot, plus once more for the block
// Half of the 128 guard bytes lie before the data and half after it.
constexpr int32_t SLOT_DATA_OFFSET = 64;  // slot i's data within its stretch
constexpr int32_t STREAMING_SCRATCH_AREAS = 16;
constexpr int32_t SCRATCH_REGION_OFFSETS[4] = {0, 0x60000, 0x9b000, 0xa1000};
// Region 0 is the modulators' area (DspModuleBase::SetBufferBase).
static_assert(SCRATCH_REGION_OFFSETS[1] - SCRATCH_REGION_OFFSETS[0] == DspModuleBase::MODULATION_AREA_BYTES);

const char* const STREAMING_ALERT =
    "Could not allocate QSX memory (not enough memory available)!\nAudio engine will be stopped!";
} // namespace

// Easy mode derives slot size and count from one memory amount; otherwise both come from the
// arguments. Either way the results are clamped to at least one slot of one granule.
StreamingGeometry ComputeStreamingGeometry(bool easyMode, int64_t easyModeBytes, int64_t slotBytes,
                                           int64_t slotCount) noexcept
{
    StreamingGeometry g;
    int64_t bytes = slotBytes;
    int64_t total = slotCount;
    if (easyMode)
    {
        // The memory is cut into slots whose size grows with the cube of its
        // distance from the middle of the 12..480 MiB range.
        const uint64_t m = static_cast<uint32_t>(static_cast<int32_t>(easyModeBytes));
        // 12 MiB gives k = 16384 and t = -1, so n = 0, per = 64 and 256 slots of 49152 bytes. 480
        // MiB gives k = 655360 and t = 1, so n = 256, per = 320 and 2048 slots of 245760 bytes.
        const int64_t k = static_cast<int64_t>(m / 768);
        const double t = 2.0 * static_cast<double>(k - 16384) * 1.5650040064102564e-06 - 1.0;
        const double v = std::clamp(0.5 + 128.0 * (t * t * t + 1.0), -1.0e12, 1.0e12);
        const int64_t n = static_cast<int64_t>(v);
        // Below 12 MiB n can turn negative: for 0 bytes it is -20, which leaves per at 44.
        const int64_t per = std::max<int64_t>(n + 64, 1);
        total = k / per;
        bytes = 768 * per;
    }
    g.slotTotal = static_cast<int32_t>(std::clamp<int64_t>(total, 1, Engine::STREAM_SLOT_LIMIT));
    // Rounds down to whole granules; the upper bound keeps the product within int32_t.
    const int64_t granules =
        std::clamp<int64_t>(bytes / Engine::STREAM_SLOT_GRANULE, 1, INT32_MAX / Engine::STREAM_SLOT_GRANULE);
    g.slotBytes = static_cast<int32_t>(granules * Engine::STREAM_SLOT_GRANULE);
    // Computed in 64 bits, as the total can exceed INT32_MAX; AllocateStreamingMemory checks that
    // before narrowing it.
    g.slotsBlockBytes =
        (static_cast<int64_t>(g.slotBytes) + SLOT_GUARD_BYTES) * g.slotTotal + SLOT_GUARD_BYTES;
    g.scratchBytes = static_cast<int64_t>(g.slotBytes) * STREAMING_SCRATCH_AREAS;
    return g;
}

bool Engine::IsStreamingAvailable() const noexcept
{
    return StreamingModuleLoaded();
}

// Rebuilds all streaming memory and voids earlier slot pointers. With suspend false the caller
// must already keep processing off this memory.
void Engine::AllocateStreamingMemory(bool suspend)
{
    if (!IsStreamingAvailable())
        return;
    const SettingsValues& settings = Settings::Values();
    const StreamingGeometry g =
        ComputeStreamingGeometry(settings.qsxEasyMode, settings.qsxEasyModeMem, settings.qsxChannelSlotSize,
                                 settings.qsxNumChannelSlots);
    // The streaming worker fills rings in this memory: it stays idle while
    // the memory is rebuilt.
    StreamingWorker::HoldIdle idle;
    if (suspend)
        Suspend(false);
    streamSlotBytes = g.slotBytes;
    streamSlotTotal = g.slotTotal;
    // Raised before the old blocks are freed and lowered once the new blocks and area pointers are
    // in place; after a failure it stays raised.
    streamingMemoryMissing.store(true);
    streamingSlots.Free();
    streamingScratch.Free();
    // These pointed into the block just freed; if allocation fails they stay null.
    std::fill(std::begin(streamingScratchAreas), std::end(streamingScratchAreas), nullptr);
    std::fill(std::begin(streamSlotMap), std::end(streamSlotMap), 0u);
    nextStreamSlot = 0;
    SetStreamingBufferSize(0);
    SetStreamingBufferSize(static_cast<int64_t>(streamSlotBytes) * STREAMING_SCRATCH_AREAS);

    // Sizes beyond what a block can hold fail like storage that is not there.
    bool ok = g.slotsBlockBytes <= INT32_MAX && g.scratchBytes <= INT32_MAX;
    // Each step runs only if the one before succeeded, so an oversized total never reaches the
    // narrowing cast.
    ok = ok && streamingSlots.Allocate(static_cast<int32_t>(g.slotsBlockBytes), true) == MemoryBlock::DONE;
    ok = ok && streamingScratch.Allocate(static_cast<int32_t>(g.scratchBytes), true) == MemoryBlock::DONE;
    if (ok)
    {
        for (int32_t i = 0; i < STREAMING_SCRATCH_AREAS; ++i)
            streamingScratchAreas[i] = streamingScratch.GetData() + static_cast<size_t>(i) * streamSlotBytes;
        streamingMemoryMissing.store(false);
    }
    else
    {
        // Gives back the first block when just the second failed, so StreamSlotData returns null.
        streamingSlots.Free();
        streamingScratch.Free();
        AlertBox::Show(String(STREAMING_ALERT), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
    }
    if (suspend)
        Resume();
}

// Null for a slot out of range or without memory. With 49152-byte slots, slot 2 starts at 2 *
// 49280 + 64 = 98624.
uint8_t* Engine::StreamSlotData(int32_t slot) const noexcept
{
    if (slot < 0 || slot >= streamSlotTotal || !streamingSlots.IsAllocated())
        return nullptr;
    return streamingSlots.GetData() + static_cast<size_t>(slot) * (streamSlotBytes + SLOT_GUARD_BYTES) +
           SLOT_DATA_OFFSET;
}

void Engine::AllocateModuleScratch()
{
    moduleScratch.SetPool(objectMemoryPool);
    // A block from an earlier call is kept, and just the region pointers are set again.
    if (!moduleScratch.IsAllocated() &&
        moduleScratch.Allocate(MODULE_SCRATCH_BYTES, true) != MemoryBlock::DONE)
        return; // the pool reported the failure; modules then go without scratch
    for (int32_t i = 0; i < 4; ++i)
        moduleScratchRegions[i] = moduleScratch.GetData() + SCRATCH_REGION_OFFSETS[i];
}

// A path that exists is returned as it is, even if a substitution is listed for it. An empty path
// means that no usable file was found.
Path Engine::MapSamplePath(const Path& path) const
{
    if (path.Exists())
        return path;
    for (const PathSubstitution& entry : pathSubstitutions)
    {
        if (!entry.missing.Equals(path))
            continue;
        // The first matching entry decides: if its replacement is gone too, later entries are not
        // tried.
        if (entry.replacement.IsEmpty() || !entry.replacement.Exists())
            return Path();
        return entry.replacement;
    }
    return Path();
}
