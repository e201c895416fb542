/*
 * Moves a block's audio between a module's channel blocks, dry block, scratch sets, input ring and
 * outputs. Feeders add into block 0 or 1 or into the ring. Block 1 is merged into block 0 and the
 * ring's frames are copied into the inputs, then a derived Process fills a scratch set that
 * MixToOutputs sends on with its gain and the captured dry signal. The marks in heldFrames tie the
 * clears to the writes: a write has to raise the mark before a trimmed clear can be relied on to
 * find its frames. The free functions at the top pick a plain, SSE2 or AVX kernel on each call and
 * fold the clearing of a buffer into its last read.
 */
#include "engine/dsp/ProcessingModule.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/MixKernels.h"
#include "engine/base/StaggeredLayout.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/ChannelMergeLanes.h"
#include "engine/dsp/GainStageKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

// Relaxed loads and stores are enough because the flag stands alone: no other data is published
// through it.
std::atomic<bool> trimmedChannelClears{true};

int32_t LimitChannels(int32_t count) noexcept
{
    return std::clamp(count, 0, ProcessingModule::MAX_CHANNELS);
}

int32_t LimitFrames(int32_t count) noexcept
{
    return std::clamp(count, 0, ProcessingModule::BLOCK_FRAMES);
}

// Does no range check on the channel; callers stay below ChannelsHeld or dryChannels. The stride
// is larger than BLOCK_FRAMES by the stagger gap, so channels are not packed end to end and must
// not be walked as one run of samples.
float* ChannelOf(const MemoryBlock& block, int32_t channel) noexcept
{
    auto* first = reinterpret_cast<float*>(StaggeredStart(block.GetData(), StaggerKind::CHANNEL_BLOCK));
    return first == nullptr ? nullptr : first + static_cast<size_t>(channel) * ProcessingModule::CHANNEL_STRIDE;
}

// Recovers the channel count from the byte size, the inverse of ChannelBlockBytes. Sizes up to the
// lead answer 0 first, since the unsigned subtraction below would otherwise wrap to a huge count.
int32_t ChannelsHeld(const MemoryBlock& block) noexcept
{
    const uint32_t size = block.GetSize();
    return size <= STAGGER_LEAD_BYTES
               ? 0
               : static_cast<int32_t>((size - STAGGER_LEAD_BYTES) / (ProcessingModule::CHANNEL_STRIDE * sizeof(float)));
}

// One gain stage over `channels` channels: src[c] into dst[c] with the level
// `target`, ramping from `current` when the two differ. Returns the level
// reached. Channels without a source or a destination are skipped.
float ApplyLevel(float* const* dst, const float* const* src, int32_t channels, float current, float target,
                 int32_t count, bool replace) noexcept
{
    const GainStageKernels& kernels = GainStageKernelTable();
    if (!GainsDiffer(current, target))
    {
        // Unity in place leaves every sample as it is (a product with 1 is
        // exact, and the processing never makes denormals for it to flush):
        // the usual case of a send or an effect at its full output level.
        const bool unityInPlace = replace && target == 1.0f;
        // Only the same pointer on both sides is skipped. At unity with different buffers the
        // kernel still has to run, because the samples must reach dst.
        for (int32_t c = 0; c < channels; ++c)
            if (dst[c] != nullptr && src[c] != nullptr && !(unityInPlace && dst[c] == src[c]))
                kernels.applyGain(dst[c], src[c], target, count, replace);
        // The stored level stays where it was although the samples got `target`, so a difference
        // too small for GainsDiffer is kept and not snapped away.
        return current;
    }
    // Each channel starts from the level the previous one returned. If every channel is skipped
    // for a null pointer, the level does not move and the ramp is still to come in a later call.
    for (int32_t c = 0; c < channels; ++c)
        if (dst[c] != nullptr && src[c] != nullptr)
            current = kernels.applyGainRamp(dst[c], src[c], current, target, count, replace);
    return current;
}

} // namespace

void SetTrimmedChannelClearsEnabled(bool on) noexcept
{
    trimmedChannelClears.store(on, std::memory_order_relaxed);
}

bool TrimmedChannelClearsEnabled() noexcept
{
    return trimmedChannelClears.load(std::memory_order_relaxed);
}

