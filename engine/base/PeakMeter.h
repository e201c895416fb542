#pragma once

#include <atomic>
#include <cstdint>

// The engine's level meter: a ring of 32 per-block maxima of |sample| x gain
// and the peak taken over from that ring since the user interface last read
// it. The ring moves one slot per rendered sub-block, and the peak follows the
// rendering by delay / 1024 slots (at least one), so the display lines up with
// a signal path that is delay samples late.
//
// A record embedded by value in its owners. Update and Advance run on the
// render threads, ReadAndReset on the user-interface thread, without a lock:
// the ring belongs to the render side, and the peak, the one field both
// sides touch, is an atomic the render side reads and raises with relaxed
// loads and stores (plain moves on x86) and the user interface takes and
// clears in one exchange. A maximum taken over while the user interface
// clears the peak may show one display refresh late. An owner that feeds one
// meter from both render threads serialises that feeding itself.
class PeakMeter
{
public:
    PeakMeter() noexcept = default;
    // Copies the ring and the peak (one atomic read, one atomic write), so a
    // copy may be taken or stored while the user interface reads the meter.
    PeakMeter(const PeakMeter& other) noexcept;
    PeakMeter& operator=(const PeakMeter& other) noexcept;

    static constexpr int RING_SLOTS = 32;
    static constexpr int SAMPLES_PER_SLOT = 1024;

    // Feeds one block of one channel. delay is the lag of the displayed peak
    // in samples (0 to 31 slots of 1024 samples; shorter lags count as one
    // slot, longer ones as 31). With advance the ring moves on to a fresh
    // slot afterwards; owners that feed a meter several times per sub-block
    // pass false and call Advance once per sub-block. Audio thread.
    void Update(const float* samples, int count, int delay, float gain, bool advance) noexcept;
    // The same, for a block whose max |x| x gain the caller found already.
    void UpdateWithPeak(float blockPeak, int delay, bool advance) noexcept;

    // Moves the ring to its next slot and clears that slot. Audio thread.
    void Advance() noexcept;

    // Raises the peak to level when that is higher (the merge of a second
    // feeder's meter). Audio thread.
    void RaisePeak(float level) noexcept;

    // Returns the display level (0..1, about 54 dB on a log2 scale) of the
    // peak gathered since the last call, and clears the peak. User-interface
    // thread.
    float ReadAndReset() noexcept;

    // The display level for a linear peak (what ReadAndReset returns): 0
    // below 2^-9, 1 at full scale and above.
    static float DisplayLevel(float peak) noexcept;

    float history[RING_SLOTS] = {};
    std::atomic<float> peak{0.0f};
    int32_t index = 0;

    static_assert(std::atomic<float>::is_always_lock_free, "the peak is shared with the audio thread");
};
