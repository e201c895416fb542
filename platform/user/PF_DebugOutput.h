#pragma once

// Debug output: text meant for a developer's debugger, never for the user.
// Headless, it goes to stderr; tests can catch it with a sink instead.

#include <functional>
#include <string>

namespace platform
{

void DebugOutput(const char* text);

using DebugOutputSink = std::function<void(const std::string&)>;

// Sends debug output to the sink instead of stderr (an empty sink restores
// stderr) and returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace platform
