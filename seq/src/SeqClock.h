#pragma once

// What the sequencer asks of the song clock. The clock itself (MidiClockSync)
// belongs to the audio base, which depends on this module, so the sequencer
// sees it only through this interface; the audio base implements it. Song
// time is counted in MIDI clocks, 24 per quarter note, held as doubles:
//   samples per clock = processing rate / (tempo × 0.4)
//   clocks per sample = tempo × 0.4 / processing rate
// The graph is the clock's only writer while it is driven: it applies the
// transport requests of the control thread on the audio thread, at the start
// of a block, and then advances the clock (see SeqGraph::ProcessBlock).
// Operations the player needs beyond the sequencer's (time of day) stay on
// the clock class itself.

#include <cstdint>

// A position question or answer. The kind names the unit: SAMPLES uses the
// 64-bit sample count, CLOCKS the MIDI-clock position.
enum class SeqPositionKind : int32_t
{
    SAMPLES = 2,
    CLOCKS = 4,
};

struct SeqPosition
{
    SeqPositionKind kind = SeqPositionKind::CLOCKS;
    double clocks = 0.0;
    int64_t samples = 0;

    static SeqPosition Clocks(double position) { return {SeqPositionKind::CLOCKS, position, 0}; }
    static SeqPosition Samples(int64_t count) { return {SeqPositionKind::SAMPLES, 0.0, count}; }
};

class SeqClock
{
public:
    virtual ~SeqClock() = default;

    // Conversion factors at the current tempo and processing rate. Audio
    // thread and control thread.
    virtual double GetSamplesPerClock() const noexcept = 0;
    virtual double GetClocksPerSample() const noexcept = 0;

    // Fills the request in its kind's unit. CLOCKS: the song position, folded
    // into the loop while looping; when sampleCount equals the length of the
    // last block the clock advanced by, the position at that block's start
    // (the start itself folded, so a block that ends on the loop's end starts
    // just before it), never below 0.0; with 0, the position after it.
    // SAMPLES: the song position in samples. Only the thread that drives the
    // clock reads its position (and the owner before the first block): the
    // position is not safe to read while a block advances it.
    virtual void GetPosition(SeqPosition& request, uint32_t sampleCount) const noexcept = 0;
    // The loop the song position folds into, in clocks: true with its start
    // and length while looping with a positive length, else false. A block
    // that crosses the loop's end goes on at the loop's start in the same
    // block. Audio thread.
    virtual bool GetLoop(double& startClocks, double& lengthClocks) const noexcept = 0;

    // Read on any thread (the control thread shows them); an implementation
    // keeps them in atomics or otherwise safe to read while the audio thread
    // writes.
    virtual bool IsRunning() const noexcept = 0;
    virtual float GetTempo() const noexcept = 0;
    // The writers below are called by the graph on the audio thread while it
    // drives the clock, and by the owner before the first block.
    // Stores the tempo (beats per minute) and recomputes both factors from
    // the processing rate.
    virtual void SetTempo(float bpm) noexcept = 0;
    // Moves to the request's position (CLOCKS) and runs.
    virtual void Start(const SeqPosition& from) noexcept = 0;
    // Stops; with rewind the position returns to 0 first.
    virtual void Stop(bool rewind) noexcept = 0;
    // Switching looping off keeps the song where it is in the loop.
    virtual void SetLoop(bool on) noexcept = 0;
    // The loop length, from the request's position in clocks (CLOCKS).
    virtual void SetLoopLength(const SeqPosition& length) noexcept = 0;

    // Moves the clock on by a block of `frames` samples: while running, the
    // song position grows by frames × clocks per sample (read folded into the
    // loop while looping). Audio thread.
    virtual void Advance(int32_t frames) noexcept = 0;
};
