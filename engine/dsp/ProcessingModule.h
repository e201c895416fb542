#pragma once

// Design note: the DSP module library (engine/dsp).
//
// Every filter and effect of the engine is a ProcessingModule: an object that
// processes up to 16 channels in sub-blocks of at most 1024 frames, reading
// its inputs and writing its outputs through channel pointers its owner sets.
// Owners are the group (insert effects and filters, with byte copies in every
// voice), the program (8 insert and 8 send slots) and the engine's outputs
// (4 insert slots each). The filter branch (FilterModule, BlockFilter) adds
// the cutoff and resonance machinery and the control-rate driver; the
// modulators stand beside this branch on DspObject.
//
// A block through a module:
//   - Insert: the owner points the outputs at the inputs (processing in
//     place), calls SetBlockLength and Process (set, replace). Effects write
//     their wet result to scratch set `set` and finish with MixToOutputs,
//     which applies the ramped output gain and adds the captured dry signal;
//     filters write their outputs directly.
//   - Send: the module owns its input (channel block 0). Before the voices
//     render, the program clears it (ClearChannelBuffers) and marks the
//     module inactive; feeders add their signal into the inputs, or through
//     the input ring to line it up with the program's latency; then the
//     program takes the ring's next frames (TakeFromInputRing) and processes
//     the module in place.
//
// Memory. Nothing here allocates on the audio thread. The engine owns one
// zero-filled processing area of PROCESSING_AREA_BYTES that SetBufferBase
// divides for every module (three scratch sets of 16 channel buffers and
// five private buffers); all modules share it, so its contents are valid only
// from a write to the read that follows within one operation. Channel
// blocks, the dry block and the input ring are the module's own, taken from
// the engine memory pool by the owner before processing starts.
//
// Threads. Owners create, configure and destroy modules on the control
// thread while no render thread can reach them, and swap or copy them under
// the engine lock. A module is processed by one render thread at a time
// (voice copies are separate objects). The input ring is the one shared
// structure: feeders on either render thread and the consumer meet under
// `ringLock`.

#include "engine/base/MemoryBlock.h"
#include "engine/base/StaggeredLayout.h"
#include "engine/dsp/DspObject.h"
#include "gp/src/Common/GP_CriticalSection.h"

#include <algorithm>
#include <cstdint>

class ProcessingModule : public DspObject
{
public:
    static constexpr int32_t MAX_CHANNELS = 16;
    static constexpr int32_t BLOCK_FRAMES = 1024; // frames in one sub-block and in one channel buffer
    // A channel block (channelBlocks, dryBlock) holds channel c
    // c * CHANNEL_STRIDE floats past its first channel, which a lead places
    // at one of a few offsets within a 4096-byte page (StaggeredLayout.h).
    static constexpr int32_t CHANNEL_STRIDE = BLOCK_FRAMES + STAGGER_GAP_FLOATS;
    // The bytes of a block of `channels` channels (0 for none).
    static uint32_t ChannelBlockBytes(int32_t channels) noexcept;
    // Channel c of a block, null outside the channels it holds.
    static float* BlockChannel(const MemoryBlock& block, int32_t channel) noexcept;
    static int32_t BlockChannelCount(const MemoryBlock& block) noexcept;
    static constexpr int32_t SCRATCH_SETS = 3;
    static constexpr int32_t PRIVATE_BUFFERS = 5;
    // Byte offsets of the private buffers in the processing area: three of
    // 1024 floats, then two of 4096 floats.
    static constexpr int32_t PRIVATE_BUFFER_OFFSETS[PRIVATE_BUFFERS] = {196608, 200704, 204800, 208896,
                                                                        225280};
    static constexpr int32_t LARGE_PRIVATE_FLOATS = 4096;
    static constexpr int32_t PROCESSING_AREA_BYTES = 241664;
    // Frames a ring keeps beyond its delay: one sub-block.
    static constexpr int32_t RING_SPARE_FRAMES = BLOCK_FRAMES;
    // Levels below 2^-16 count as silent (the dry path skips them).
    static constexpr float SILENT_LEVEL = 1.52587890625e-05f;

    ProcessingModule() noexcept;
    ~ProcessingModule() override;

    // Stores the rate, then calls Update. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // Copies `bypassed`, `gain`, `dryLevel` and `outputRouting` from another
    // processing module; from any other object only `bypassed`.
    void CopySettings(const DspObject& other) noexcept override;

