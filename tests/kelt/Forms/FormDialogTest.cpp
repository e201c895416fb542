/*
 * Runs a form dialog modally and checks how its form window, child window, tick and surface look
 * while it is open, then checks that control focus reaches the application. The fixture brings up
 * window classes, app entry and application before each test and takes them down afterwards. Since
 * a modal Open returns once the dialog has closed, the dialog stores its measurements in members
 * during its creation event, and the test compares them after Open.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Forms/FormDialog_Kelt.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::ProbeControl;

class FormDialogTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(UIA_RegisterWindowClasses());
        UIA_GetAppEntry()->AppInit();
        UIA_GetAppEntry()->SetApplication(&app);
    }
    void TearDown() override
    {
        // The entry holds the address of the fixture's own application, so it lets go before that
        // member is destroyed.
        UIA_GetAppEntry()->ReleaseApplication();
        UIA_GetAppEntry()->AppExit();
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
        FormTestBase::TearDown();
    }
    UIA_Application app;
};

// A dialog that looks at itself once created, then closes.
class CheckedDialog : public FormDialog_Kelt
{
public:
    CheckedDialog() : FormDialog_Kelt(nullptr, nullptr, true) {}
    bool OnEvent(uint32_t id, void* param) override
    {
        // The base goes first, so the values below are taken after its own creation work.
        const bool handled = FormDialog_Kelt::OnEvent(id, param);
        if (id == UIA_Event::WINDOW_CREATED)
        {
            GetView().GetController().GetSize(childSize, true);
            GetSize(ownSize, true);
            ticking = GetView().IsTicking();
            surfacePixel = GetFormWindow()->GetSurface().Pixel(15, 15);
            // Comes last: the modal Open in the test returns because of this close.
            CloseDialog();
        }
        return handled;
    }
    GP_Size childSize;
    GP_Size ownSize;
    bool ticking = false;
    uint32_t surfacePixel = 0;
};

TEST_F(FormDialogTest, ModalDialogShowsItsFormWindowInAChildThatFillsTheClientArea)
{
    CheckedDialog dialog;
    FormWindow_Kelt* window = dialog.GetFormWindow();
    window->SetOwnsForms(true);
    auto* form = new Form_Kelt;
    form->SetSize({120, 80});
    auto* probe = new ProbeControl(1, {10, 10, 30, 30});
    // Covers (10, 10) to (30, 30), so the surface pixel sampled at (15, 15) must show this colour.
    probe->colour = 0xFF336699;
    form->AddControl(probe);
    form->OnLoaded();
    window->AppendForm(form, true);

    UIA_WindowSpec spec;
    spec.SetTitle("Options");
    ASSERT_TRUE(dialog.Open(spec, UIA_Listener::MODE_MODAL));
    EXPECT_EQ(dialog.ownSize, (GP_Size{120, 80})) << "the client size is the stack's extent";
    EXPECT_EQ(dialog.childSize, dialog.ownSize);
    EXPECT_TRUE(dialog.ticking);
    EXPECT_EQ(dialog.surfacePixel, 0xFF336699u);
    EXPECT_FALSE(dialog.GetView().IsTicking()) << "the tick stops with the child window";
    EXPECT_EQ(window->GetHost(), &dialog.GetView());
}

TEST_F(FormDialogTest, KeyInputSetsTheApplicationsKeyFocusFlagWhileItLasts)
{
    FormWindow_Kelt window;
    window.SetOwnsForms(true);
    auto* form = new Form_Kelt;
    auto* typing = new ProbeControl(1, {0, 0, 10, 10});
    typing->SetFocusable(true);
    form->AddControl(typing);
    form->OnLoaded();
    window.AppendForm(form, true);
    typing->RequestFocus();
    EXPECT_TRUE(app.HasKeyFocus());
    typing->ReleaseFocus();
    EXPECT_FALSE(app.HasKeyFocus());
}

} // namespace
