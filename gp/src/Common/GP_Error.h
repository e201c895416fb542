#pragma once

// The framework's error policy. Fatal errors and failed assertions end the
// process through GP_Error after telling the user where it happened; every
// other failure is a result code. Out-of-memory is the one failure carried
// by an exception (std::bad_alloc), caught at the event and module
// boundaries and reported with GP_OutOfMemory (gp/src/Common/GP_Memory.h).

#include <cstdint>

// Shows "Error <file>:<line>" (followed by an empty line and the message when
// there is one) in an OK box, flushes every C runtime stream and ends the
// process with exit code 1. A fatal error raised while another is being
// reported shows nothing and halts the calling thread; the first report ends
// the process. Any thread.
[[noreturn]] void GP_Error(const char* file, int32_t line, const char* message);

// printf-style text to the debugger output, cut to 511 characters.
void GP_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failed assertion names the asserting source file and line.
#define GP_ASSERT(condition)                                                                                       \
    do                                                                                                             \
    {                                                                                                              \
        if (!(condition))                                                                                          \
            GP_Error(__FILE__, __LINE__, nullptr);                                                                 \
    } while (false)