namespace
{

// The plain kernels hand the whole range, from 0 to count, to the shared lane routines; the two
// peak forms start their maximum at 0.
void PlainAddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    channelmerge::AddAndClear(dst, src, 0, count);
}

float PlainAddPeakAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    return channelmerge::AddPeakAndClear(dst, src, 0, count, 0.0f);
}

void PlainAddScaledAndClearSource(float* dst, float* src, float gain, int32_t count) noexcept
{
    channelmerge::AddScaledAndClear(dst, src, gain, 0, count);
}

void PlainAddPairAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept
{
    channelmerge::AddPairAndClear(dst, first, second, 0, count);
}

float PlainAddPairPeakAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept
{
    return channelmerge::AddPairPeakAndClear(dst, first, second, 0, count, 0.0f);
}

const ChannelMergeKernels& VectorChannelMergeKernels() noexcept
{
    // Chosen once, on the first call. The null test comes first, so a build without AVX bodies
    // falls through to SSE2 without asking the processor.
    static const ChannelMergeKernels& chosen =
        channelMergeAvxKernels.addAndClearSource != nullptr && CpuOffersAvx() ? channelMergeAvxKernels
                                                                              : channelMergeSse2Kernels;
    return chosen;
}

} // namespace

// The entries are matched to the members of ChannelMergeKernels by position, so a change of order
// there must be repeated here.
const ChannelMergeKernels channelMergePlainKernels = {
    &PlainAddAndClearSource, &PlainAddPeakAndClearSource, &PlainAddScaledAndClearSource,
    &PlainAddPairAndClearSources, &PlainAddPairPeakAndClearSources};

namespace
{
// The merge kernels a call runs: the vector ones unless the vector path is
// switched off.
const ChannelMergeKernels& ChosenChannelMergeKernels() noexcept
{
    // Asked on every call, so switching the vector path takes effect with the next merge.
    return VectorPathEnabled() ? VectorChannelMergeKernels() : channelMergePlainKernels;
}
} // namespace

void AddAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    // An empty or negative count returns before the table is chosen, so no kernel sees a count
    // below 1. The four wrappers that follow do the same.
    if (count <= 0)
        return;
    const ChannelMergeKernels& kernels = ChosenChannelMergeKernels();
    kernels.addAndClearSource(dst, src, count);
}

float AddPeakAndClearSource(float* dst, float* src, int32_t count) noexcept
{
    if (count <= 0)
        return 0.0f;
    const ChannelMergeKernels& kernels = ChosenChannelMergeKernels();
    return kernels.addPeakAndClearSource(dst, src, count);
}

void AddScaledAndClearSource(float* dst, float* src, float gain, int32_t count) noexcept
{
    if (count <= 0)
        return;
    const ChannelMergeKernels& kernels = ChosenChannelMergeKernels();
    kernels.addScaledAndClearSource(dst, src, gain, count);
}

void AddPairAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept
{
    if (count <= 0)
        return;
    const ChannelMergeKernels& kernels = ChosenChannelMergeKernels();
    kernels.addPairAndClearSources(dst, first, second, count);
}

float AddPairPeakAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept
{
    if (count <= 0)
        return 0.0f;
    const ChannelMergeKernels& kernels = ChosenChannelMergeKernels();
    return kernels.addPairPeakAndClearSources(dst, first, second, count);
}

ProcessingModule::ProcessingModule() noexcept
{
    // The pool is set here because AllocateChannelBuffers and SetInputRingLength allocate from
    // these blocks without naming one.
    for (MemoryBlock& block : channelBlocks)
        block.SetPool(objectMemoryPool);
    dryBlock.SetPool(objectMemoryPool);
    inputRing.SetPool(objectMemoryPool);
}

ProcessingModule::~ProcessingModule()
{
    // The lock exists only if EnableInputRing managed to create it.
    if (ringEnabled)
        ringLock.Destroy();
    // The memory blocks free their storage as they are destroyed.
}

void ProcessingModule::SetSampleRate(float rate) noexcept
{
    sampleRate = rate;
    // Update is virtual, so a derived module recomputes its rate-dependent state here; the rate
    // must be stored first.
    Update();
}

