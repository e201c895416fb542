#pragma once

// Slice machine (playback mode 4): plays a sample as a sequence of slices,
// the spans between the boundaries of the zone's slice list
// (engine/model/SliceList.h), each on its own time on a stretched timeline.
//
// The slice that begins at frame b is due when the voice's output has
// advanced to trunc(b x F), the stretch factor F being 1 / speed. Above
// speed 1 slices come closer together: a slice is cut off when the next one
// is due and its rest goes on as a fading tail under the next slice. Below
// speed 1 silence follows each slice until the next is due. Each slice is
// read at the voice's pitch ratio, so pitch and speed are independent, and
// fades in and out at its edges. Up to eight slice ranges (derived from the
// zone's loops) send playback back to a range's first slice a set number of
// times or endlessly; an "until_release" range stops repeating at the key
// release.
//
// Slice data: the source reads the zone's slice list, its start and end
// slices and its eight ranges through `zone` (set at voice start) for as
// long as the voice plays. Every boundary is read clamped to 0 .. the
// channel's frames, so no list moves a read out of the sample's storage.
//
// Ending. The source finishes at the end of its last slice or of that
// slice's tail. It also finishes when a pass of the driver makes no
// progress (nothing produced and nothing changed: a slice list of fewer
// than two boundaries, a range without slices that repeats endlessly, a
// range that stays active while playback is past the last slice), and a
// range whose whole pass produced nothing since its previous jump back
// (slices too short to take any output time at the stretch in use) plays
// once more and then lets playback go on, or, when endless, finishes the
// source. So every driver call ends within its block, whatever the data.
//
// Channel replay: the render head saves the slice state before channel 0
// (SaveState) and restores it before every further channel, so all channels
// play the same slices with the same gains.
//
// Threads: see PlaybackSource.h. Nothing here allocates, locks or throws.

#include "engine/playmodes/PlaybackSource.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

class Zone;

class SliceMachineSource : public PlaybackSource
{
public:
    static constexpr int32_t NO_RANGE = 8;       // rangeIndex when no range is left
    static constexpr int32_t ENDLESS = INT32_MAX; // rangeRepeatsLeft of an endless range
    static constexpr int32_t DEFAULT_FADE_IN_FRAMES = 32;
    static constexpr int32_t DEFAULT_FADE_OUT_FRAMES = 600;

    // The slice state the channels replay; its copy is the saved state.
    // Four-byte fields, then the flags with explicit filler, so that two
    // states compare byte for byte.
    struct SliceState
    {
        int32_t tailPosition = 0; // frame at which the tail read continues
        float tailFraction = 0.0f;
        int32_t readPosition = 0; // frame at which the current slice's read continues
        float readFraction = 0.0f;
        float fadeInGain = 0.0f;  // rises from 0 to 1
        float fadeOutGain = 1.0f; // falls from 1 to 0
        float tailGain = 1.0f;    // falls to 0
        int32_t sliceIndex = 0;
        int32_t rangeIndex = 0;       // the active range, 0..7; NO_RANGE none
        int32_t rangeRepeatsLeft = 0; // jumps back still to make; ENDLESS never counts down
        int32_t outputPosition = 0;   // position on the stretched timeline, in outputs
        uint8_t finished = 0;
        uint8_t idleRange = 0; // no output since the last jump back of a range
        uint8_t filler[2] = {};
    };

    // No zone; fades of 32 and 600 frames; requested stretch 1, the current
    // one unset (0).
    SliceMachineSource() noexcept;
    ~SliceMachineSource() override;

    // bypassed, the fade lengths and the requested stretch factor.
    void CopySettings(const DspObject& other) noexcept override;
    // The requested stretch factor becomes 1 / rate; it is taken over at the
    // next slice step.
    void SetRateFactor(double rate) noexcept override;
    // Starts at sample position x (negative or not a number: 0): the zone's
    // start slice (or slice 0), moved on to the slice that holds x when x
    // lies beyond it, the timeline at trunc(F x); the frames from the start
    // slice's start on, up to that slice, first sound as a fading tail.
    // Finished at once for a list of fewer than two boundaries. Audio thread
    // (voice start).
    void Start(double x) noexcept override;
    // An active "until_release" range jumps back once more, then playback
    // goes on after it. Audio thread.
    void OnKeyRelease() noexcept override;
    // The position on the stretched timeline (outputPosition).
    double GetPosition() const noexcept override;
    // The zone has a slice list with storage.
    bool HasBuffer() const noexcept override;

    // The group's slice fades in milliseconds, at the source's rate.
    // Control thread.
    void SetFadeTimes(float attackMs, float releaseMs) noexcept;
    // Playing length per sample length: the stretch factor a new voice
    // takes (the group's, for the engine's slice queries).
    double TimeFactor() const noexcept { return requestedStretchFactor; }

    // ---- Slice queries; boundaries read as p(i), clamped to 0..frameLimit.

