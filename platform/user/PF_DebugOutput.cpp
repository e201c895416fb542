/*
 * Hands debug text to the installed sink, or to stderr without one; a mutex guards the sink, which
 * all threads share.
 */
#include "platform/user/PF_DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace platform
{

namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

DebugOutputSink& Sink()
{
    static DebugOutputSink sink;
    return sink;
}
} // namespace

void DebugOutput(const char* text)
{
    if (text == nullptr)
        return;
    // The sink is copied under the lock and called after its release, so it may itself install
    // another sink without a deadlock.
    DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> guard(Lock());
        sink = Sink();
    }
    if (sink)
        sink(text);
    else
        std::fputs(text, stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard<std::mutex> guard(Lock());
    DebugOutputSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

} // namespace platform
