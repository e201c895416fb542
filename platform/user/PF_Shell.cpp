/*
 * Hands a target to the installed handler or, without one, to a spawned xdg-open process, and
 * reports success as a bool. The handler is shared by all threads and guarded by a mutex.
 */
#include "platform/user/PF_Shell.h"

#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform
{

namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

ShellOpenHandler& Handler()
{
    static ShellOpenHandler handler;
    return handler;
}

bool SpawnOpener(const std::string& target)
{
    if (target.empty() || target[0] == '-')
        return false;
    // Local copies, because argv needs writable char pointers.
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener hands the target on and ends; wait so no zombie is left.
    int status = 0;
    // Blocks the caller until the opener exits; only a normal exit with status 0 counts as
    // success.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

bool ShellOpen(const std::string& target)
{
    ShellOpenHandler handler;
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Copied so that the call runs outside the mutex and a handler may itself call
        // SetShellOpenHandler.
        handler = Handler();
    }
    if (handler)
        return handler(target);
    return SpawnOpener(target);
}

ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler)
{
    std::lock_guard<std::mutex> guard(Lock());
    ShellOpenHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

} // namespace platform
