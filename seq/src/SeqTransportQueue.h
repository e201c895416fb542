#pragma once

// The transport requests that control threads send to a graph's block step:
// a fixed ring of small commands with one consumer (the thread that runs the
// block step) and producers serialised by a lock of their own. The consumer
// never takes that lock, never waits and never allocates.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct SeqTransportCommand
{
    enum class Kind : uint8_t
    {
        START,      // flag: rewind first
        STOP,       // flag: rewind
        TEMPO,      // tempo in beats per minute
        LOOP,       // flag: on; loopLength in clocks when not negative
        NOTES_OFF,  // note-offs for every held note
    };

    Kind kind = Kind::STOP;
    bool flag = false;
    float tempo = 0.0f;
    double loopLength = -1.0;
    // Transport requests are numbered from 1 so that readers can tell
    // whether the latest one has been carried out.
    uint64_t sequence = 0;
};

class SeqTransportQueue
{
public:
    static constexpr uint32_t CAPACITY = 256;

    // False when the ring is full: the command is dropped and counted.
    // Control threads.
    bool Push(const SeqTransportCommand& command)
    {
        std::lock_guard<std::mutex> guard(producerLock);
        const uint32_t tail = writeIndex.load(std::memory_order_relaxed);
        if (tail - readIndex.load(std::memory_order_acquire) >= CAPACITY)
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots[tail % CAPACITY] = command;
        writeIndex.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Takes the oldest command; false when there is none. The consuming
    // thread only.
    bool Pop(SeqTransportCommand& command) noexcept
    {
        const uint32_t head = readIndex.load(std::memory_order_relaxed);
        if (head == writeIndex.load(std::memory_order_acquire))
            return false;
        command = slots[head % CAPACITY];
        readIndex.store(head + 1, std::memory_order_release);
        return true;
    }

    bool IsEmpty() const noexcept
    {
        return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
    }
    uint32_t DroppedCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    std::array<SeqTransportCommand, CAPACITY> slots{};
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
    std::atomic<uint32_t> dropped{0};
    std::mutex producerLock;
};
