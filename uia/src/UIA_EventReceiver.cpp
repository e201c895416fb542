/*
 * Gives event receivers their base behaviour: HandleEvent goes straight to OnEvent, which handles
 * nothing until overridden, and timers are kept by the application object.
 */
#include "uia/src/UIA_EventReceiver.h"

#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Timer.h"

UIA_EventReceiver::~UIA_EventReceiver()
{
    UIA_DragDrop::Forget(this);
}

bool UIA_EventReceiver::HandleEvent(uint32_t id, void* param)
{
    return OnEvent(id, param);
}

bool UIA_EventReceiver::OnEvent(uint32_t, void*)
{
    return false;
}

UIA_TimerEntry* UIA_EventReceiver::StartTimer(int32_t periodMs, int32_t orderKey)
{
    UIA_Application* app = UIA_GetApplication();
    if (app == nullptr)
        return nullptr;
    return app->AddTimer(this, periodMs == 0 ? app->GetTickPeriod() : periodMs, orderKey);
}

void UIA_EventReceiver::StopTimer(UIA_TimerEntry* entry)
{
    // The ownership test reads the entry itself, so null has to be sorted out first.
    if (entry == nullptr || entry->receiver != this)
        return;
    if (UIA_Application* app = UIA_GetApplication())
        app->RemoveTimer(entry);
}