    int32_t BoundaryCount() const noexcept; // c
    int32_t Boundary(int64_t i) const noexcept;
    int32_t CurrentSliceStart() const noexcept { return Boundary(state.sliceIndex); }
    int32_t NextSliceStart() const noexcept { return Boundary(static_cast<int64_t>(state.sliceIndex) + 1); }
    int32_t CurrentSliceLength() const noexcept { return NextSliceStart() - CurrentSliceStart(); }
    // c - 1.
    int32_t LastSliceIndex() const noexcept { return BoundaryCount() - 1; }
    // N - 1 with N = endSlice when at least 1, else c - 1.
    bool IsLastSlice() const noexcept { return state.sliceIndex == SliceCount() - 1; }
    bool IsPastLastSlice() const noexcept { return state.sliceIndex >= SliceCount(); }
    bool HasSliceRange() const noexcept
    {
        return state.rangeIndex >= 0 && state.rangeIndex < NO_RANGE && state.rangeRepeatsLeft > 0;
    }
    // An active range whose last slice lies before the current slice.
    bool IsAtRangeEnd() const noexcept;
    // Where the next slice plays from: the active range's first slice at
    // its end, else the next boundary.
    int32_t NextPlayStart() const noexcept;
    // trunc(NextPlayStart() x F) and trunc(CurrentSliceStart() x F).
    int32_t NextSliceStartScaled() const noexcept { return Scale(NextPlayStart()); }
    int32_t CurrentSliceStartScaled() const noexcept { return Scale(CurrentSliceStart()); }

    // Steps to the slice that plays next (back to a range's first slice at
    // its end); the slice that ends becomes the tail. Audio thread.
    void NextSlice() noexcept;
    // Saves the slice state (hold: no new stretch factor is taken over
    // until RestoreState). RestoreState puts it back and clears the hold.
    void SaveState(bool hold) noexcept;
    void RestoreState() noexcept;

    // Drivers, one call per channel (render thread of `share`): fill out
    // with up to `remaining` outputs; remaining is left at the outputs not
    // produced (the source finished in the block). Unity copies whole
    // frames; constant reads at `ratio`; modulated at pitch[k] x ratio for
    // output k.
    template <class F>
    void RenderSliceMachineUnity(int32_t share, const SampleChannelRecord& record, float* out,
                                 int32_t& remaining) noexcept;
    template <class F>
    void RenderSliceMachineConstant(int32_t share, const SampleChannelRecord& record, float* out, float ratio,
                                    int32_t& remaining) noexcept;
    template <class F>
    void RenderSliceMachineModulated(int32_t share, const SampleChannelRecord& record, float* out,
                                     const float* pitch, float ratio, int32_t& remaining) noexcept;

    // ---- Fields

    const Zone* zone = nullptr;   // slice list, start and end slice, ranges (owned by the model)
    int32_t frameLimit = INT32_MAX; // boundaries read at most this (the channel's frames)
    SliceState state;
    SliceState savedState;
    int32_t fadeInLength = DEFAULT_FADE_IN_FRAMES;   // frames
    int32_t fadeOutLength = DEFAULT_FADE_OUT_FRAMES; // frames
    uint8_t holdFactor = 0;
    double stretchFactor = 0.0;          // in use; 0 not yet set
    double requestedStretchFactor = 1.0; // taken over at the next slice step

private:
    int32_t SliceCount() const noexcept; // N
    int32_t Scale(int32_t frame) const noexcept;
    // Moves the range index on to the next range that takes part, when the
    // active one has no repeats left.
    void SelectRange() noexcept;

    template <class F, class Read>
    void Drive(int32_t share, const SampleChannelRecord& record, float* out, int32_t& remaining,
               const Read& read) noexcept;
};

// Points the voice copy at the zone's slices and starts it at position (the
// sample's frames bound every boundary it reads). Audio thread (voice start).
void StartSliceSource(SliceMachineSource& source, const Zone& zone, double position) noexcept;

#define QUAVERLY_SLICE_MACHINE_DRIVERS(PREFIX, F)                                                            \
    PREFIX template void SliceMachineSource::RenderSliceMachineUnity<F>(int32_t, const SampleChannelRecord&, \
                                                                        float*, int32_t&) noexcept;          \
    PREFIX template void SliceMachineSource::RenderSliceMachineConstant<F>(                                  \
        int32_t, const SampleChannelRecord&, float*, float, int32_t&) noexcept;                              \
    PREFIX template void SliceMachineSource::RenderSliceMachineModulated<F>(                                 \
        int32_t, const SampleChannelRecord&, float*, const float*, float, int32_t&) noexcept;
QUAVERLY_SLICE_MACHINE_DRIVERS(extern, SampleInt16)
QUAVERLY_SLICE_MACHINE_DRIVERS(extern, SampleInt24)
QUAVERLY_SLICE_MACHINE_DRIVERS(extern, SampleFloat32)
