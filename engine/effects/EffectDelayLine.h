#pragma once

// Design note: the delay-based send effects (engine/effects).
//
// The delay, the chorus and the flanger (ModulatedDelayEffect) and the
// reverb keep their memory in EffectDelayLine rings and their activity in a
// DelayTail. The phaser, the gainer and the convolution module are send
// effects too, but keep no ring of this kind. All of them may sit in a
// program's insert or send slots or in an output's insert slots and answer
// NeedsChannelBuffers, so their owners give them channel buffers of their
// own in every slot.
//
// Memory. A ring holds `length` frames (a power of two) per channel, taken
// from the engine memory pool when the channel count is set (Size), never
// while processing. Sizing to the geometry the ring already has keeps its
// contents; another channel count frees and reallocates it (zero-filled),
// so the sound is lost. A ring marked `noStorage` records the geometry and
// allocates nothing: the settings application builds scratch effects of
// this kind, configures them and hands their settings to the live module
// with CopySettings, which never touches the live module's memory. When an
// allocation fails the ring stays without storage: the effect then leaves
// its wet signal silent, answers IsActive false, and tries again at the next
// channel-count change (or the same count set again).
//
// Tail tracking. A send is processed only while IsActive answers true.
// Every feeder that adds signal in a block calls SetActive (true), which
// arms the tail: every input channel counts as sounding, with its mark one
// lap of the ring ahead of the position the effect reads next. While it
// processes, the effect meets each channel's mark: reaching it counts the
// channel silent (the count drops by one, the mark clears), and every loud
// sample read moves the mark to where it was read. So a channel falls
// silent once the read position has gone round the ring without meeting a
// loud sample. IsActive answers count > 0.
//
// Threads. Rings are sized and cleared on the control thread while no
// render can reach the effect, or on the audio thread by the owner's
// channel-count call before the block. Feeders on both render threads may
// arm the same tail in one block, so the tail's count and marks are relaxed
// atomics; the effect reads and moves them only while it processes, after
// every feeder of the block has finished.

#include "engine/base/MemoryBlock.h"
#include "engine/dsp/ProcessingModule.h"

#include <atomic>
#include <cstdint>

class EffectDelayLine
{
public:
    static constexpr int32_t MAX_CHANNELS = ProcessingModule::MAX_CHANNELS;

    // No storage yet; the storage block draws on the engine memory pool.
    EffectDelayLine() noexcept;
    EffectDelayLine(const EffectDelayLine&) = delete;
    EffectDelayLine& operator=(const EffectDelayLine&) = delete;

    // Sizes the ring for `channelCount` channels (limited to 0..16) of
    // `frames` frames (a power of two). Storage of that geometry stays as it
    // is, contents included. Otherwise the old storage is freed, the mask
    // becomes frames - 1 and, unless `noStorage` is set, channels x frames
    // zero-filled floats are allocated. Positions are not changed. False
    // when storage was wanted and could not be had. Control thread, or the
    // audio thread before a block.
    bool Size(int32_t channelCount, int32_t frames) noexcept;
    // Zero-fills the storage, when there is some.
    void Clear() noexcept;
    // True when the storage holds at least `channelCount` channels.
    bool Holds(int32_t channelCount) const noexcept
    {
        return storage.IsAllocated() && channelCount <= channels && channelData[0] != nullptr;
    }

    MemoryBlock storage;
    // The channel count and frames per channel the storage was sized for.
    int32_t channels = 0;
    int32_t length = 0;
    // Channel c's ring; null without storage.
    float* channelData[MAX_CHANNELS] = {};
    // Set on scratch effects: sizing records the geometry, allocates nothing.
    uint8_t noStorage = 0;
    // Frame indices into every channel's ring; they wrap with `mask`.
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    int32_t mask = 0;
};

// The tail tracking of the delay-based effects (see the design note).
class DelayTail
{
public:
    static constexpr int32_t NONE = -1;

    DelayTail() noexcept { Reset(); }

    // No channel sounds; every mark cleared.
    void Reset() noexcept;
    // Every channel below `channels` sounds, its mark at `position` (the
    // position one lap before the next read). Any render thread.
    void Arm(int32_t channels, int32_t position) noexcept;
    // Channels still counted as sounding (0 or below: none).
    int32_t Count() const noexcept
    {
        return std::atomic_ref<const int32_t>(count).load(std::memory_order_relaxed);
    }
    int32_t Mark(int32_t channel) const noexcept
    {
        return std::atomic_ref<const int32_t>(marks[channel]).load(std::memory_order_relaxed);
    }

    // A channel's mark while its block is processed: take it with Scan,
    // step it frame by frame, and hand it back with Finish.
    struct Scan
    {
        int32_t mark;
        int32_t reached = 0;

        // The frame that reads the ring at `position`, loud or not.
        void Step(int32_t position, bool loud) noexcept
        {
            if (mark == position)
            {
                ++reached;
                mark = NONE;
            }
            if (loud)
                mark = position;
        }
    };
    Scan Begin(int32_t channel) const noexcept { return Scan{Mark(channel)}; }
    void Finish(int32_t channel, const Scan& scan) noexcept;

private:
    int32_t marks[EffectDelayLine::MAX_CHANNELS];
    int32_t count = 0;
};