void ProcessingModule::CopySettings(const DspObject& other) noexcept
{
    DspObject::CopySettings(other);
    // currentGain and currentDryLevel are not copied, so a running module ramps from its own
    // levels to the copied ones unless SettleRamps follows.
    const auto* module = dynamic_cast<const ProcessingModule*>(&other);
    if (module == nullptr)
        return;
    gain = module->gain;
    dryLevel = module->dryLevel;
    outputRouting = module->outputRouting;
}

bool ProcessingModule::NeedsChannelBuffers() const noexcept
{
    return false;
}

bool ProcessingModule::PassesInPlace() const noexcept
{
    return false;
}

// Mirrors the conditions under which ApplyLevel skips its kernel, so the two have to change
// together. The exact comparison with 1 matters: a gain merely close to 1 still multiplies the
// samples.
bool ProcessingModule::OutputStageLeavesInPlace() const noexcept
{
    // ApplyLevel's unity in place: no product, no ramp.
    return dryPending == 0 && gain == 1.0f && !GainsDiffer(currentGain, gain);
}

void ProcessingModule::SetBufferBase(float* base) noexcept
{
    // The index runs over channels within sets: set 1, channel 2 is buffer 18, which starts at
    // float 18432 or byte 73728.
    for (int32_t s = 0; s < SCRATCH_SETS; ++s)
        for (int32_t c = 0; c < MAX_CHANNELS; ++c)
            scratchSets[s][c] =
                base != nullptr ? base + static_cast<size_t>(s * MAX_CHANNELS + c) * BLOCK_FRAMES : nullptr;
    // The table holds byte offsets while base counts floats, hence the division by 4: 196608
    // becomes float 49152, just past the 48 scratch buffers of 1024 floats.
    for (int32_t i = 0; i < PRIVATE_BUFFERS; ++i)
        scratch[i] = base != nullptr ? base + PRIVATE_BUFFER_OFFSETS[i] / 4 : nullptr;
}

void ProcessingModule::SetActive(bool isActive) noexcept
{
    // Feeders on both render threads may mark a send in the same block.
    std::atomic_ref<uint8_t>(active).store(isActive ? 1 : 0, std::memory_order_relaxed);
}

bool ProcessingModule::IsActive() const noexcept
{
    // The atomic view matches the store in SetActive. It carries the flag alone and orders no
    // buffer contents between threads.
    return std::atomic_ref<const uint8_t>(active).load(std::memory_order_relaxed) != 0;
}

int32_t ProcessingModule::GetLatency() const noexcept
{
    return 0;
}

void ProcessingModule::SetInput(float* buffer, int32_t channel) noexcept
{
    if (channel >= 0 && channel < MAX_CHANNELS)
        inputs[channel] = buffer;
}

void ProcessingModule::SetOutput(float* buffer, int32_t channel) noexcept
{
    if (channel >= 0 && channel < MAX_CHANNELS)
        outputs[channel] = buffer;
}

void ProcessingModule::SetBlockLength(int32_t frames) noexcept
{
    blockLength = LimitFrames(frames);
}

void ProcessingModule::SetChannelCount(int32_t count) noexcept
{
    inputCount = LimitChannels(count);
    outputCount = inputCount;
}

void ProcessingModule::SetInputCount(int32_t count) noexcept
{
    inputCount = LimitChannels(count);
}

void ProcessingModule::SetOutputCount(int32_t count) noexcept
{
    outputCount = LimitChannels(count);
}

void ProcessingModule::PrepareBlock() noexcept {}

void ProcessingModule::Update() noexcept
{
    framesSinceUpdate = 0;
}

void ProcessingModule::SetGain(float newGain) noexcept
{
    gain = newGain;
}

