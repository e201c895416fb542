/*
 * Keeps one system timer running on behalf of the application's timer list and remembers its open
 * modeless dialogs. Each expiry reaches TimerProc, which finds the support object through the
 * current application and calls TickTimers on its owner.
 */
#include "uia/src/UIA_AppSupport.h"

#include "uia/src/UIA_Application.h"

#include "platform/user/PF_MessageLoop.h"

#include <algorithm>

void UIA_AppSupport::StartSystemTimer()
{
    if (timerId != 0)
        return;
    timerId = platform::SetTimer(static_cast<uint32_t>(owner->GetTickPeriod()), &UIA_AppSupport::TimerProc);
}

void UIA_AppSupport::StopSystemTimer()
{
    if (timerId == 0)
        return;
    uint32_t old = timerId;
    timerId = 0;
    platform::KillTimer(old);
}

void UIA_AppSupport::TimerProc(uint32_t id)
{
    UIA_Application* app = UIA_GetApplication();
    if (app == nullptr)
        return;
    UIA_AppSupport* support = app->GetSupport();
    // Drops an expiry that arrives after StopSystemTimer, or one that belongs to an earlier timer;
    // the test for 0 stops id 0 from matching a stopped timer.
    if (support == nullptr || support->timerId == 0 || support->timerId != id)
        return;
    support->owner->TickTimers();
}

void UIA_AppSupport::AddDialog(UIA_DialogHandle dialog)
{
    if (std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end())
        dialogs.push_front(dialog);
}

void UIA_AppSupport::RemoveDialog(UIA_DialogHandle dialog)
{
    dialogs.remove(dialog);
}

void UIA_RegisterDialog(UIA_DialogHandle dialog)
{
    if (UIA_Application* app = UIA_GetApplication())
        app->GetSupport()->AddDialog(dialog);
}

void UIA_UnregisterDialog(UIA_DialogHandle dialog)
{
    if (UIA_Application* app = UIA_GetApplication())
        app->GetSupport()->RemoveDialog(dialog);
}
