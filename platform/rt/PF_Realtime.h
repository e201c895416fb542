#pragma once

// Marks the stretch of a thread's work that must meet audio deadlines.
//
// Audio-thread entry points open a RealtimeScope for the duration of the call.
// Production builds only count the nesting depth (a thread-local increment);
// test builds replace the global allocation functions and report any
// allocation made while a scope is open, so a stray allocation on the audio
// path fails the test that caused it.

namespace platform
{

class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

// Lifts the audio-thread rules for a short stretch inside a RealtimeScope, for
// the few places that are allowed to allocate there (none on the steady path).
class RealtimeExemption
{
public:
    RealtimeExemption() noexcept;
    ~RealtimeExemption();
    RealtimeExemption(const RealtimeExemption&) = delete;
    RealtimeExemption& operator=(const RealtimeExemption&) = delete;

private:
    int savedDepth;
};

// True while the calling thread is inside a RealtimeScope.
bool InRealtimeScope() noexcept;

} // namespace platform
