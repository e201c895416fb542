#pragma once

// Helpers of the player panel and dialog tests: the player's control
// types, form classes and resources registered once, the headless window
// system in which modal dialogs run their own loops (ticks on the real
// clock), and a gate a test holds a worker thread at.

#include "VODivevoUI/Forms/PlayerUI.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Window.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_WindowClasses.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace paneltest
{

inline void RegisterPlayerTypes()
{
    UIA_SetModuleHandle(platform::CurrentModule());
    std::unique_ptr<Control_Kelt> control(Control_Kelt::CreateByTypeName("SubForm"));
    if (control == nullptr)
        Kelt_RegisterControlTypes();
    std::unique_ptr<Form_Kelt> form(Form_Kelt::CreateFormByClassName("Player"));
    if (form == nullptr)
        RegisterPlayerForms();
}

struct RegisteredTypes
{
    RegisteredTypes() { RegisterPlayerTypes(); }
};

// A clean headless window system with the window classes and an
// application for the lifetime of the object.
class WindowSystem
{
public:
    WindowSystem()
    {
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
        EXPECT_TRUE(UIA_RegisterWindowClasses());
        UIA_GetAppEntry()->AppInit();
        UIA_GetAppEntry()->SetApplication(&app);
    }
    ~WindowSystem()
    {
        UIA_GetAppEntry()->ReleaseApplication();
        UIA_GetAppEntry()->AppExit();
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
    }
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

private:
    UIA_Application app;
};

// Calls the function each time a modal loop has nothing to do (GUI thread).
class ModalIdle
{
public:
    explicit ModalIdle(std::function<void()> call) : call(std::move(call))
    {
        platform::AddModalIdleListener(&ModalIdle::Called, this);
    }
    ~ModalIdle() { platform::RemoveModalIdleListener(&ModalIdle::Called, this); }
    ModalIdle(const ModalIdle&) = delete;
    ModalIdle& operator=(const ModalIdle&) = delete;
    int32_t count = 0;

private:
    static void Called(void* self)
    {
        auto* idle = static_cast<ModalIdle*>(self);
        ++idle->count;
        if (idle->call)
            idle->call();
    }
    std::function<void()> call;
};

// A worker waits at Pass(n) until the test has opened the gate n times;
// the test can wait until the worker has arrived at a pass.
class Gate
{
public:
    // Worker side: marks arrival at pass n, then waits until it is open.
    void Pass(int32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived = std::max(arrived, n);
        changed.notify_all();
        changed.wait(lock, [&] { return opened >= n; });
    }
    // Test side.
    void WaitArrived(int32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return arrived >= n; });
    }
    void Open(int32_t n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = std::max(opened, n);
        changed.notify_all();
    }
    void OpenAll() { Open(1 << 30); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int32_t arrived = 0;
    int32_t opened = 0;
};

} // namespace paneltest