    // True for modules that want channel buffers of their own also in an
    // insert slot (the send-capable effects). Base: false.
    virtual bool NeedsChannelBuffers() const noexcept;
    // True when Process (set 0, replace), run now with the block set up,
    // leaves every output the input it already is and reads nothing but its
    // own state: a send that does so may take what is added into its inputs
    // after the block as well as before it (DeferredMerge). Base: false.
    // Audio thread.
    virtual bool PassesInPlace() const noexcept;
    // Divides the engine's processing area (PROCESSING_AREA_BYTES, 16-byte
    // aligned): set s, channel c at byte (s * 16 + c) * 4096, then the
    // private buffers at PRIVATE_BUFFER_OFFSETS. Null clears every pointer.
    virtual void SetBufferBase(float* base) noexcept;
    // The module received signal in this block. Any render thread (both
    // may mark one send in the same block).
    virtual void SetActive(bool isActive) noexcept;
    // Base: answers `active`; modules with a tail also answer from their
    // state, and owners keep processing them until it has drained.
    virtual bool IsActive() const noexcept;
    // Frames by which the module delays its signal. Base: 0.
    virtual int32_t GetLatency() const noexcept;
    // Channel pointers; channels outside 0..15 are ignored.
    virtual void SetInput(float* buffer, int32_t channel) noexcept;
    virtual void SetOutput(float* buffer, int32_t channel) noexcept;
    // Frames of the next Process, limited to 0..BLOCK_FRAMES. Audio thread.
    virtual void SetBlockLength(int32_t frames) noexcept;
    // Channel counts, limited to 0..MAX_CHANNELS. SetChannelCount sets both.
    virtual void SetChannelCount(int32_t count) noexcept;
    virtual void SetInputCount(int32_t count) noexcept;
    virtual void SetOutputCount(int32_t count) noexcept;
    // Called by the program right before it processes a send. Base: nothing.
    virtual void PrepareBlock() noexcept;
    // Processes `blockLength` frames of the inputs. Effects write their wet
    // result to scratch set `set` (0..2) and finish with MixToOutputs (set,
    // blockLength, replace); filters write the outputs directly, replacing
    // them or adding to them. Audio thread.
    virtual void Process(int32_t set, bool replace) noexcept = 0;
    // Recomputes what depends on the settings and the rate. Base: restarts
    // the control-step count (`framesSinceUpdate` = 0).
    virtual void Update() noexcept;
    // Target of the output gain; MixToOutputs ramps towards it.
    virtual void SetGain(float newGain) noexcept;

    // Moves the wet result of scratch set `set` into the outputs with the
    // output gain, replacing or adding, then adds the dry signal that
    // MixDryToBuffer captured in this block (once: the capture is used up).
    // The gain ramps only while GainsDiffer (currentGain, gain) answers true
    // at the start of the call; the ramp carries on from channel to channel.
    // A set outside 0..2 does nothing. Audio thread.
    void MixToOutputs(int32_t set, int32_t count, bool replace) noexcept;
    // Captures the dry signal of this block into the module's dry block,
    // scaled by the ramped `dryLevel`: from input c, or from buffer c of
    // scratch set `set` when fromScratch is true, for every output channel.
    // Does nothing for a send (`usedAsSend`), when both `dryLevel` and
    // `currentDryLevel` are silent, or without a dry block (modules get one
    // with their channel buffers); a replacing call that writes nothing also
    // drops an earlier capture. Audio thread.
    void MixDryToBuffer(int32_t set, int32_t count, bool replace, bool fromScratch) noexcept;
    // Sizes channel block `block` (0 or 1) for `channels` channels of
    // BLOCK_FRAMES floats, zero-filled, and points input and output c of
    // every channel below `channels` at channel c of block 0 (null when block
    // 0 has no storage): such a module processes in place. Block 0 comes
    // with a dry block of the same size. False when storage could not be
    // had. Control thread.
    bool AllocateChannelBuffers(int32_t block, int32_t channels) noexcept;
    // Adds the first `count` frames of channels 0..channels - 1 of block 1
    // into block 0 (the second render thread's share of a send's input) and
    // leaves those frames of every channel of block 1 zero: nothing reads
    // block 1 after the merge, so the next ClearChannelBuffers finds it
    // clear (its mark drops once the merge covered it). While trimmed
    // clears are off it only adds. Audio thread.
    void MergeChannelBlocks(int32_t channels, int32_t count) noexcept;
    // The last read of a send's result in its sub-block: output c added
    // into dst[c] at `gain` for c < channels, as MixChannels adds equal
    // channel counts (a gain of exactly 1 adds without the product), and
    // every channel of block 0 left zero over those frames (its mark drops
    // once they cover it). False, with nothing done, unless `channels` is
    // the output count and the outputs are block 0's channels (a send
    // processed in place), or while trimmed clears are off. Audio thread.
    // A share merge still put off (deferredMerge) goes into the same pass
    // where it can (a gain of 1, every channel of both blocks mixed, the
    // merge within the mixed frames); otherwise it runs first.
    bool MixOutputsAndClear(float* const* dst, int32_t channels, int32_t count, float gain) noexcept;
    // Runs the share merge put off in deferredMerge, if one waits: every
    // reader of block 0 but MixOutputsAndClear takes it first. Audio thread.
    void TakeDeferredMerge() noexcept;
    // Zeroes both channel blocks: only the leading frames that writers
    // marked since the last clear (MarkChannelFrames; past them a block is
    // zero already), or the whole blocks while trimmed clears are off.
    // Audio thread, before feeders add.
    void ClearChannelBuffers() noexcept;
    // Anyone who writes into channel block `block` (0 or 1) outside this
    // class first marks how many leading frames the write may reach: a
    // feeder handed the buffer for a sub-block, the send processed in place.
    // The render thread of that block's share.
    void MarkChannelFrames(int32_t block, int32_t frames) noexcept
    {
        if (block >= 0 && block <= 1 && frames > heldFrames[block])
            heldFrames[block] = std::min(frames, BLOCK_FRAMES);
    }

