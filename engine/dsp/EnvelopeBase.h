#pragma once

// The branch of the envelopes (AHDSR, flexible, decay-break-decay): class
// ENVELOPE, depth taken at voice start (style 1), smoothing 0.2. The
// envelopes' signals are unipolar; they run from a note's Trigger to their
// end, where IsFinished turns true (a voice whose volume follows such an
// envelope then ends).

#include "engine/dsp/DspModuleBase.h"

class EnvelopeBase : public DspModuleBase
{
public:
    explicit EnvelopeBase(MemoryPool* pool = nullptr) noexcept;

    // The voice's one-shot flag (a sample flag of the zone): set, the AHDSR
    // envelope runs through its sustain and ignores note-offs, and the
    // flexible envelope runs through its points without looping. Set on a
    // fresh voice copy after its Trigger. Base: nothing.
    virtual void SetVoiceFlag(bool oneShot) noexcept;

protected:
    EnvelopeBase(const EnvelopeBase&) noexcept = default;
};
