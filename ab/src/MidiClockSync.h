#pragma once

// The musical clock of the MIDI file player. Its unit is the MIDI clock, 24
// per quarter note: samples per clock = internal rate / (tempo * 0.4). It
// keeps a free-running tick position, which drives the timing-clock messages
// (0xF8) it can send to the host, and the song position, which moves only
// while the clock runs. The owner calls Advance once per block, before any
// position request of that block; after Advance the song position describes
// the end of the block.
//
// The song position in clocks is worked out from whole samples: from the
// last anchor (a relocation or a tempo change) on, it is the anchor's clock
// position plus the samples played since, divided by samples per clock. It
// therefore collects no rounding from block to block, and a position that
// falls on a whole sample reads as exactly that.
//
// Looping folds positions into [loop start, loop start + loop length) when
// they are read; the song position itself keeps growing. The start of a
// block is folded on its own, so a block that ends on the loop's end starts
// just before it, not at the loop's start.
//
// Sending: start (0xFA), stop (0xFC) and timing-clock messages go out through
// the source's SendMidiEvent only while bit 0 of the output flags is set.
//
// Threads: the writers run on the audio thread inside the owner's block
// (and on the owner's control thread while no block can run, such as a rate
// change under the engine host's interface lock); there is no lock. The
// running flag, the tempo and the two conversion factors are atomics, so
// that control threads read them (the transport display, the song length)
// while the audio thread writes; the other fields belong to the block step.

#include "seq/src/SeqClock.h"
#include "seq/src/SeqHost.h"

#include <atomic>
#include <cstdint>

// Hours, minutes, seconds and frames of a timecode.
struct MidiTimecode
{
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t frames = 0;
};

class MidiClockSync : public SeqClock
{
public:
    static constexpr uint32_t OUTPUT_SEND_CLOCK = 1; // bit 0 of the output flags
    static constexpr uint8_t MIDI_START = 0xFA;
    static constexpr uint8_t MIDI_STOP = 0xFC;
    static constexpr uint8_t MIDI_TIMING_CLOCK = 0xF8;

    // `source` (not owned) gives the processing rate and takes sent MIDI.
    MidiClockSync(SeqHost* source, float sampleRate, float tempo);

    // Advances both positions by one block of `frames` and sends the block's
    // start and timing-clock messages. Audio thread.
    void Advance(int32_t frames) noexcept override;

    // SeqClock.
    double GetSamplesPerClock() const noexcept override { return samplesPerClock.load(std::memory_order_relaxed); }
    double GetClocksPerSample() const noexcept override { return clocksPerSample.load(std::memory_order_relaxed); }
    // The position at `offset` frames of the current block. SAMPLES: offset
    // 0 gives the block's start, another offset that frame; never below 0;
    // while looping, a position beyond the loop's end reads as the folded
    // clock position in samples. CLOCKS: offset 0 gives the block's end, an
    // offset equal to the block's length its start, another offset that
    // frame; folded into the loop while looping; never below 0. A clock that
    // stood still during the block reads its position at every frame. Audio
    // thread (the owner's control thread while no block can run).
    void GetPosition(SeqPosition& request, uint32_t offset) const noexcept override;
    bool GetLoop(double& startClocks, double& lengthClocks) const noexcept override;
    bool IsRunning() const noexcept override { return running.load(std::memory_order_acquire); }
    float GetTempo() const noexcept override { return tempo.load(std::memory_order_relaxed); }
    // Stores the tempo and recomputes both factors from the source's current
    // rate. Tempos and rates that are not positive keep the old factors.
    void SetTempo(float bpm) noexcept override;
    // Moves to `from` and runs; the start message goes out with the next block.
    void Start(const SeqPosition& from) noexcept override;
    // Stops (after moving to 0 with `rewind`) and sends the stop message.
    void Stop(bool rewind) noexcept override;
    // Switching looping off folds the song position into the loop, so that
    // the song plays on from where it is heard rather than from the position
    // the passes have added up to.
    void SetLoop(bool on) noexcept override;

    // Moves the song position (SAMPLES or CLOCKS); the tick position stays.
    void SetPosition(const SeqPosition& position) noexcept;
    // CLOCKS only.
    void SetLoopLength(const SeqPosition& length) noexcept override;
    // Folds a clock position into the loop; unchanged before the loop's end.
    double WrapToLoop(double clocks) const noexcept;
    // The song position at the current block's start as a timecode.
    void GetTimecode(MidiTimecode& timecode) const noexcept;
    // A SAMPLES or CLOCKS position as hours, minutes, seconds and frames at
    // the source's rate and 24 frames per second.
    void ToTimecode(const SeqPosition& position, MidiTimecode& timecode) const noexcept;

    void SetOutputFlags(uint32_t flags) noexcept { outputFlags = flags; }
    uint32_t GetOutputFlags() const noexcept { return outputFlags; }
    // Port written into sent messages.
    void SetPort(int32_t newPort) noexcept { port = newPort; }
    bool IsLoopEnabled() const noexcept { return loopEnabled; }
    double GetLoopStart() const noexcept { return loopStart; }
    double GetLoopLength() const noexcept { return loopLength; }
    int64_t GetTotalSamples() const noexcept { return totalSamples; }
    int32_t GetTicksSent() const noexcept { return ticksSent; }

private:
    void Send(uint8_t status, int32_t offset) noexcept;
    bool Looping() const noexcept { return loopEnabled && loopLength > 0.0; }
    // The song position at `frame` frames from the current block's start
    // (the block's length gives its end), unfolded.
    double SongClocksAtFrame(int64_t frame) const noexcept;
    // Makes the present song position the anchor positions are counted from.
    void Anchor() noexcept;

    SeqHost* source;
    std::atomic<float> tempo;
    std::atomic<bool> running{false};
    bool startPending = false;
    double tickPos = 0.0;
    int32_t ticksSent = 0;
    double songPos = 0.0;
    int64_t songSamples = 0;
    std::atomic<double> samplesPerClock{0.0};
    std::atomic<double> clocksPerSample{0.0};
    int64_t totalSamples = 0;
    int32_t blockFrames = 0;
    float frameRate = 24.0f;
    uint32_t outputFlags = 0;
    int32_t port = -1;
    float speed = 1.0f;
    bool loopEnabled = false;
    double loopStart = 0.0;
    double loopLength = 384.0; // 16 quarter notes
    // Song position at the anchor: clocks and the sample count.
    double anchorClocks = 0.0;
    int64_t anchorSamples = 0;
    // The song position moved during the current block.
    bool blockMoved = false;
};
