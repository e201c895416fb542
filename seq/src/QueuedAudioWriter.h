#pragma once

// A writer that passes its blocks on to another writer (the target, such as
// the WAV writer) on a thread of its own, so that the thread that renders
// does not wait for the conversion and the file writes.
//
// Blocks go through a ring of a fixed number of slots, each holding one
// block of up to `maxFrames` frames of every channel, all of it allocated by
// Start. WriteBlock copies the block into the next free slot (a longer block
// takes several) and returns at once; when every slot is still waiting to be
// written it waits for the writer thread to free one, so the memory stays
// bounded whatever the speed of the disk. The writer thread writes the slots
// in the order they were filled. WriteBlock never allocates.
//
// Failures come out at the end: once the target refuses a block, the writer
// thread drops every later block, and WriteBlock answers 0 from then on.
// Finish writes what is queued, ends the thread and answers whether the
// target took every frame that WriteBlock accepted; FramesWritten counts the
// frames the target took.
//
// Threads: construction, Start, Finish and destruction on one thread; the
// blocks (WriteBlock, SetPosition) from one thread, the producer, which may
// be another than the one that started it. The target is touched only by
// the writer thread while it runs, and by the producer in SetPosition after
// the ring has drained. The slot counters are the only state both threads
// write; each is written by one side alone, and a side sleeps on its gate
// only while the other has nothing for it.

#include "seq/src/AudioFileWriter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QueuedAudioWriter : public AudioFileWriter
{
public:
    static constexpr uint32_t DEFAULT_SLOTS = 8;
    static constexpr uint32_t MAX_CHANNELS = 32;

    // Blocks of `channels` channels (1 to MAX_CHANNELS), cut into slots of at most `maxFrames`
    // frames; `slots` slots (at least 1). Takes the target's format.
    QueuedAudioWriter(AudioFileWriter& target, uint32_t channels, uint32_t maxFrames,
                      uint32_t slots = DEFAULT_SLOTS);
    // Finishes a writer that still runs.
    ~QueuedAudioWriter() override;

    // Allocates the slots and starts the writer thread; false (nothing
    // running, every block refused) when either fails.
    bool Start();
    bool IsRunning() const noexcept { return running; }

    // Queues the block (its channels beyond the writer's are dropped, the
    // ones it lacks are silence); the block's frame count, or 0 when the
    // writer does not run or the target has failed.
    uint32_t WriteBlock(const AudioBlock& block) override;
    // Waits until every queued block is written, then sets the target's
    // position; the target's answer (0 when the writer does not run).
    int32_t SetPosition(uint32_t frameIndex) override;

    // Writes every queued block, ends the writer thread and answers whether
    // the target took every frame accepted. Safe to call more than once.
    bool Finish();

    uint64_t FramesAccepted() const noexcept { return accepted; }
    // Frames the target took; final after Finish.
    uint64_t FramesWritten() const noexcept { return written.load(std::memory_order_acquire); }
    // Whether the target refused a block.
    bool TargetFailed() const noexcept { return failed.load(std::memory_order_acquire); }

private:
    // Waits until a slot is free; its index.
    uint32_t NextFreeSlot() noexcept;
    // Hands the next slot to the writer thread, waking it when asked or when
    // half the ring waits.
    void Publish(bool wake) noexcept;
    // Waits until the writer thread has written every filled slot.
    void Drain() noexcept;
    void WriterLoop() noexcept;
    float* SlotChannel(uint32_t slot, uint32_t channel) const noexcept;

    AudioFileWriter& target;
    const uint32_t channelCount;
    const uint32_t slotFrames;
    const uint32_t slotCount;
    std::unique_ptr<float[]> samples;     // slotCount x channelCount x slotFrames
    std::unique_ptr<uint32_t[]> frames;   // frames held by each slot
    std::thread thread;
    bool running = false;
    uint64_t accepted = 0; // producer only

    // Slots filled and slots written so far (both only grow, modulo 2^32):
    // the producer alone stores `filled`, the writer thread alone `emptied`.
    // A slot filled with END_FRAMES ends the writer thread.
    std::atomic<uint32_t> filled{0};
    std::atomic<uint32_t> emptied{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> written{0};

    // Where one side sleeps until the other moves its counter: the sleeper
    // marks itself and looks again under the lock, and the other side takes
    // the lock to wake it only when it is marked, so a block passes without
    // a lock or a system call while the writer keeps up. Nothing spins.
    class Gate
    {
    public:
        template <typename Ready> void Sleep(Ready ready)
        {
            if (ready())
                return;
            std::unique_lock<std::mutex> guard(lock);
            sleeping.store(true, std::memory_order_seq_cst);
            moved.wait(guard, ready);
            sleeping.store(false, std::memory_order_relaxed);
        }
        void Wake()
        {
            if (!sleeping.load(std::memory_order_seq_cst))
                return;
            std::lock_guard<std::mutex> guard(lock);
            moved.notify_one();
        }

    private:
        std::mutex lock;
        std::condition_variable moved;
        std::atomic<bool> sleeping{false};
    };
    Gate dataGate;  // the writer thread waits for a filled slot
    Gate spaceGate; // the producer waits for a free slot
};
