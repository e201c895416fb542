#pragma once

// Ending the process.

namespace platform
{

// Ends the process at once with the exit status: the C library's buffered
// output (standard output, standard error and every open file stream) is
// written out first, then the process stops without running exit handlers,
// static destructors or any other thread further. The system takes back the
// process's memory, files and threads as a whole, so that a program whose
// work is complete and on disk skips a tear-down that frees its memory piece
// by piece. Any thread.
[[noreturn]] void EndProcessNow(int status) noexcept;

} // namespace platform
