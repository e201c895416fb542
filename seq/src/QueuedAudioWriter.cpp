/*
 * Moves audio from the producer to the writer thread through a ring indexed by two running
 * counters. WriteBlock fills a slot and then raises one counter; WriterLoop passes the slot to the
 * target and then raises the other. That order is what hands over the plain sample and frame
 * arrays without a lock. Drain and Finish use the same counters to wait for, or end, the writer
 * thread.
 */
#include "seq/src/QueuedAudioWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The frame count of the slot that tells the writer thread to end.
constexpr uint32_t END_FRAMES = UINT32_MAX;
} // namespace

// The limits matter later: zero frames per slot would keep WriteBlock looping forever, zero slots
// would divide by zero, and MAX_CHANNELS bounds the pointer array in WriterLoop.
QueuedAudioWriter::QueuedAudioWriter(AudioFileWriter& target, uint32_t channels, uint32_t maxFrames,
                                     uint32_t slots)
    : target(target), channelCount(std::clamp<uint32_t>(channels, 1, MAX_CHANNELS)), slotFrames(std::max<uint32_t>(maxFrames, 1)),
      slotCount(std::max<uint32_t>(slots, 1))
{
    format = target.GetFormat();
}

QueuedAudioWriter::~QueuedAudioWriter()
{
    Finish();
}

bool QueuedAudioWriter::Start()
{
    if (running)
        return true;
    const size_t total = static_cast<size_t>(slotCount) * channelCount * slotFrames;
    samples.reset(new (std::nothrow) float[total]);
    frames.reset(new (std::nothrow) uint32_t[slotCount]());
    if (samples == nullptr || frames == nullptr)
        return false;
    try
    {
        thread = std::thread([this] { WriterLoop(); });
    }
    catch (...)
    {
        return false;
    }
    running = true;
    return true;
}

float* QueuedAudioWriter::SlotChannel(uint32_t slot, uint32_t channel) const noexcept
{
    // With 2 channels and 1024 frames per slot, slot 3, channel 1 starts at (3 * 2 + 1) * 1024 =
    // 7168.
    return samples.get() + (static_cast<size_t>(slot) * channelCount + channel) * slotFrames;
}

uint32_t QueuedAudioWriter::NextFreeSlot() noexcept
{
    const uint32_t next = filled.load(std::memory_order_relaxed);
    if (next - emptied.load(std::memory_order_seq_cst) >= slotCount)
        dataGate.Wake(); // the writer thread may sleep below its wake-up mark
    // With 8 slots, 11 filled and 3 emptied, the ring is full; once emptied reaches 4, slot 11 % 8
    // = 3 is free.
    spaceGate.Sleep([&] { return next - emptied.load(std::memory_order_seq_cst) < slotCount; });
    return next % slotCount;
}

void QueuedAudioWriter::Publish(bool wake) noexcept
{
    // Raised only after the slot's contents are complete, as the writer thread may read them at
    // once. With 8 slots the wake-up mark is 4; with one slot it is 1.
    const uint32_t now = filled.fetch_add(1, std::memory_order_seq_cst) + 1;
    // The writer thread is woken once half the slots are waiting (or when
    // asked), so that it writes several blocks per wake-up.
    if (wake || now - emptied.load(std::memory_order_seq_cst) >= (slotCount + 1) / 2)
        dataGate.Wake();
}

void QueuedAudioWriter::Drain() noexcept
{
    const uint32_t next = filled.load(std::memory_order_relaxed);
    // Fewer than half the slots may be waiting with the writer thread asleep; without this wake
    // both sides would sleep forever.
    dataGate.Wake();
    spaceGate.Sleep([&] { return emptied.load(std::memory_order_seq_cst) == next; });
}

uint32_t QueuedAudioWriter::WriteBlock(const AudioBlock& block)
{
    if (!running || failed.load(std::memory_order_acquire))
        return 0;
    uint32_t offset = 0;
    while (offset < block.frameCount)
    {
        // A block of 2500 frames with slots of 1024 is cut into 1024, 1024 and 452.
        const uint32_t n = std::min(block.frameCount - offset, slotFrames);
        const uint32_t slot = NextFreeSlot();
        for (uint32_t c = 0; c < channelCount; ++c)
        {
            float* to = SlotChannel(slot, c);
            const float* from = c < block.channelCount && block.channels != nullptr ? block.channels[c] : nullptr;
            if (from != nullptr)
                std::memcpy(to, from + offset, sizeof(float) * n);
            else
                std::memset(to, 0, sizeof(float) * n);
        }
        frames[slot] = n;
        Publish(false);
        offset += n;
    }
    accepted += block.frameCount;
    return block.frameCount;
}

int32_t QueuedAudioWriter::SetPosition(uint32_t frameIndex)
{
    if (!running)
        return 0;
    // Once drained, the writer thread has finished with the target, so the producer can call it.
    Drain();
    return target.SetPosition(frameIndex);
}

bool QueuedAudioWriter::Finish()
{
    if (running)
    {
        const uint32_t slot = NextFreeSlot();
        // The end mark takes an ordinary slot behind the queued blocks, so those are written
        // first.
        frames[slot] = END_FRAMES;
        Publish(true);
        thread.join();
        running = false;
    }
    // A block accepted before the failure was noticed still counts in accepted, so dropped frames
    // show up here as a mismatch.
    return !failed.load(std::memory_order_acquire) && written.load(std::memory_order_acquire) == accepted;
}

void QueuedAudioWriter::WriterLoop() noexcept
{
    const float* channels[MAX_CHANNELS] = {};
    for (uint32_t next = 0;; ++next)
    {
        dataGate.Sleep([&] { return filled.load(std::memory_order_seq_cst) != next; });
        const uint32_t slot = next % slotCount;
        const uint32_t count = frames[slot];
        if (count == END_FRAMES)
        {
            emptied.store(next + 1, std::memory_order_seq_cst);
            spaceGate.Wake();
            return;
        }
        // After a failure, slots are still emptied without being written; otherwise a producer
        // waiting for space would never wake.
        if (!failed.load(std::memory_order_relaxed))
        {
            // A target may take part of a block; the rest is offered again
            // until all is taken or it takes nothing.
            uint32_t taken = 0;
            while (taken < count)
            {
                for (uint32_t c = 0; c < channelCount; ++c)
                    channels[c] = SlotChannel(slot, c) + taken;
                AudioBlock block;
                block.channels = channels;
                block.channelCount = channelCount;
                block.frameCount = count - taken;
                const uint32_t took = std::min(target.WriteBlock(block), block.frameCount);
                if (took == 0)
                    break;
                taken += took;
            }
            written.fetch_add(taken, std::memory_order_release);
            if (taken < count)
                failed.store(true, std::memory_order_release);
        }
        // Raised only now because the producer may overwrite the slot as soon as it sees the new
        // count.
        emptied.store(next + 1, std::memory_order_seq_cst);
        spaceGate.Wake();
    }
}
