/*
 * Counts open scopes per thread; an exemption sets the count aside and restores it.
 */
#include "platform/rt/PF_Realtime.h"

namespace platform
{

namespace
{
thread_local int realtimeDepth = 0;
}

RealtimeScope::RealtimeScope() noexcept
{
    ++realtimeDepth;
}

RealtimeScope::~RealtimeScope()
{
    --realtimeDepth;
}

RealtimeExemption::RealtimeExemption() noexcept : savedDepth(realtimeDepth)
{
    // Zero, not one less, so nested scopes are lifted together.
    realtimeDepth = 0;
}

RealtimeExemption::~RealtimeExemption()
{
    realtimeDepth = savedDepth;
}

bool InRealtimeScope() noexcept
{
    return realtimeDepth > 0;
}

} // namespace platform
