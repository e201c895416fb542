#pragma once

// The per-voice source of a special playback mode: what a voice's render
// reads its sample through when its group plays in tone machine (1), time
// machine (2), slice machine (4) or time machine 2 (5) mode. Sampler (0) and
// streaming (3) voices have none.
//
// Every source is a DspObject whose identity is that of a playback source
// (ModuleFamily::PLAYBACK_SOURCE, type = the playback mode, subtype 1 with
// the tone machine's DC filter); the render head takes the mode from the
// type byte. A grain mode (1, 2, 5) reads a mark list of its sample
// (`segmentList`, the layout of engine/samples/MarkList.h: the spectral
// marks for modes 1 and 2, the transient marks for mode 5) and derives from
// VoiceSource (VoiceSource.h); the slice machine (SliceMachineSource.h)
// reads its zone's slice list and derives from this class directly.
//
// Ownership: a group owns its source (created from the engine memory pool
// by the mode's creator and configured by the group's parameter transfer);
// a voice plays a byte copy of it in its module memory, started at the
// voice's position. Threads: the group's object on the control thread under
// the engine lock; a voice's copy only on the thread that renders the
// voice's share, during its render.

#include "engine/dsp/DspObject.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

class MemoryBlock;

class PlaybackSource : public DspObject
{
public:
    PlaybackSource() noexcept;
    ~PlaybackSource() override;

    // The playback mode from the identity's type byte (0 while unset).
    int32_t PlaybackMode() const noexcept
    {
        return ModuleFamilyOf(identity) == static_cast<int32_t>(ModuleFamily::PLAYBACK_SOURCE)
                   ? ModuleTypeOf(identity)
                   : 0;
    }

    // Hands the source the engine's work memory (modules that embed a
    // filter use it). Control thread.
    virtual void SetWorkMemory(void* area) noexcept;
    // The factor by which the source scales its movement through the
    // sample (the group's speed setting). Control thread.
    virtual void SetRateFactor(double factor) noexcept = 0;
    // Places the source at `position` (frames, at least 0) of its list at
    // voice start. Audio thread.
    virtual void Start(double position) noexcept = 0;
    // The voice's key went up. Audio thread.
    virtual void OnKeyRelease() noexcept;
    // The read position in frames. Audio thread.
    virtual double GetPosition() const noexcept = 0;

    // The source has a list to read: segmentList is set and allocated (the
    // slice machine: its zone has slices). The render head takes the
    // playback-mode path only then.
    virtual bool HasBuffer() const noexcept;

    // The voice's mark list (owned by the sample or zone), or null.
    const MemoryBlock* segmentList = nullptr;
};
