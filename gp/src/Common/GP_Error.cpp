#include "gp/src/Common/GP_Error.h"

#include "gp/src/Common/GP_MessageBox.h"
#include "platform/kernel/PF_Thread.h"
#include "platform/user/PF_DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace
{
// 1 while no report runs; a decrement below 0 means one already does.
std::atomic<int32_t> fatalGuard{1};
} // namespace

void GP_Error(const char* file, int32_t line, const char* message)
{
    if (fatalGuard.fetch_sub(1) - 1 < 0)
    {
        fatalGuard.fetch_add(1);
        // Another report is under way and will end the process.
        for (;;)
            platform::SleepMs(1000);
    }
    char text[1024];
    if (message != nullptr)
        std::snprintf(text, sizeof text, "Error %s:%d\n\n%s", file != nullptr ? file : "", line, message);
    else
        std::snprintf(text, sizeof text, "Error %s:%d", file != nullptr ? file : "", line);
    GP_MessageBox(text, GP_BUTTONS_OK, GP_ANSWER_NONE);
    // Buffered output (every file stream included) reaches its files; no
    // destructor of the failing program runs after this point.
    std::fflush(nullptr);
    ::_exit(1);
}

void GP_DebugPrint(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::DebugOutput(text);
}