    // Creates the ring lock once; the ring operations do nothing before.
    // False when no lock could be had. Control thread.
    bool EnableInputRing() noexcept;
    // Sizes the input ring for a delay of `delay` frames (negative counts as
    // 0) and the current input count: delay + RING_SPARE_FRAMES frames per
    // channel, zero-filled, read position 0. The same length and channel
    // count again keep the contents and the read position. Feeders and the
    // consumer skip their work while the storage is replaced. Control thread.
    void SetInputRingLength(int32_t delay) noexcept;
    // Adds `count` frames of each source channel into the ring, `delay`
    // frames after the read position, for every input channel the ring was
    // sized for (null sources are skipped). Any render thread.
    void AddToInputRing(const float* const* sources, int32_t delay, int32_t count) noexcept;
    // Moves `count` frames (at most BLOCK_FRAMES) from the read position into
    // the inputs, zeroes what it took and advances the read position.
    // Audio thread.
    void TakeFromInputRing(int32_t count) noexcept;

    // True while the output stage (MixToOutputs with replace) leaves outputs
    // that are their scratch buffers as they are: the level at 1 and not
    // moving, no dry signal pending.
    bool OutputStageLeavesInPlace() const noexcept;
    // Starts the ramps where their targets are (`currentGain` = `gain`,
    // `currentDryLevel` = `dryLevel`): owners call it after setting up a new
    // or re-initialised module, so its first block is not ramped.
    void SettleRamps() noexcept;
    // Channel c of the dry block, or null. For effects with a dry stage of
    // their own.
    float* DryBuffer(int32_t channel) const noexcept;
    // Channels the input ring holds (0 without a ring).
    int32_t GetRingChannelCount() const noexcept { return ringChannels; }
    // Adds frames to `framesSinceUpdate`, wrapping at 2^32: the control-step
    // grid (multiples of 32) stays aligned however long a module runs.
    void AdvanceFrames(int32_t frames) noexcept;
    // Frames to the next control-step boundary (1..32).
    int32_t FramesToControlStep() const noexcept;

