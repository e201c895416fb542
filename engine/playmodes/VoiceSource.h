#pragma once

// VoiceSource: the per-voice state of the grain playback modes (tone
// machine, time machine, time machine 2).
//
// Design note. A grain mode plays its sample as a train of grains. A read
// position moves through the sample at the speed factor (4^speed x the
// group's rate factor); at every grain boundary the mode places a new grain
// from that position and the voice's segment list (the marks that cut the
// sample into segments). Each grain has a main read and a partner read (the
// previous grain continued) that is crossfaded into it. This base holds
// what the modes share: the position, the speed, the segment list with its
// search and length routines, the loop region and playable end the render
// head hands over before every block, two grain slots, and a saved copy of
// that state.
//
// Channel replay: the render head plays every channel of a voice from the
// same state. It commits the state before channel 0 (CommitBlock) and
// restores it before every further channel (RestoreBlock), so all channels
// play the same grains; what the last channel leaves is the voice's state
// for the next block.
//
// Segment lists (engine/samples/MarkList.h) are read through a view that
// clamps every index, so any list, however made, is read inside its block.
// FindSegment answers count - 1 for a position at or beyond the last mark,
// so a source that has passed the last mark ends instead of starting over.
//
// Drivers of the modes (TimeMachineProcessor.h, TimeMachine2Source.h) are
// templates over the storage-format trait and read the sample through the
// block resamplers (Resamplers.h). The partner read goes to the render
// share's scratch buffer A; the tone machine's second grain slot to B.
//
// Threads: see PlaybackSource.h. Nothing here allocates, locks or throws.

#include "engine/playmodes/PlaybackSource.h"
#include "engine/samples/MarkList.h"

#include <cstdint>

class Sample;

// Floats in each scratch buffer of a grain source.
inline constexpr int32_t PLAYBACK_SCRATCH_FLOATS = 1536;

// The engine's playback scratch memory: per render share, buffers A and B.
// One per engine, sized before audio starts; its contents last only within
// one driver call.
struct alignas(64) PlaybackScratch
{
    float buffers[2][2][PLAYBACK_SCRATCH_FLOATS];
};

// One grain slot: the main read of the grain and the partner read that is
// crossfaded into it. Lengths are what is left to read (source frames in the
// time machines, output samples in the tone machine); the phase runs 0 to 1.
struct GrainSlot
{
    int32_t mainStart = 0;     // first frame of the main read
    float mainFraction = 0.0f; // 0 <= value < 1
    int32_t partnerStart = 0;  // first frame of the partner read
    float partnerFraction = 0.0f;
    float mainLength = 0.0f;
    float partnerLength = 0.0f;
    float crossfadePhase = 0.0f;
    float crossfadeStep = 0.0f; // phase increase per step

    bool operator==(const GrainSlot&) const = default;
};