void ProcessingModule::MixToOutputs(int32_t set, int32_t count, bool replace) noexcept
{
    if (set < 0 || set >= SCRATCH_SETS)
        return;
    count = LimitFrames(count);
    const int32_t channels = LimitChannels(outputCount);
    // The level reached is kept, so the next block continues the ramp where this one ended.
    currentGain = ApplyLevel(outputs, scratchSets[set], channels, currentGain, gain, count, replace);
    // The dry signal comes after the wet one because a replacing ApplyLevel would overwrite it. It
    // is added without a factor: dryLevel was applied at capture, and the output gain does not
    // touch it.
    if (dryPending)
    {
        // outputCount can change after the dry block was sized, so the mix stops at the channels
        // the block really holds.
        const int32_t dry = std::min(channels, dryChannels);
        for (int32_t c = 0; c < dry; ++c)
            if (outputs[c] != nullptr)
                MixAdd(outputs[c], ChannelOf(dryBlock, c), count);
        dryPending = 0;
    }
}

void ProcessingModule::MixDryToBuffer(int32_t set, int32_t count, bool replace, bool fromScratch) noexcept
{
    if (usedAsSend)
        return;
    // Both levels must be silent. With a target of 0 and a current level still audible, the
    // capture goes on so that the fade can finish.
    const bool silent = dryLevel < SILENT_LEVEL && currentDryLevel < SILENT_LEVEL;
    if (silent || set < 0 || set >= SCRATCH_SETS || !dryBlock.IsAllocated())
    {
        // A replacing call begins a new capture, so an older one must not reach the outputs. An
        // adding call leaves the earlier capture pending.
        if (replace)
            dryPending = 0; // nothing captured for this block
        return;
    }
    count = LimitFrames(count);
    const int32_t channels = std::min(LimitChannels(outputCount), dryChannels);
    float* dst[MAX_CHANNELS];
    for (int32_t c = 0; c < channels; ++c)
        dst[c] = ChannelOf(dryBlock, c);
    const float* const* src = fromScratch ? scratchSets[set] : inputs;
    currentDryLevel = ApplyLevel(dst, src, channels, currentDryLevel, dryLevel, count, replace);
    dryPending = 1;
}

// The lead is counted once per block, not per channel. Zero channels give 0 bytes rather than a
// bare lead, which lets AllocateChannelBuffers treat 0 as no storage.
uint32_t ProcessingModule::ChannelBlockBytes(int32_t channels) noexcept
{
    channels = LimitChannels(channels);
    return channels == 0 ? 0u
                         : static_cast<uint32_t>(channels) * CHANNEL_STRIDE * sizeof(float) + STAGGER_LEAD_BYTES;
}

float* ProcessingModule::BlockChannel(const MemoryBlock& block, int32_t channel) noexcept
{
    if (!block.IsAllocated() || channel < 0 || channel >= ChannelsHeld(block))
        return nullptr;
    return ChannelOf(block, channel);
}

int32_t ProcessingModule::BlockChannelCount(const MemoryBlock& block) noexcept
{
    return block.IsAllocated() ? ChannelsHeld(block) : 0;
}

bool ProcessingModule::AllocateChannelBuffers(int32_t block, int32_t channels) noexcept
{
    if (block < 0 || block > 1)
        return false;
    channels = LimitChannels(channels);
    const uint32_t bytes = ChannelBlockBytes(channels);
    auto resize = [bytes](MemoryBlock& storage)
    {
        // Storage is kept, contents included, when the size matches and its presence fits: none
        // for 0 bytes, some for more. Otherwise the old storage goes before the new is requested.
        if (storage.GetSize() == bytes && (bytes == 0) != storage.IsAllocated())
            return true;
        storage.Free();
        return bytes == 0 || storage.Allocate(static_cast<int32_t>(bytes), true) == MemoryBlock::DONE;
    };
    // Read before the resize, which changes the size it compares.
    const bool kept = channelBlocks[block].GetSize() == bytes;
    bool ok = resize(channelBlocks[block]);
    if (!kept)
        heldFrames[block] = 0; // new storage comes zero-filled
    if (block == 0)
    {
        // The resize stands left of the && so that the dry block is sized even when the channel
        // block failed.
        ok = resize(dryBlock) && ok;
        dryChannels = ChannelsHeld(dryBlock);
        dryPending = 0;
    }
    // The pointers go to block 0 whichever block was sized. Sizing block 1 for more channels than
    // block 0 holds therefore sets the extra inputs and outputs to null.
    const MemoryBlock& own = channelBlocks[0];
    for (int32_t c = 0; c < channels; ++c)
    {
        float* buffer = own.IsAllocated() && c < ChannelsHeld(own) ? ChannelOf(own, c) : nullptr;
        SetInput(buffer, c);
        SetOutput(buffer, c);
    }
    return ok;
}

