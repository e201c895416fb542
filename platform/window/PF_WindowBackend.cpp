/*
 * Holds the current display backend and replays the existing windows to a newly installed one,
 * each window before its children.
 */
#include "platform/window/PF_WindowBackend.h"

#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_WindowSystemState.h"

namespace platform
{

using namespace windowsystem;

namespace
{
void Announce(WindowBackend& backend, WindowRecord& level)
{
    // Children are stored topmost first, so the reverse walk announces the bottom one first.
    for (auto it = level.children.rbegin(); it != level.children.rend(); ++it)
    {
        if (WindowRecord* w = Find(WindowHandle{*it}))
        {
            backend.WindowCreated(w->Handle());
            Announce(backend, *w);
        }
    }
}
} // namespace

WindowBackend* SetWindowBackend(WindowBackend* backend)
{
    State& s = S();
    WindowBackend* old = s.backend;
    s.backend = backend;
    if (backend != old)
        Announce(GetWindowBackend(), *Find(s.desktop));
    // Null stands for the headless default; passing it back reinstates that.
    return old;
}

WindowBackend& GetWindowBackend()
{
    WindowBackend* backend = S().backend;
    return backend != nullptr ? *backend : GetHeadlessBackend();
}

} // namespace platform
