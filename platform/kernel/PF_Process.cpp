/*
 * Flushes the C output streams, then ends the process.
 */
#include "platform/kernel/PF_Process.h"

#include <cstdio>

#include <unistd.h>

namespace platform
{

void EndProcessNow(int status) noexcept
{
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace platform
