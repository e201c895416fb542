/*
 * Drives a form window against a test host whose view keeps the client rectangle and records
 * invalidations, captures and cursor calls. Events go straight into HandleEvent, and the tests
 * read back the layout, the surface size, the focus and what the probe controls noted. Invalidated
 * areas wait until a TIMER event draws them, so a test that counts draws sends one beforehand to
 * start settled. The last test needs no window: it starts and exits the library and looks at its
 * type registries.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Init_Kelt/Init_Kelt.h"

#include "gp/src/Common/GP_Init.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::IdsOf;
using kelttest::Journal;
using kelttest::Press;
using kelttest::ProbeControl;

Form_Kelt* Sized(int32_t w, int32_t h)
{
    return kelttest::Sized(w, h, true);
}

class FormWindowTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // The tests create forms with new and never delete them, so the window has to own them.
        window.SetOwnsForms(true);
        window.SetHost(&host);
    }
    GP_Rect Client() const { return host.view.clientRect; }

    FormWindow_Kelt window;
    // Declared after window, so it is built once the window exists and destroyed before it.
    kelttest::TestHost host{&window, false};
};

TEST_F(FormWindowTest, ShownFormsLieOneBelowTheOtherAndTheHostFollowsTheExtent)
{
    Form_Kelt* first = Sized(120, 100);
    Form_Kelt* second = Sized(80, 50);
    window.AppendForm(first, true);
    window.AppendForm(second, true);
    EXPECT_EQ(window.FindEntry(first)->rect.top, 0);
    EXPECT_EQ(window.FindEntry(second)->rect.top, 100);
    // The width is that of the widest shown form, the height the sum: max(120, 80) by 100 + 50.
    EXPECT_EQ(Client(), (GP_Rect{0, 0, 120, 150}));
    EXPECT_EQ(window.GetSurface().GetWidth(), 120);
    EXPECT_EQ(window.GetSurface().GetHeight(), 150);

    window.ShowForm(first, false);
    // A hidden form takes up no room: the second moves up by 100 and the extent shrinks to it
    // alone.
    EXPECT_EQ(window.FindEntry(second)->rect, (GP_Rect{0, 0, 80, 50}));
    EXPECT_EQ(Client(), (GP_Rect{0, 0, 80, 50}));
    // The host was resized by the window itself here, which must not count as an end of automatic
    // sizing.
    EXPECT_TRUE(window.IsAutoSize());
}

// A form covered by one probe whose draws count the clip rectangles.
struct Canvas
{
    Form_Kelt* form;
    ProbeControl* probe;
};

Canvas MakeCanvas(FormWindow_Kelt& window)
{
    // The probe has the full 500 by 10 of the form, so an invalidated rectangle anywhere in the
    // form falls on it.
    Canvas c{new Form_Kelt, new ProbeControl(1, {0, 0, 500, 10})};
    c.form->SetSize({500, 10});
    c.form->AddControl(c.probe);
    c.form->OnLoaded();
    window.AppendForm(c.form, true);
    return c;
}

TEST_F(FormWindowTest, RegionOfMoreThanTwoHundredRectanglesIsDrawnAsItsBoundingBox)
{
    Canvas canvas = MakeCanvas(window);
    // 200 rectangles are still drawn and reported one by one; the 201st turns the whole region
    // into one draw and one invalidation.
    const struct
    {
        int32_t rects;
        int32_t draws;
        size_t invalidations;
    } cases[] = {{200, 200, 200}, {201, 1, 1}};
    for (const auto& c : cases)
    {
        window.HandleEvent(UIA_Event::TIMER, nullptr); // settle what is dirty
        canvas.probe->draws = 0;
        host.view.invalidated.clear();
        // The squares are one pixel wide with a one pixel gap, so no two touch and could be joined
        // into one. With 201 of them the last is {400, 0, 401, 1}, which gives the bounding box
        // {0, 0, 401, 1} expected below.
        for (int32_t i = 0; i < c.rects; ++i)
            canvas.form->InvalidateRect({2 * i, 0, 2 * i + 1, 1});
        window.HandleEvent(UIA_Event::TIMER, nullptr);
        EXPECT_EQ(canvas.probe->draws, c.draws) << c.rects;
        ASSERT_EQ(host.view.invalidated.size(), c.invalidations) << c.rects;
        if (c.rects == 201)
            EXPECT_EQ(host.view.invalidated[0], (GP_Rect{0, 0, 401, 1}));
    }
}

TEST_F(FormWindowTest, OverlayGetsKeysThroughTheRootFormAndTheWheelFirst)
{
    Canvas canvas = MakeCanvas(window);
    // Both probes would take the key and the wheel, so the journals show who was asked first
    // rather than who was willing.
    canvas.probe->takes = {1100, 1002};
    ProbeControl overlay(77, {0, 0, 5, 5});
    overlay.takes = {1100, 1002};
    window.ShowOverlay(&overlay);
    // The root form carries the overlay and is shown just as long as there is one.
    EXPECT_TRUE(window.GetRootForm().IsShown());

    UIA_KeyDownEvent key{0x41, 0, 1};
    EXPECT_TRUE(window.HandleEvent(1100, &key));
    // The point (300, 5) misses the 5 by 5 overlay but lies on the 500 by 10 canvas. Going by
    // position, the canvas would get this wheel.
    UIA_MouseWheelEvent wheel{300, 5, 0, 120}; // outside the overlay control
    EXPECT_TRUE(window.HandleEvent(1002, &wheel));
    EXPECT_EQ(IdsOf(&overlay), (std::vector<uint32_t>{1100, 1002}));
    EXPECT_TRUE(IdsOf(canvas.probe).empty());

    window.HideOverlay();
    EXPECT_FALSE(window.GetRootForm().IsShown());
    // The overlay lives on the stack of this test, so the window must have let go of it before the
    // test returns.
    EXPECT_EQ(overlay.GetContainer(), nullptr);
    EXPECT_TRUE(window.HandleEvent(1100, &key));
    // The first key and the wheel left no trace here; the one entry is the key sent after hiding.
    EXPECT_EQ(IdsOf(canvas.probe), (std::vector<uint32_t>{1100}));
}

TEST_F(FormWindowTest, UnclaimedPressEndsKeyboardInputButAReleaseDoesNot)
{
    Canvas canvas = MakeCanvas(window);
    auto* typing = new ProbeControl(2, {0, 0, 10, 10});
    typing->SetFocusable(true);
    canvas.form->AddControl(typing);
    typing->RequestFocus();
    ASSERT_EQ(window.GetKeyboardControl(), typing);
    EXPECT_EQ(window.GetFocusControl(), typing);
    EXPECT_TRUE(typing->IsFocused());

    // Keys go to the keyboard control before anybody else.
    typing->takes = {1100};
    UIA_KeyDownEvent key{0x41, 0, 1};
    EXPECT_TRUE(window.HandleEvent(1100, &key));

    // The last argument is the action, 2 for a release and 1 for a press. The canvas ends at y =
    // 10, so a point at y = 100 hits no control.
    auto release = Press(400, 100, 2); // below every form
    window.HandleEvent(1000, &release);
    EXPECT_EQ(window.GetKeyboardControl(), typing);
    auto press = Press(400, 100, 1);
    window.HandleEvent(1000, &press);
    EXPECT_EQ(window.GetKeyboardControl(), nullptr);
    EXPECT_GT(typing->commits, 0) << "the edit in progress was committed";

    // The loss of the window's focus ends it too.
    typing->RequestFocus();
    // Reset after the focus request, so that a count above 0 below can come only from the
    // FOCUS_LOST event.
    typing->commits = 0;
    window.HandleEvent(UIA_Event::FOCUS_LOST, nullptr);
    EXPECT_EQ(window.GetKeyboardControl(), nullptr);
    EXPECT_GT(typing->commits, 0);
}

TEST_F(FormWindowTest, HidingTheFormOfTheFocusControlClearsTheFocus)
{
    Canvas canvas = MakeCanvas(window);
    auto* typing = new ProbeControl(2, {0, 0, 10, 10});
    typing->SetFocusable(true);
    canvas.form->AddControl(typing);
    typing->RequestFocus();
    window.ShowForm(canvas.form, false);
    EXPECT_EQ(window.GetFocusControl(), nullptr);
    EXPECT_EQ(window.GetKeyboardControl(), nullptr);
    // The edit is committed on this path as well, although no press and no loss of the window's
    // focus came first.
    EXPECT_GT(typing->commits, 0);
}

TEST_F(FormWindowTest, TickArrivingWhileTheTickDrawsDoesNothing)
{
    Canvas canvas = MakeCanvas(window);
    // A running timer lets the probe count the ticks that get through to it.
    canvas.probe->StartTimer(0, 0);
    int32_t nested = 0;
    // This runs inside the draw of the outer tick. If the inner TIMER drew too, it would enter
    // here again and nested would pass 1.
    canvas.probe->onDraw = [&] {
        ++nested;
        window.HandleEvent(UIA_Event::TIMER, nullptr);
    };
    // Without a dirty area the tick would draw nothing and the inner event would never be sent.
    canvas.form->InvalidateAll();
    window.HandleEvent(UIA_Event::TIMER, nullptr);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(canvas.probe->ticks, 1) << "the nested tick reached nobody";
}

TEST_F(FormWindowTest, OneResizableFormAnswersTheSizeQueriesTwoAnswerNeither)
{
    Form_Kelt* resizable = Sized(300, 200);
    // The current, minimum and design sizes all differ, so an answer shows which one it was taken
    // from: the limits give the minimum, the preferred size gives the design size.
    resizable->SetMinimumSize({250, 150});
    resizable->SetDesignSize({320, 210});
    window.AppendForm(resizable, true);
    UIA_SizeLimitsEvent limits{0, 0, 0, 0, 0};
    EXPECT_TRUE(window.HandleEvent(UIA_Event::SIZE_LIMITS_QUERY, &limits));
    EXPECT_EQ(limits.flags & 1u, 1u);
    EXPECT_EQ(limits.minWidth, 250);
    EXPECT_EQ(limits.minHeight, 150);
    UIA_PreferredSizeEvent preferred{0, 0};
    EXPECT_TRUE(window.HandleEvent(UIA_Event::PREFERRED_SIZE_QUERY, &preferred));
    EXPECT_EQ(preferred.width, 320);
    EXPECT_EQ(preferred.height, 210);

    // The window resized by the user resizes the form, autoSize stays on.
    host.view.clientRect = {0, 0, 400, 260};
    // The event carries no size. The window asks the host for its client rectangle, which is why
    // that is changed first.
    window.HandleEvent(UIA_Event::SIZE_CHANGED, nullptr);
    GP_Size size;
    resizable->GetSize(size);
    EXPECT_EQ(size, (GP_Size{400, 260}));
    EXPECT_TRUE(window.IsAutoSize());

    window.AppendForm(Sized(10, 10), true);
    // A fresh struct, so that flags still being 0 proves the refused query wrote nothing there.
    UIA_SizeLimitsEvent none{0, 0, 0, 0, 0};
    EXPECT_FALSE(window.HandleEvent(UIA_Event::SIZE_LIMITS_QUERY, &none));
    EXPECT_EQ(none.flags, 0u);
    EXPECT_FALSE(window.HandleEvent(UIA_Event::PREFERRED_SIZE_QUERY, &preferred));
}

TEST_F(FormWindowTest, CaptureAndCursorReachTheHostWindow)
{
    Canvas canvas = MakeCanvas(window);
    canvas.probe->CaptureMouse();
    EXPECT_EQ(host.view.captures, 1);
    const platform::CursorHandle cross{42};
    canvas.probe->SetCursor(cross);
    EXPECT_EQ(host.view.cursor, cross);
    canvas.probe->ResetCursor();
    EXPECT_EQ(host.view.cursorClears, 1);
    // The capture is lost from outside, yet the host still gets a release and the probe no longer
    // counts as the holder.
    window.HandleEvent(UIA_Event::CAPTURE_LOST, nullptr);
    EXPECT_EQ(host.view.releases, 1);
    EXPECT_FALSE(canvas.probe->HasMouseCapture());
    GP_Point p{1, 2};
    EXPECT_TRUE(canvas.form->MapPointToScreen(p));
    // The form lies at the window's origin, so the added (1000, 2000) is the test host's place on
    // the screen.
    EXPECT_EQ(p, (GP_Point{1001, 2002}));
}

TEST(InitKelt, StartsOnceWithItsOwnVersionAndExitEmptiesTheRegistries)
{
    ASSERT_TRUE(Init_Kelt(0x03030000, 0x00060031));
    EXPECT_TRUE(Kelt_IsInitialised());
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test and the
    // library stays initialised here. A second start fails even with the right arguments.
    EXPECT_EXIT(Init_Kelt(0x03030000, 0x00060031), testing::ExitedWithCode(1), "Error");
    // One entry in each registry, so that the sizes of 0 after Exit_Kelt mean something.
    Control_Kelt::RegisterType("Probe", &ProbeControl::Create);
    Form_Kelt::RegisterFormClass("Page", [] { return new Form_Kelt; });
    Exit_Kelt();
    EXPECT_FALSE(Kelt_IsInitialised());
    EXPECT_EQ(Control_Kelt::GetRegistrySize(), 0u);
    EXPECT_EQ(Form_Kelt::GetFormRegistrySize(), 0u);
    // Each pair differs from the accepted one in a single place: the version, the low half of the
    // flags, the high half. The library has been exited by now, so a refusal is due to the values
    // and not to a second start.
    for (auto [version, flags] : {std::pair<uint32_t, uint32_t>{0x03020000, 0x00060031},
                                  {0x03030000, 0x00060032}, {0x03030000, 0x00070031}})
        EXPECT_EXIT(Init_Kelt(version, flags), testing::ExitedWithCode(1), "kelt/src/Init_Kelt")
            << std::hex << version << ' ' << flags;
}

} // namespace
