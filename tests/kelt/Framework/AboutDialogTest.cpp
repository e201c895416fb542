/*
 * Sets up the standard about dialog from linked resources and checks how its button bar, header
 * and pages act together. A click is made by hand: a switch's place is worked out from two nested
 * rectangles, and a press and a release go to the dialog's form window. A page has three switches,
 * one in each of three id ranges, and any of them brings the page up and lights all three. Setup
 * is enough for these checks; only the modal test opens a dialog, and that one closes itself.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "kelt/src/Framework/StandardAboutDialog_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

namespace
{

// The standard dialog over the about resources the test program links
// (picture map and font map 10000, forms 10001 to 10003 and 10101 to 10105).
class AboutDialogTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // The types are registered before any dialog is set up, because the forms it loads contain
        // switches and sub-form controls.
        Kelt_RegisterControlTypes();
        AboutDialog_Kelt::RegisterTypes();
        // The picture map and the font map are resources of different types, so both can have the
        // id 10000. A failure here keeps the test body from running.
        ASSERT_TRUE(container.Init(10000, 10000));
    }
    void TearDown() override
    {
        container.Release();
        FormTestBase::TearDown();
    }
    SwitchControl_Kelt* Switch(AboutDialog_Kelt& dialog, int32_t id)
    {
        // The cast gives null if the bar has no such control or it is no switch. Click and States
        // use the result at once, so they need ids that exist.
        return dynamic_cast<SwitchControl_Kelt*>(dialog.GetButtonBarForm()->FindControl(id));
    }
    // Presses and releases the left button on a switch of the button bar.
    void Click(AboutDialog_Kelt& dialog, int32_t id)
    {
        // The switch's rectangle is relative to the bar and the bar's to the about form. The event
        // wants window coordinates, hence the sum of both, aimed at the middle of the switch.
        const GP_Rect bar = dialog.GetAboutForm().FindControl(dialog.GetButtonBarId())->GetRect();
        const GP_Rect r = Switch(dialog, id)->GetRect();
        const int32_t x = bar.left + (r.left + r.right) / 2;
        const int32_t y = bar.top + (r.top + r.bottom) / 2;
        for (const uint32_t action : {1u, 2u})
        {
            UIA_MouseButtonEvent press{x, y, 0, 1, action};
            dialog.GetFormWindow()->HandleEvent(UIA_Event::MOUSE_BUTTON, &press);
        }
    }
    // The states of the three switches of page i, as "111" or "000".
    std::string States(AboutDialog_Kelt& dialog, int32_t i)
    {
        std::string s;
        // Page 2, for example, has the switches 19003, 19103 and 19203.
        for (const int32_t base : {19001, 19101, 19201})
            s += std::to_string(Switch(dialog, base + i)->GetState());
        return s;
    }
    uint32_t ButtonPicture(AboutDialog_Kelt& dialog, int32_t i)
    {
        // Of the three switches, the one in the 19101 range has the picture that changes: 10008
        // for the page shown, 10007 for the others.
        return Switch(dialog, 19101 + i)->GetPanel().GetPictureId();
    }

    // Declared before the container, so the resources are still there when the container is
    // destroyed.
    kelttest::TestResources resources;
    ResourceContainer_Kelt container;
};

TEST_F(AboutDialogTest, LoadsEveryPageAndShowsTheFirst)
{
    StandardAboutDialog_Kelt dialog;
    dialog.Setup(&container);
    // Control 1 of the about form holds the pages; they are the forms of its nested form, in page
    // order.
    auto* pages = dynamic_cast<AboutContentSubFormControl_Kelt*>(dialog.GetAboutForm().FindControl(1));
    ASSERT_NE(pages, nullptr);
    NestedForm_Kelt* nested = pages->GetNestedForm();
    ASSERT_EQ(nested->GetFormCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(nested->GetForm(i)->GetResourceId(), static_cast<int32_t>(10101 + i));
    EXPECT_EQ(dialog.GetCurrentPage(), 0);
    EXPECT_EQ(dialog.GetShownPage()->GetResourceId(), 10101);
    EXPECT_EQ(dialog.GetShownHeader()->GetResourceId(), 10003);
    EXPECT_EQ(States(dialog, 0), "111");
    EXPECT_EQ(ButtonPicture(dialog, 0), 10008u);
    for (int32_t i = 1; i < 5; ++i)
    {
        EXPECT_EQ(States(dialog, i), "000") << i;
        EXPECT_EQ(ButtonPicture(dialog, i), 10007u) << i;
    }
    // The texts of the pages are read-only and wrap.
    auto* text = dynamic_cast<TextEditControl_Kelt*>(nested->GetForm(1)->FindControl(18000));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsMultiLine());

    // The page is drawn in the page area, over the header.
    dialog.GetFormWindow()->HandleEvent(UIA_Event::TIMER, nullptr);
    // Setup alone draws nothing to look at; the TIMER event above filled this surface.
    const UIA_PixelSurface& surface = dialog.GetFormWindow()->GetSurface();
    // The page area starts at (10, 36), and the sample is taken two pixels inside its corner. The
    // point (2, 2) lies outside that area, so the header shows there.
    EXPECT_EQ(surface.Pixel(10 + 2, 36 + 2), 0xFF1E1A12u) << "the page's background";
    EXPECT_EQ(surface.Pixel(2, 2), 0xFF2A2418u) << "the header's";
}

TEST_F(AboutDialogTest, AnySwitchOfAPageShowsItAndLightsOnlyItsSwitches)
{
    // One switch from each range, all of page 2: 19103 - 19101, 19003 - 19001 and 19203 - 19201
    // are all 2.
    for (const int32_t id : {19103, 19003, 19203})
    {
        // A new dialog for each id starts on page 0 again, so the click really has a page to
        // change.
        StandardAboutDialog_Kelt dialog;
        dialog.Setup(&container);
        Click(dialog, id);
        EXPECT_EQ(dialog.GetCurrentPage(), 2) << id;
        EXPECT_EQ(dialog.GetShownPage()->GetResourceId(), 10103) << id;
        EXPECT_EQ(States(dialog, 2), "111") << id;
        EXPECT_EQ(States(dialog, 0), "000") << id;
        EXPECT_EQ(ButtonPicture(dialog, 2), 10008u) << id;
        EXPECT_EQ(ButtonPicture(dialog, 0), 10007u) << id;
        // Pressing it again changes nothing.
        Click(dialog, id);
        EXPECT_EQ(dialog.GetCurrentPage(), 2) << id;
        EXPECT_EQ(States(dialog, 2), "111") << id;
        // Switch 19105 belongs to page 4. Page 2 must go dark again, which shows that the lights
        // follow the page and do not add up.
        Click(dialog, 19105);
        EXPECT_EQ(dialog.GetShownPage()->GetResourceId(), 10105) << id;
        EXPECT_EQ(States(dialog, 2), "000") << id;
        EXPECT_EQ(States(dialog, 4), "111") << id;
    }
}

TEST_F(AboutDialogTest, SwitchIdsFoldOntoPages)
{
    // The cases agree with (id - 19001) % 100: 19100 gives 99, 19101 starts again at 0, and 19705
    // gives 704 % 100 = 4. The result is not held to the five pages that exist.
    const std::pair<int32_t, int32_t> cases[] = {{19001, 0},  {19003, 2}, {19103, 2}, {19203, 2},
                                                 {19100, 99}, {19101, 0}, {19705, 4}, {19999, 98}};
    for (const auto& [id, page] : cases)
        EXPECT_EQ(StandardAboutDialog_Kelt::PageOfSwitch(id), page) << id;
}

// A modal dialog that presses Close once it is on screen.
class ClosingDialog : public StandardAboutDialog_Kelt
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        // The base class sees the event first, so its own work on window creation is done before
        // the presses arrive.
        const bool handled = StandardAboutDialog_Kelt::OnEvent(id, param);
        // The press has to come from inside the dialog: Open does not return to the test while the
        // modal dialog is up.
        if (id == UIA_Event::WINDOW_CREATED)
        {
            const GP_Rect bar = GetAboutForm().FindControl(GetButtonBarId())->GetRect();
            const GP_Rect r = GetButtonBarForm()->FindControl(CLOSE_SWITCH)->GetRect();
            for (const uint32_t action : {1u, 2u})
            {
                UIA_MouseButtonEvent press{bar.left + r.left + 3, bar.top + r.top + 3, 0, 1, action};
                GetFormWindow()->HandleEvent(UIA_Event::MOUSE_BUTTON, &press);
            }
        }
        // The base class's answer is passed on unchanged, whatever the presses did in the
        // meantime.
        return handled;
    }
};

TEST_F(AboutDialogTest, CloseEndsTheModalDialogWithResultOne)
{
    // The window system and the window classes are shared by the whole process. They are reset
    // before and after, so this test neither inherits state nor leaves any.
    platform::ResetWindowSystem();
    UIA_UnregisterWindowClasses();
    ASSERT_TRUE(UIA_RegisterWindowClasses());
    UIA_Application app;
    UIA_GetAppEntry()->AppInit();
    UIA_GetAppEntry()->SetApplication(&app);
    {
        // The inner block destroys the dialog while the application is still set; the release and
        // AppExit come after it.
        ClosingDialog dialog;
        dialog.Setup(&container);
        UIA_WindowSpec spec;
        spec.SetTitle("About");
        // For a modal dialog Open comes back after it has closed, so the result can be read right
        // away.
        ASSERT_TRUE(dialog.Open(spec, UIA_Listener::MODE_MODAL));
        EXPECT_EQ(dialog.GetResult(), 1);
    }
    UIA_GetAppEntry()->ReleaseApplication();
    UIA_GetAppEntry()->AppExit();
    platform::ResetWindowSystem();
    UIA_UnregisterWindowClasses();
}

} // namespace