void ProcessingModule::MergeChannelBlocks(int32_t channels, int32_t count) noexcept
{
    const MemoryBlock& second = channelBlocks[1];
    count = LimitFrames(count);
    if (!second.IsAllocated() || count == 0)
        return;
    const int32_t held = ChannelsHeld(second);
    // Only channels present in both blocks can be added; the rest of block 1, up to `held`, is
    // just cleared further down.
    const int32_t merged = std::min({LimitChannels(channels), ChannelsHeld(channelBlocks[0]), held});
    // Block 0 is about to receive signal up to `count`, so its mark must cover those frames or a
    // later trimmed clear would leave them behind.
    if (merged > 0)
        MarkChannelFrames(0, count);
    if (!TrimmedChannelClearsEnabled())
    {
        // The reference: block 1 waits for its clear.
        for (int32_t c = 0; c < merged; ++c)
            MixAdd(ChannelOf(channelBlocks[0], c), ChannelOf(second, c), count);
        return;
    }
    for (int32_t c = 0; c < merged; ++c)
        AddAndClearSource(ChannelOf(channelBlocks[0], c), ChannelOf(second, c), count);
    // Channels no feeder reaches are zero already; they are cleared all the
    // same, so that the dropped mark holds for every channel.
    for (int32_t c = merged; c < held; ++c)
        std::memset(ChannelOf(second, c), 0, static_cast<size_t>(count) * sizeof(float));
    // A shorter merge leaves the mark alone. With 512 frames marked and 256 merged, frames 256 to
    // 511 may still hold signal.
    if (count >= heldFrames[1])
        heldFrames[1] = 0;
}

bool ProcessingModule::MixOutputsAndClear(float* const* dst, int32_t channels, int32_t count,
                                          float gain) noexcept
{
    const MemoryBlock& own = channelBlocks[0];
    const int32_t held = ChannelsHeld(own);
    // Every check that can refuse runs before anything is changed, deferredMerge included, so
    // after a false the caller can still merge and mix by another route.
    if (!TrimmedChannelClearsEnabled() || !own.IsAllocated() || channels != LimitChannels(outputCount) ||
        channels > held)
        return false;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c] != ChannelOf(own, c) || dst[c] == nullptr)
            return false;
    count = LimitFrames(count);
    // The put-off share merge: in this pass where it adds exactly what
    // MergeChannelBlocks would (first + second, then that sum into dst),
    // else first.
    const MemoryBlock& second = channelBlocks[1];
    const int32_t merge = LimitFrames(deferredMerge);
    // Taken before it is acted on, so the merge runs once whichever branch follows.
    deferredMerge = 0;
    int32_t paired = 0;
    if (merge > 0)
    {
        // The pair kernel has no gain, so the gain must be 1. Frames of the merge past `count`
        // would have to stay in block 0, which this pass clears. The channel counts must agree so
        // that no channel of block 1 is left unmerged or uncleared, and inputCount must reach
        // `channels` because MergeChannelBlocks adds only that many.
        const bool fused = gain == 1.0f && merge <= count && second.IsAllocated() &&
                           ChannelsHeld(second) == channels && LimitChannels(inputCount) >= channels;
        if (fused)
        {
            MarkChannelFrames(0, merge);
            for (int32_t c = 0; c < channels; ++c)
                AddPairAndClearSources(dst[c], outputs[c], ChannelOf(second, c), merge);
            if (merge >= heldFrames[1])
                heldFrames[1] = 0;
            paired = merge;
        }
        else
            MergeChannelBlocks(inputCount, merge);
    }
    // Frames below `paired` are done already: with a count of 1024 and a fused merge of 256, this
    // loop adds frames 256 to 1023. The scaled branch needs no offset, since a fused merge
    // requires a gain of 1 and `paired` is 0 there.
    for (int32_t c = 0; c < channels; ++c)
    {
        if (gain == 1.0f)
            AddAndClearSource(dst[c] + paired, outputs[c] + paired, count - paired);
        else
            AddScaledAndClearSource(dst[c], outputs[c], gain, count);
    }
    // Channels past the outputs may still hold input: cleared all the same,
    // so that the dropped mark holds for every channel.
    for (int32_t c = channels; c < held; ++c)
        std::memset(ChannelOf(own, c), 0, static_cast<size_t>(count) * sizeof(float));
    // The mark stays when it reaches past `count`, for instance after a longer merge that ran
    // separately above.
    if (count >= heldFrames[0])
        heldFrames[0] = 0;
    return true;
}

