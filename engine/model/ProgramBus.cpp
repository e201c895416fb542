/*
 * Holds back a program's dry signal by a set number of frames, using a ring beside the two share
 * buses. In each block WriteDelay adds the share-0 bus ahead of the read position, then MixDelayed
 * plays, zeroes and advances; in the reverse order the sound would come a further block late.
 * Resizing marks the ring busy, so both calls do nothing until it ends.
 */
#include "engine/model/ProgramBus.h"

#include "engine/base/MixKernels.h"

#include <algorithm>
#include <cstring>

// Holds the ring's lock: a flag both sides take only for a few operations.
class ProgramBus::RingGuard
{
public:
    // Spins until the flag was clear. It is not reentrant: a second guard on the same thread would
    // spin forever, hence the inner scopes in Free and ResizeDelay.
    explicit RingGuard(std::atomic<bool>& flag) noexcept : flag(flag)
    {
        while (flag.exchange(true, std::memory_order_acquire))
        {
        }
    }
    ~RingGuard() { flag.store(false, std::memory_order_release); }
    RingGuard(const RingGuard&) = delete;
    RingGuard& operator=(const RingGuard&) = delete;

private:
    std::atomic<bool>& flag;
};

bool ProgramBus::Allocate(int32_t channels, bool twoShares)
{
    if (channels < 0 || channels > MAX_BUS_CHANNELS)
        return false;
    if (!shares[0].Allocate(channels))
        return false;
    if (!shares[1].Allocate(twoShares ? channels : 0))
        return false;
    written = 0;
    activeFrames = 0;
    return true;
}

void ProgramBus::Free() noexcept
{
    shares[0].Free();
    shares[1].Free();
    {
        RingGuard guard(ringLock);
        ringBusy = true;
    }
    ring.Free();
    delayLength = 0;
    readPosition = 0;
    RingGuard guard(ringLock);
    ringBusy = false;
}

bool ProgramBus::ResizeDelay(int32_t channels, int32_t delayFrames)
{
    {
        RingGuard guard(ringLock);
        // The lock is dropped again before allocating, so the audio thread never spins for the
        // length of an allocation.
        ringBusy = true;
    }
    bool done = true;
    if (delayFrames <= 0 || channels <= 0)
    {
        ring.Free();
        // The sum is taken in 64 bits, as a delay near INT32_MAX would overflow before the limit
        // could reject it.
        delayLength = 0;
    }
    else if (int64_t(delayFrames) + BUS_FRAMES > INT32_MAX / MAX_BUS_CHANNELS / 4 ||
             !ring.Allocate(std::min(channels, MAX_BUS_CHANNELS), delayFrames + BUS_FRAMES))
    {
        ring.Free();
        delayLength = 0;
        done = false;
    }
    else
    {
        delayLength = delayFrames;
    }
    readPosition = 0;
    RingGuard guard(ringLock);
    ringBusy = false;
    return done;
}

void ProgramBus::WriteDelay(int32_t frames) noexcept
{
    RingGuard guard(ringLock);
    if (ringBusy || !ring.IsAllocated() || !shares[0].IsAllocated() || delayLength <= 0)
        return;
    int32_t length = ring.FramesPerChannel();
    int32_t n = std::min(frames, BUS_FRAMES);
    // With delay 100, length 1124 and read position 600, 1024 frames start at 700: 424 up to the
    // end, 600 from the front, stopping just short of the read position.
    int32_t start = (readPosition + delayLength) % length;
    int32_t channels = std::min(ring.ChannelCount(), shares[0].ChannelCount());
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* src = shares[0].Channel(c);
        float* dst = ring.Channel(c);
        int32_t first = std::min(n, length - start);
        MixAdd(dst + start, src, first);
        MixAdd(dst, src + first, n - first);
    }
}

void ProgramBus::MixDelayed(float* const* dst, int32_t dstCount, const float* gains, int32_t frames) noexcept
{
    RingGuard guard(ringLock);
    if (ringBusy || !ring.IsAllocated() || delayLength <= 0)
        return;
    int32_t length = ring.FramesPerChannel();
    int32_t n = std::min(frames, BUS_FRAMES);
    int32_t first = std::min(n, length - readPosition);
    int32_t channels = std::min(ring.ChannelCount(), dstCount);
    for (int32_t c = 0; c < channels; ++c)
    {
        float* src = ring.Channel(c);
        MixAddGainRamp(dst[c], src + readPosition, gains[c], nullptr, first);
        MixAddGainRamp(dst[c] + first, src, gains[c], nullptr, n - first);
    }
    // Covers ring channels without a destination too: WriteDelay adds, so frames left here would
    // sound again a lap later.
    for (int32_t c = 0; c < ring.ChannelCount(); ++c)
    {
        float* src = ring.Channel(c);
        std::memset(src + readPosition, 0, size_t(first) * sizeof(float));
        std::memset(src, 0, size_t(n - first) * sizeof(float));
    }
    readPosition = (readPosition + n) % length;
}
