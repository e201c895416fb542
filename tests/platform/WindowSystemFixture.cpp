/*
 * Keeps the one recorder that tests and window procedure share, and logs each message before the
 * handler may answer it, so answered messages are in the log too.
 */
#include "tests/platform/WindowSystemFixture.h"

namespace wstest
{

Recorder& Rec()
{
    static Recorder recorder;
    return recorder;
}

intptr_t RecordingProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Rec().seen.push_back(Seen{window, message, wParam, lParam});
    if (Rec().handler)
    {
        // A copy: the handler may replace itself.
        auto handler = Rec().handler;
        if (std::optional<intptr_t> answer = handler(window, message, wParam, lParam))
            return *answer;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

} // namespace wstest
