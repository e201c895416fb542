#pragma once

// The process's standard streams as the operating system sees them.

namespace platform
{

enum class StandardStream
{
    INPUT,
    OUTPUT,
    ERROR_OUTPUT
};

// True when the stream is a terminal (so a line may be redrawn in place);
// false for a file, a pipe or a closed stream.
bool IsTerminal(StandardStream stream);

} // namespace platform
