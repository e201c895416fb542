#pragma once

#include <cstdint>

// The engine's level meter: a ring of 32 per-block maxima of |sample| x gain
// and the peak taken over from that ring since the user interface last read
// it. The ring moves one slot per rendered sub-block, and the peak follows the
// rendering by delay / 1024 slots (at least one), so the display lines up with
// a signal path that is delay samples late.
//
// A plain record, embedded by value in its owners. Update and Advance run on
// the render threads, ReadAndReset on the user-interface thread; there is no
// lock, and a maximum taken over between the two steps of ReadAndReset is
// lost, which costs at most one display refresh. An owner that feeds one meter
// from both render threads serialises that feeding itself.
class PeakMeter
{
public:
    static constexpr int RING_SLOTS = 32;
    static constexpr int SAMPLES_PER_SLOT = 1024;

    // Feeds one block of one channel. delay is the lag of the displayed peak
    // in samples (0 to 31 slots of 1024 samples; shorter lags count as one
    // slot, longer ones as 31). With advance the ring moves on to a fresh
    // slot afterwards; owners that feed a meter several times per sub-block
    // pass false and call Advance once per sub-block. Audio thread.
    void Update(const float* samples, int count, int delay, float gain, bool advance) noexcept;

    // Moves the ring to its next slot and clears that slot. Audio thread.
    void Advance() noexcept;

    // Returns the display level (0..1, about 54 dB on a log2 scale) of the
    // peak gathered since the last call, and clears the peak. User-interface
    // thread.
    float ReadAndReset() noexcept;

    // The display level for a linear peak (what ReadAndReset returns): 0
    // below 2^-9, 1 at full scale and above.
    static float DisplayLevel(float peak) noexcept;

    float history[RING_SLOTS] = {};
    float peak = 0.0f;
    int32_t index = 0;
};