void ProcessingModule::TakeDeferredMerge() noexcept
{
    const int32_t frames = deferredMerge;
    // Reset before merging, so a second call in the same block does nothing.
    deferredMerge = 0;
    if (frames > 0)
        MergeChannelBlocks(inputCount, frames);
}

void ProcessingModule::ClearChannelBuffers() noexcept
{
    // A merge still waiting is dropped because the frames it would add are wiped below.
    deferredMerge = 0;
    const bool trimmed = TrimmedChannelClearsEnabled();
    for (int32_t b = 0; b < 2; ++b)
    {
        const MemoryBlock& block = channelBlocks[b];
        // With a mark of 256, trimmed mode zeroes 256 frames per channel and leaves the other 768,
        // which are zero by the rule of heldFrames.
        const int32_t frames = trimmed ? std::clamp(heldFrames[b], 0, BLOCK_FRAMES) : BLOCK_FRAMES;
        heldFrames[b] = 0;
        if (!block.IsAllocated() || frames == 0)
            continue;
        const int32_t channels = ChannelsHeld(block);
        for (int32_t c = 0; c < channels; ++c)
            std::memset(ChannelOf(block, c), 0, static_cast<size_t>(frames) * sizeof(float));
    }
}

bool ProcessingModule::EnableInputRing() noexcept
{
    // Repeated calls keep the existing lock, and a failed creation can be tried again later.
    if (!ringEnabled && ringLock.Create())
        ringEnabled = 1;
    return ringEnabled != 0;
}

void ProcessingModule::SetInputRingLength(int32_t delay) noexcept
{
    if (!ringEnabled)
        return;
    const int32_t channels = LimitChannels(inputCount);
    // A delay the storage size cannot express gets no storage at all.
    const int64_t frames = static_cast<int64_t>(std::max(delay, 0)) + RING_SPARE_FRAMES;
    // Computed in 64 bits, since both products can pass the 32-bit limit. A delay of 2048 with 2
    // channels gives 3072 frames and 24576 bytes.
    const int64_t bytes = frames * 4 * channels;
    const bool representable = frames <= INT32_MAX && bytes <= INT32_MAX;
    const auto length = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
    // An unchanged layout returns without touching the ring, so signal already waiting in it is
    // not lost.
    if (representable && ringLength == length && ringChannels == channels && inputRing.GetSize() == bytes &&
        (bytes > 0) == inputRing.IsAllocated())
        return;

    // Entering the lock waits for a feeder or consumer already inside. After it is released, later
    // ones see the flag and return, so the storage can be replaced without holding the lock during
    // the allocation.
    ringLock.Enter();
    ringResizing = 1;
    ringLock.Leave();

    inputRing.Free();
    bool stored = false;
    if (representable && bytes > 0)
        stored = inputRing.Allocate(static_cast<int32_t>(bytes), true) == MemoryBlock::DONE;
    ringReadPosition = 0;
    ringLength = length;
    // Without storage the channel count is 0, which both ring operations test before they use the
    // data pointer.
    ringChannels = stored ? channels : 0;

    // The flag drops under the lock after all ring fields are written, so whoever enters next sees
    // the new storage, length and position together.
    ringLock.Enter();
    ringResizing = 0;
    ringLock.Leave();
}

