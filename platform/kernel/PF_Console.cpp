/*
 * Tells whether a standard stream is a terminal by asking isatty about its file descriptor; a
 * closed descriptor answers false.
 */
#include "platform/kernel/PF_Console.h"

#include <unistd.h>

namespace platform
{

bool IsTerminal(StandardStream stream)
{
    switch (stream)
    {
    case StandardStream::INPUT:
        return isatty(STDIN_FILENO) == 1;
    case StandardStream::OUTPUT:
        return isatty(STDOUT_FILENO) == 1;
    case StandardStream::ERROR_OUTPUT:
        return isatty(STDERR_FILENO) == 1;
    }
    return false;
}

} // namespace platform
