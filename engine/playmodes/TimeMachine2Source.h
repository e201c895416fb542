#pragma once

// Time machine 2 (playback mode 5): changes the tempo of a sample without
// changing its pitch, and its pitch without changing its tempo.
//
// The segment list (the sample's transient marks) cuts the sample into
// short segments and gives each the strength of its onset. Every grain is
// one segment read at the voice's pitch ratio; the next segment is the one
// nearest to a read position that moves at the speed factor, so at speeds
// below 1 segments repeat and above 1 they are skipped. Each new grain fades
// in linearly while the previous grain's read continues and fades out. A
// segment whose onset is a transient (strength at least 0.7, with
// `transientCopy` on) is read as one long grain that covers the transient,
// up to `transientSize` frames or to the next transient, and the grain
// before it is stretched so that the transient arrives whole (the lead-in).
//
// Lengths count source frames; the crossfade step is the phase increase per
// source frame.

#include "engine/playmodes/VoiceSource.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>

class TimeMachine2Source : public VoiceSource
{
public:
    static constexpr bool S_CURVE = false;
    static constexpr float MIN_RATE_FACTOR = 0.01f;

    // transientCopy on, transientSize 1000 frames, threshold 0.7.
    TimeMachine2Source() noexcept;
    ~TimeMachine2Source() override;

    // The base's settings, then transientSize and transientCopy.
    void CopySettings(const DspObject& other) noexcept override;
    // Stores the factor; below 0.01 (or not a number) it becomes 0.01, so
    // the speed factor stays above 0.
    void SetRateFactor(double factor) noexcept override;

    // Places the next grain; false when the source has reached its end (the
    // position at or beyond sampleEnd, or in the last segment). Segments of
    // no length (two equal marks) are passed over. Audio thread.
    bool NextGrain() noexcept;
    // Segment k starts with a transient: transientCopy is on and its
    // strength is at least the threshold.
    bool IsTransient(int32_t k) const noexcept;
    // Frames a grain at segment k covers: the segment, or for a transient up
    // to transientSize frames (not beyond the list's end), ending early at
    // the next transient.
    int32_t TransientGrainLength(int32_t k) const noexcept;

    // Drivers, as the time machine's (TimeMachineProcessor.h).
    template <class F>
    void RenderTimeMachine2Unity(int32_t share, const SampleChannelRecord& record, float* out,
                                 int32_t& remaining) noexcept;
    template <class F>
    void RenderTimeMachine2Constant(int32_t share, const SampleChannelRecord& record, float* out, float ratio,
                                    int32_t& remaining) noexcept;
    template <class F>
    void RenderTimeMachine2Modulated(int32_t share, const SampleChannelRecord& record, float* out,
                                     const float* pitch, float ratio, int32_t& remaining) noexcept;

    // Driver policy (GrainDriver.h).
    bool ScalesCrossfadeByReadStep() const noexcept { return true; }
    bool PlaceGrain(int32_t) noexcept { return NextGrain(); }

    uint8_t transientCopy = 1;       // transients are read whole
    int32_t transientSize = 1000;    // frames a transient grain covers at most
    float transientThreshold = 0.7f; // strength from which an onset is a transient

private:
    // Frames of the stretched grain before the transient at segment seg + 1
    // (segment seg of length l starts at mainStart).
    int64_t LeadIn(int32_t seg, int32_t l) noexcept;
};

#define QUAVERLY_TIME_MACHINE2_DRIVERS(PREFIX, F)                                                            \
    PREFIX template void TimeMachine2Source::RenderTimeMachine2Unity<F>(int32_t, const SampleChannelRecord&, \
                                                                        float*, int32_t&) noexcept;          \
    PREFIX template void TimeMachine2Source::RenderTimeMachine2Constant<F>(                                  \
        int32_t, const SampleChannelRecord&, float*, float, int32_t&) noexcept;                              \
    PREFIX template void TimeMachine2Source::RenderTimeMachine2Modulated<F>(                                 \
        int32_t, const SampleChannelRecord&, float*, const float*, float, int32_t&) noexcept;
QUAVERLY_TIME_MACHINE2_DRIVERS(extern, SampleInt16)
QUAVERLY_TIME_MACHINE2_DRIVERS(extern, SampleInt24)
QUAVERLY_TIME_MACHINE2_DRIVERS(extern, SampleFloat32)