void ProcessingModule::AddToInputRing(const float* const* sources, int32_t delay, int32_t count) noexcept
{
    if (!ringEnabled || sources == nullptr)
        return;
    // Held to the end of the function: it keeps the read position fixed while frames are placed
    // and keeps feeders from adding to the same samples at once.
    GP_Lock lock(ringLock);
    if (ringResizing || ringLength <= 0 || ringChannels == 0)
        return;
    // Limited to the ring's length, so the write wraps at most once and never meets its own start.
    count = std::clamp(count, 0, std::min(ringLength, BLOCK_FRAMES));
    // The sum is formed in 64 bits so that a large delay cannot overflow it. With a length of
    // 3072, a read position of 512 and a delay of 2048, the write starts at 2560; of 1024 frames,
    // 512 fit before the end and 512 go to the start.
    const int32_t start =
        static_cast<int32_t>((static_cast<int64_t>(ringReadPosition) + std::max(delay, 0)) % ringLength);
    const int32_t first = std::min(count, ringLength - start);
    const int32_t channels = std::min(LimitChannels(inputCount), ringChannels);
    float* ring = reinterpret_cast<float*>(inputRing.GetData());
    for (int32_t c = 0; c < channels; ++c)
    {
        if (sources[c] == nullptr)
            continue;
        // The ring stores whole channels one after another, each ringLength floats long.
        float* line = ring + static_cast<size_t>(c) * ringLength;
        MixAdd(line + start, sources[c], first);
        MixAdd(line, sources[c] + first, count - first);
    }
}

void ProcessingModule::TakeFromInputRing(int32_t count) noexcept
{
    if (!ringEnabled)
        return;
    GP_Lock lock(ringLock);
    if (ringResizing || ringLength <= 0 || ringChannels == 0)
        return;
    count = std::clamp(count, 0, std::min(ringLength, BLOCK_FRAMES));
    // A take that ended exactly at the ring's end leaves the position equal to ringLength; it is
    // folded back here before it is used as an offset.
    if (ringReadPosition >= ringLength || ringReadPosition < 0)
        ringReadPosition =
            static_cast<int32_t>(static_cast<uint32_t>(ringReadPosition) % static_cast<uint32_t>(ringLength));
    const int32_t channels = std::min(LimitChannels(inputCount), ringChannels);
    float* ring = reinterpret_cast<float*>(inputRing.GetData());
    // The copies below land in the inputs, which are block 0's channels for a module with its own
    // buffers, so the mark goes up first.
    MarkChannelFrames(0, count);
    int32_t done = 0;
    // At most two runs, as `count` does not exceed the ring. From position 2560 of 3072, a take of
    // 1024 copies 512 frames, returns to 0 and copies 512 more, leaving the position at 512.
    while (done < count)
    {
        const int32_t run = std::min(count - done, ringLength - ringReadPosition);
        for (int32_t c = 0; c < channels; ++c)
        {
            float* taken = ring + static_cast<size_t>(c) * ringLength + ringReadPosition;
            // The copy overwrites what the input held in these frames. A null input loses its
            // signal, but its ring frames are still zeroed below.
            if (inputs[c] != nullptr)
                std::memcpy(inputs[c] + done, taken, static_cast<size_t>(run) * sizeof(float));
            // Feeders add rather than store, so a frame left standing would sound again when the
            // ring comes round.
            std::memset(taken, 0, static_cast<size_t>(run) * sizeof(float));
        }
        done += run;
        ringReadPosition += run;
        if (done < count)
            ringReadPosition = 0; // the second run starts at the ring's beginning
    }
}

void ProcessingModule::SettleRamps() noexcept
{
    currentGain = gain;
    currentDryLevel = dryLevel;
}

float* ProcessingModule::DryBuffer(int32_t channel) const noexcept
{
    if (channel < 0 || channel >= dryChannels)
        return nullptr;
    return ChannelOf(dryBlock, channel);
}

void ProcessingModule::AdvanceFrames(int32_t frames) noexcept
{
    // Unsigned addition wraps by definition, where a signed overflow would be undefined. 32
    // divides 2^32, so the control grid keeps its phase across the wrap.
    framesSinceUpdate =
        static_cast<int32_t>(static_cast<uint32_t>(framesSinceUpdate) + static_cast<uint32_t>(frames));
}

int32_t ProcessingModule::FramesToControlStep() const noexcept
{
    // On a boundary the answer is a full step, not 0: a count of 0 gives 32, 31 gives 1 and 33
    // gives 31. A caller that advances by the result therefore always makes progress.
    return 32 - static_cast<int32_t>(static_cast<uint32_t>(framesSinceUpdate) & 31u);
}