// Frames of a position, truncated toward zero; positions beyond the int32
// range saturate and a position that is not a number counts as 0.
inline int32_t TruncateFrames(double position) noexcept
{
    if (!(position == position))
        return 0;
    if (position >= 2147483647.0)
        return INT32_MAX;
    if (position <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(position);
}

// A frame count or position held in int64, limited to the int32 range.
inline int32_t ClampFrames(int64_t frames) noexcept
{
    return frames < INT32_MIN ? INT32_MIN : frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

class VoiceSource : public PlaybackSource
{
public:
    VoiceSource() noexcept;
    ~VoiceSource() override;

    // bypassed, then the other source's rate factor through SetRateFactor (so
    // that a class's own rule applies). Sources of another class give
    // bypassed only.
    void CopySettings(const DspObject& other) noexcept override;
    // parametersChanged and speedOffset to 0; the speed, the arrays and the
    // position stay.
    void Reset() noexcept override;
    // Stores rateFactor as float.
    void SetRateFactor(double factor) noexcept override;
    // Places the source at position p (a negative or not-a-number p counts
    // as 0): no loop, sampleEnd = the list's end, the segment of the mark
    // nearest to p, and grain slot 0's main read at that mark with p's
    // fraction and both lengths 0, so the first driver call places a grain
    // before it reads. Speed 0, first block set, started and ended clear.
    void Start(double p) noexcept override;
    double GetPosition() const noexcept override;
    // Saves the block's starting state: clears `wrapped`, then copies
    // position, segmentIndex, grain slot 0 and the firstBlock, started and
    // ended flags into their saved copies. Audio thread.
    virtual void CommitBlock() noexcept;
    // The reverse: the saved state back, `wrapped` included (0 after a
    // commit). Audio thread.
    virtual void RestoreBlock() noexcept;

    // Points shareScratch at the engine's playback scratch. Control thread.
    void AttachScratch(PlaybackScratch& memory) noexcept;

    // ---- Segment list (clamped reads; see MarkList.h)

    MarkListView Marks() const noexcept { return ViewMarkList(segmentList); }
    // The segment of frame pos, searching from segment `hint`:
    //   pos at or beyond the list's end, or beyond its last mark: count - 1;
    //   containing: the segment k with start(k) < pos <= start(k + 1) (a pos
    //     exactly on a mark belongs to the segment that ends there; 0 for a
    //     pos at or before the first mark);
    //   nearest: that segment or the next, whichever mark is nearer (a tie
    //     goes to the earlier mark), never the last entry.
    int32_t FindSegment(int32_t pos, int32_t hint, bool containing) const noexcept;
    // Entry k's start, at most sampleEnd.
    int32_t GetSegmentStart(int32_t k) const noexcept;
    // start(k + 1) - start(k), the end cut to sampleEnd when sampleEnd lies
    // inside the segment; 0 for the last entry.
    int32_t GetSegmentLength(int32_t k) const noexcept;
    // Entry k's value (level or onset strength).
    float GetSegmentValue(int32_t k) const noexcept { return Marks().Value(k); }
    bool IsLastSegment(int32_t k) const noexcept;

    // ---- Speed

    // 4^speed x rateFactor; the power is evaluated only when speed changed
    // since the last evaluation.
    double GetSpeedFactor() noexcept;
    // position += speed factor x n.
    void Advance(int32_t n) noexcept;

    // ---- Grain placement helpers of the modes

    // Loop wrap at a grain boundary: with a loop region and trunc(position)
    // at or beyond loopEnd, the position goes back to loopStart.
    void WrapAtLoopEnd() noexcept;
    // The grain just placed gives no output: moves the position on to the
    // first mark beyond the grain's start so that the next placement
    // differs. False when nothing is left to play (the grain starts at or
    // beyond the playable material, or no mark follows before the last).
    bool PassEmptyGrain() noexcept;

    // ---- Fields

    // [render share][buffer A, B]: PLAYBACK_SCRATCH_FLOATS floats each.
    float* shareScratch[2][2] = {};
    double position = 0.0; // frames
    double savedPosition = 0.0;
    float rateFactor = 1.0f;
    float speed = 0.0f;                // exponent of the current grain
    const float* speedArray = nullptr; // per-output speed modulation of the block, or null
    float speedOffset = 0.0f;          // block-constant speed modulation
    float cachedSpeed = 0.0f;
    float cachedSpeedPower = 1.0f;
    int32_t segmentIndex = 0;
    int32_t savedSegmentIndex = 0;
    int32_t sampleEnd = 0; // playable end in frames
    int32_t loopEnd = -1;  // the voice's loop region, -1 and -1 without one
    int32_t loopStart = -1;
    uint8_t wrapped = 0; // a grain step jumped from loopEnd back to loopStart in this block
    uint8_t savedWrapped = 0;
    uint8_t firstBlock = 1; // from Start to the first grain boundary after output
    uint8_t savedFirstBlock = 1;
    uint8_t started = 0; // set at that boundary
    uint8_t savedStarted = 0;
    GrainSlot grain[2];
    GrainSlot savedGrain[2];
    uint8_t ended = 0; // no further grain: the render head finishes the voice
    uint8_t savedEnded = 0;
};

// Sets the voice copy's segment list from the sample by its mode (the
// spectral marks for modes 1 and 2, the transient marks for mode 5) and
// starts it at position. Nothing happens for a purged sample. Audio thread
// (voice start).
void StartGrainSource(VoiceSource& source, const Sample& sample, double position) noexcept;