    float* inputs[MAX_CHANNELS] = {};
    float* outputs[MAX_CHANNELS] = {};
    // The module's own channel buffers: block 0 backs inputs and outputs,
    // block 1 collects the second render thread's share of a send's input.
    MemoryBlock channelBlocks[2];
    // Leading frames of each channel block that may hold signal; past them
    // the block is zero.
    int32_t heldFrames[2] = {};
    // Frames of block 1 that MergeChannelBlocks is still to add into block 0
    // (a send that passes its block in place; the owner puts the merge off
    // and its last reader takes it). ClearChannelBuffers drops it.
    int32_t deferredMerge = 0;
    // The captured dry signal of the current block (MixDryToBuffer); never
    // one of the module's input or output buffers.
    MemoryBlock dryBlock;
    MemoryBlock inputRing;
    int32_t ringReadPosition = 0;
    int32_t ringLength = 0; // frames; 0: no ring
    GP_CriticalSection ringLock;
    uint8_t ringEnabled = 0;
    uint8_t ringResizing = 0;
    uint8_t dryPending = 0; // MixDryToBuffer captured a dry signal for MixToOutputs
    int32_t blockLength = 0;
    float gain = 1.0f;
    int32_t framesSinceUpdate = 0;
    float dryLevel = 0.0f;
    int32_t inputCount = 2;
    int32_t outputCount = 2;
    float currentGain = 1.0f;
    float currentDryLevel = 0.0f;
    // Wet results and staging buffers in the processing area: the result of
    // set s, channel c goes to scratchSets[s][c]; set 2 also stages the
    // signal that owners feed into the input ring.
    float* scratchSets[SCRATCH_SETS][MAX_CHANNELS] = {};
    // Private working buffers of the effect algorithms: three of 1024 floats,
    // two of 4096 floats.
    float* scratch[PRIVATE_BUFFERS] = {};
    // Set during Process while coefficients still move towards their targets.
    uint8_t gliding = 0;
    uint8_t active = 0;
    // Installed in a program's send slot: the dry path is off.
    uint8_t usedAsSend = 0;
    // Engine output that receives the result; -1: the owner's own output.
    int32_t outputRouting = -1;

private:
    int32_t ringChannels = 0; // input channels the ring storage holds
    int32_t dryChannels = 0;  // channels the dry block holds
};

// ClearChannelBuffers zeroes only the frames marked as written while this
// switch is on (the default), and the last reads of a sub-block (the share
// merges, the slot bus's mix into its output, a send's return mixed into an
// output) clear what they read. Off, every clear zeroes its buffers whole
// and the last reads only read, with the mix kernels: the reference the
// trimmed clears are tested against. Meant for tests and benchmarks on the
// control thread while no audio runs.
void SetTrimmedChannelClearsEnabled(bool on) noexcept;
bool TrimmedChannelClearsEnabled() noexcept;

// dst[i] += src[i], then src[i] = +0, for i in 0..count - 1 (nothing for a
// count of 0 or less): the merge of a share buffer that is read once, with
// its clear folded into the pass that reads it. The sums are those of
// MixAdd, bit for bit, on either path. The buffers must not overlap; any
// alignment. Audio thread (either render thread, on buffers of its own).
void AddAndClearSource(float* dst, float* src, int32_t count) noexcept;
// AddAndClearSource, answering the largest |src[i]| as PeakMagnitude does
// (0 for an empty block; a not-a-number never wins): a bus metered and
// mixed into its output by its last reader of the sub-block.
float AddPeakAndClearSource(float* dst, float* src, int32_t count) noexcept;
// dst[i] += src[i] * gain (the product rounded first, as MixAddGainRamp at a
// constant gain, bit for bit), then src[i] = +0.
void AddScaledAndClearSource(float* dst, float* src, float gain, int32_t count) noexcept;
// dst[i] += first[i] + second[i] (the pair's sum rounded first), then both
// sources +0: a share merge (AddAndClearSource of second into first) and
// the mix of the sum (AddAndClearSource) in one pass, bit for bit. No two of
// the buffers may overlap.
void AddPairAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept;
// AddPairAndClearSources, answering the largest |first[i] + second[i]|: the
// merge and the metered mix of the sum (AddPeakAndClearSource).
float AddPairPeakAndClearSources(float* dst, float* first, float* second, int32_t count) noexcept;

// The kernel table behind the five: the plain loops, the four-wide bodies
// (ProcessingModule_SSE2.cpp) and the eight-wide ones
// (ProcessingModule_AVX.cpp; null members when the build has no AVX body).
// The vector path takes the AVX bodies where the processor runs them.
struct ChannelMergeKernels
{
    void (*addAndClearSource)(float* dst, float* src, int32_t count) noexcept;
    float (*addPeakAndClearSource)(float* dst, float* src, int32_t count) noexcept;
    void (*addScaledAndClearSource)(float* dst, float* src, float gain, int32_t count) noexcept;
    void (*addPairAndClearSources)(float* dst, float* first, float* second, int32_t count) noexcept;
    float (*addPairPeakAndClearSources)(float* dst, float* first, float* second, int32_t count) noexcept;
};
extern const ChannelMergeKernels channelMergePlainKernels;
extern const ChannelMergeKernels channelMergeSse2Kernels;
extern const ChannelMergeKernels channelMergeAvxKernels;
