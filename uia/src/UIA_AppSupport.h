#pragma once

// The application's system support: the one system timer that drives the
// timer service (ticking on the GUI thread's message loop,
// platform/user/PF_MessageLoop.h) and the list of open modeless dialogs.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <list>

class UIA_Application;

// A modeless dialog's window.
using UIA_DialogHandle = platform::WindowHandle;

class UIA_AppSupport
{
public:
    explicit UIA_AppSupport(UIA_Application* owner) : owner(owner) {}
    // Frees the dialog list; neither stops the system timer nor touches dialogs.
    ~UIA_AppSupport() = default;
    UIA_AppSupport(const UIA_AppSupport&) = delete;
    UIA_AppSupport& operator=(const UIA_AppSupport&) = delete;

    // Starts the system timer at the owner's tick period when none runs
    // (a failure leaves it stopped; the next first subscription tries again).
    void StartSystemTimer();
    void StopSystemTimer();
    uint32_t GetSystemTimerId() const { return timerId; }
    // The system timer's callback: ticks the current application's timers
    // when the id is its support object's running timer; else nothing.
    static void TimerProc(uint32_t timerId);

    // Puts a dialog at the head of the list unless it is there already.
    void AddDialog(UIA_DialogHandle dialog);
    void RemoveDialog(UIA_DialogHandle dialog);
    const std::list<UIA_DialogHandle>& GetDialogs() const { return dialogs; }

private:
    UIA_Application* owner;
    uint32_t timerId = 0;
    std::list<UIA_DialogHandle> dialogs;
};

// AddDialog and RemoveDialog on the current application's support object.
void UIA_RegisterDialog(UIA_DialogHandle dialog);
void UIA_UnregisterDialog(UIA_DialogHandle dialog);
