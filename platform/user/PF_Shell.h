#pragma once

// Opening a document or web address with the desktop's default program.
// The target is passed as one argument to the opener ("xdg-open"), never
// through a shell, and a target that starts with '-' is refused so that it
// cannot pass for an option. Tests replace the opener with a handler that
// records the requests.

#include <functional>
#include <string>

namespace platform
{

// True when the opener was started.
bool ShellOpen(const std::string& target);

using ShellOpenHandler = std::function<bool(const std::string&)>;

// Replaces the opener (an empty handler restores it) and returns the previous one.
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);

} // namespace platform
