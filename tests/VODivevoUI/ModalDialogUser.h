#pragma once

// The user of the player's modal dialogs in tests. DialogWindowSystem sets
// up the headless window system that dialogs open in (window classes and
// the application, for one test). ModalDialogUser plays the user: each time
// a modal loop has nothing to do, it runs its next step on the dialog on
// top (the active window), such as a click at a point of the dialog's
// client area, injected as mouse input. A dialog still open well after the
// last step is ended with STUCK, so that a dialog that ignores its user
// fails its test instead of hanging it.

#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_WindowClasses.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dialogtest
{

class DialogWindowSystem
{
public:
    DialogWindowSystem()
    {
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
        ready = UIA_RegisterWindowClasses();
        // Dialogs open the test program's own resources, also in a test
        // that runs alone.
        UIA_GetAppEntry()->SetModuleHandle(platform::CurrentModule());
        UIA_GetAppEntry()->AppInit();
        UIA_GetAppEntry()->SetApplication(&app);
    }
    ~DialogWindowSystem()
    {
        UIA_GetAppEntry()->ReleaseApplication();
        UIA_GetAppEntry()->AppExit();
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
    }
    DialogWindowSystem(const DialogWindowSystem&) = delete;
    DialogWindowSystem& operator=(const DialogWindowSystem&) = delete;

    bool IsReady() const { return ready; }

private:
    UIA_Application app;
    bool ready = false;
};

class ModalDialogUser
{
public:
    using Step = std::function<void(platform::WindowHandle dialog)>;
    static constexpr intptr_t STUCK = -99;
    static constexpr int32_t PATIENCE = 50;

    ModalDialogUser() { platform::AddModalIdleListener(&ModalDialogUser::OnIdle, this); }
    ~ModalDialogUser() { platform::RemoveModalIdleListener(&ModalDialogUser::OnIdle, this); }
    ModalDialogUser(const ModalDialogUser&) = delete;
    ModalDialogUser& operator=(const ModalDialogUser&) = delete;

    void Then(Step step) { steps.push_back(std::move(step)); }
    // A left click at a point of the client area of the dialog on top.
    void ThenClick(int32_t x, int32_t y)
    {
        Then([x, y](platform::WindowHandle dialog) {
            platform::Point p{x, y};
            platform::ClientToScreen(dialog, p);
            platform::InjectMouseButton(p.x, p.y, platform::MouseButton::LEFT, true);
            platform::InjectMouseButton(p.x, p.y, platform::MouseButton::LEFT, false);
        });
    }

    // The titles of the dialogs the steps ran on, once each, in order.
    const std::vector<std::string>& Titles() const { return titles; }
    bool StepsLeft() const { return !steps.empty(); }
    bool EndedAStuckDialog() const { return stuck; }

private:
    static void OnIdle(void* context)
    {
        auto& user = *static_cast<ModalDialogUser*>(context);
        const platform::WindowHandle dialog = platform::GetActiveWindow();
        if (!dialog)
            return;
        if (dialog != user.lastDialog)
        {
            user.lastDialog = dialog;
            user.titles.push_back(platform::GetWindowText(dialog));
        }
        if (!user.steps.empty())
        {
            Step step = std::move(user.steps.front());
            user.steps.pop_front();
            user.idlesAfterSteps = 0;
            step(dialog);
            return;
        }
        if (++user.idlesAfterSteps > PATIENCE)
        {
            user.stuck = true;
            platform::EndDialog(dialog, STUCK);
        }
    }

    std::deque<Step> steps;
    std::vector<std::string> titles;
    platform::WindowHandle lastDialog;
    int32_t idlesAfterSteps = 0;
    bool stuck = false;
};

} // namespace dialogtest
