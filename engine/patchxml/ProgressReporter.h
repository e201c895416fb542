#pragma once

// The progress sink a patch load reports through when it runs behind a
// progress display (the engine's user-interface service hands one to the
// task it runs; the engine adapts its task sink to this one).
//
// Every operation does nothing (or answers false) in this base, so that a
// sink shows only what it wants. Called on the thread of the load.

#include <cstdint>

class ProgressReporter
{
public:
    virtual ~ProgressReporter() = default;

    // The load starts: how many progress bars it fills (2 for a multi or a
    // bank: instruments and samples; 1 for an instrument).
    virtual void Begin(int32_t /*bars*/, bool) {}
    // One line of detail: the sample file being loaded.
    virtual void SetDetail(const char*) {}
    // fractions[i] (0..1) and texts[i] of bar i; item -1 addresses the load
    // as a whole. The texts are valid during the call only.
    virtual void SetProgress(const float*, const char* const*, int32_t) {}
    // Whether the user asked to stop.
    virtual bool IsCancelRequested(bool) { return false; }
    virtual void SetTitle(const char*) {}
    // A yes/no question; true for yes.
    virtual bool Confirm(const char*) { return false; }
    // A message with its severity (2 error).
    virtual void ShowMessage(const char*, int32_t) {}
};
