/*
 * Drives window controllers and views without real window-system windows: a recording view stands
 * in for the window and notes closes, rectangles and invalidations. A controller is bound to its
 * view by the view's constructor, and calls on it then reach that view; with no view it gives
 * fixed answers. Events go the other way, from the view to the controller and, if asked and not
 * yet handled, to the installed application. A running drag steps in before both, so the drag test
 * must start and end the drag services itself.
 */
#include "tests/uia/UIA_TestEntry.h"
#include "tests/uia/UIA_TestView.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include "gp/src/Common/GP_Region.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// A controller that records the events it gets and answers them through an
// optional handler.
class Controller : public UIA_WindowController
{
public:
    // The event is noted before the handler runs, so refused events and those without a handler
    // are listed too. Without a handler the answer is false, which lets the view carry on to the
    // application.
    bool OnEvent(uint32_t id, void* param) override
    {
        events.push_back(id);
        return handler ? handler(id, param) : false;
    }
    std::vector<uint32_t> events;
    std::function<bool(uint32_t, void*)> handler;
};

// Notes the event, then leaves the answer to the base application, so recording does not change
// what routing returns.
class RecordingApp : public UIA_Application
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        events.push_back(id);
        return UIA_Application::OnEvent(id, param);
    }
    std::vector<uint32_t> events;
};

// The record lives on the stack for this one call. KEY_UP gets the same key-down record.
bool Key(UIA_View& view, uint32_t id, uint32_t keyCode, bool toApplication = true)
{
    UIA_KeyDownEvent key{keyCode, 0, 1};
    return view.RouteEvent(id, &key, toApplication);
}
} // namespace

// The out-parameters start with other values, so the checks prove that they are written: the
// position becomes -1,-1, the size and rectangle become empty. ClientToScreen is the exception and
// leaves its point alone.
TEST(UIA_WindowController, AnswersWithoutAWindow)
{
    Controller c;
    GP_Point p{7, 7};
    c.GetPosition(p, true);
    EXPECT_EQ(p, (GP_Point{-1, -1}));
    GP_Size s{3, 3};
    c.GetSize(s, false);
    EXPECT_EQ(s, (GP_Size{0, 0}));
    GP_Rect r{1, 2, 3, 4};
    c.GetRect(r, true);
    EXPECT_EQ(r, GP_Rect{});
    EXPECT_FALSE(c.ReleaseCapture());
    EXPECT_FALSE(c.ReleaseFocus());
    EXPECT_FALSE(c.GetHandle());
    GP_Point q{5, 6};
    c.ClientToScreen(q);
    EXPECT_EQ(q, (GP_Point{5, 6}));
    c.Invalidate(); // nothing to do, nothing breaks
    c.SetSize(GP_Size{10, 10}, true);
    c.Close();
}

// The controller is on the heap so that the test can delete it while its view still exists; the
// view must then see exactly one close.
TEST(UIA_WindowController, ForwardsToItsWindowAndClosesItWhenDeleted)
{
    auto* c = new Controller;
    RecordingView view(c);
    GP_Point p;
    c->GetPosition(p, false);
    EXPECT_EQ(p, (GP_Point{10, 10}));
    c->GetPosition(p, true);
    EXPECT_EQ(p, (GP_Point{0, 0}));
    GP_Size s;
    c->GetSize(s, false);
    EXPECT_EQ(s, (GP_Size{110, 70}));
    c->SetSize(GP_Size{30, 40}, true);
    EXPECT_EQ(view.clientRect, (GP_Rect{0, 0, 30, 40}));
    GP_Point q{1, 1};
    c->ClientToScreen(q);
    // The recording view shifts client points by 1000 and 2000, so 1,1 becomes 1001,2001.
    EXPECT_EQ(q, (GP_Point{1001, 2001}));
    EXPECT_TRUE(c->ReleaseCapture());
    delete c;
    EXPECT_EQ(view.closes, 1);

    // A controller whose window is already gone closes nothing.
    auto* d = new Controller;
    RecordingView gone(d);
    // Unlinking first leaves the controller without a window, so its deletion has nothing to
    // close.
    gone.Unlink();
    delete d;
    EXPECT_EQ(gone.closes, 0);
}

TEST(UIA_View, RoutesToTheControllerThenToTheApplicationWhenAsked)
{
    InstalledApp<RecordingApp> installed;
    Controller c;
    RecordingView view(&c);

    // The controller answers false, yet the route ends there because the last argument keeps the
    // application out of it.
    EXPECT_FALSE(Key(view, UIA_Event::KEY_DOWN, 65, false));
    EXPECT_EQ(c.events, std::vector<uint32_t>{UIA_Event::KEY_DOWN});
    EXPECT_TRUE(installed.app.events.empty()) << "not for the application";

    EXPECT_FALSE(Key(view, UIA_Event::KEY_DOWN, 65, true));
    EXPECT_EQ(installed.app.events, std::vector<uint32_t>{UIA_Event::KEY_DOWN});

    c.handler = [](uint32_t, void*) { return true; };
    installed.app.events.clear();
    EXPECT_TRUE(Key(view, UIA_Event::KEY_DOWN, 65, true));
    EXPECT_TRUE(installed.app.events.empty()) << "the controller handled it";
}

// The order matters: Esc released is tried while the drag still runs, and Esc pressed comes last
// because it ends the drag.
TEST(UIA_View, ADragTakesEscAndHoldsKeysAndCommandsUntilTheDrop)
{
    InstalledApp<RecordingApp> installed;
    UIA_DragDrop::Init();
    Controller c, target;
    RecordingView view(&c), targetView(&target);

    UIA_DragDescriptor d;
    d.kind = UIA_DragDrop::KIND_STARTER;
    d.typeId = 0x1;
    d.source = &c;
    UIA_DragDrop::Start(d);
    EXPECT_TRUE(Key(view, UIA_Event::KEY_UP, UIA_KEY_ESCAPE)) << "Esc released is swallowed";
    EXPECT_TRUE(Key(view, UIA_Event::KEY_DOWN, 65));
    UIA_CommandEvent command{42};
    EXPECT_TRUE(view.RouteEvent(UIA_Event::COMMAND, &command, true));
    EXPECT_TRUE(c.events.empty());
    EXPECT_TRUE(installed.app.events.empty());
    // Shift is added to show that Esc ends the drag whatever modifier bit comes with it.
    EXPECT_TRUE(Key(view, UIA_Event::KEY_DOWN, UIA_KEY_ESCAPE | UIA_Modifier::SHIFT));
    EXPECT_FALSE(UIA_DragDrop::IsActive()) << "Esc ends the drag";
    EXPECT_TRUE(c.events.empty()) << "nobody saw Esc";

    // During the target's drop keys and commands reach their receivers again.
    UIA_DragDrop::Start(d);
    target.handler = [&](uint32_t id, void* param)
    {
        if (id == UIA_Event::DRAG_OVER)
        {
            // Naming itself as the target is what makes Move succeed and sends the later DROP
            // here.
            static_cast<UIA_DragInfo*>(param)->target = &target;
            return true;
        }
        if (id == UIA_Event::DROP)
        {
            UIA_CommandEvent inner{7};
            view.RouteEvent(UIA_Event::COMMAND, &inner, true);
        }
        // DROP is answered with false as well, and Drop still returns true.
        return false;
    };
    ASSERT_TRUE(UIA_DragDrop::Move(&target, 5, 5));
    ASSERT_TRUE(UIA_DragDrop::Drop(&target));
    // Exactly one event: the command sent from inside the drop arrived, while the keys and the
    // command held back earlier were not delivered later.
    EXPECT_EQ(c.events, std::vector<uint32_t>{UIA_Event::COMMAND});
    UIA_DragDrop::End();
    UIA_DragDrop::Exit();
}

TEST(UIA_View, InvalidatesEachRectangleOfARegion)
{
    // The node pool must exist before the regions are built. The inner block destroys them before
    // the pool is released.
    ASSERT_TRUE(GP_AcquireRegionNodePool());
    {
        Controller c;
        RecordingView view(&c);
        // Three separate rectangles: a and b share the rows 0 to 10 with a gap between them, and d
        // lies below. They are expected back from top to bottom and, within a row, from left to
        // right.
        GP_Region a(GP_Rect{0, 0, 10, 10}), b(GP_Rect{20, 0, 30, 10}), d(GP_Rect{0, 20, 5, 25}), ab, abd;
        GP_Region::Union(ab, a, b);
        GP_Region::Union(abd, ab, d);
        ASSERT_EQ(abd.GetCount(), 3);
        view.InvalidateRegion(abd);
        EXPECT_EQ(view.invalidated, (std::vector<GP_Rect>{GP_Rect{0, 0, 10, 10}, GP_Rect{20, 0, 30, 10},
                                                          GP_Rect{0, 20, 5, 25}}));
        view.invalidated.clear();
        view.InvalidateRegion(GP_Region(GP_Rect{1, 2, 3, 4}));
        EXPECT_EQ(view.invalidated, std::vector<GP_Rect>{(GP_Rect{1, 2, 3, 4})})
            << "a plain region: its bounds";
        view.invalidated.clear();
        view.InvalidateRegion(GP_Region());
        EXPECT_TRUE(view.invalidated.empty());
    }
    GP_ReleaseRegionNodePool();
}

// An unanswered size query counts as being at the zoom size, so Zoom then sets no rectangle.
TEST(UIA_View, ZoomAsksForThePreferredSize)
{
    Controller c;
    RecordingView view(&c);
    EXPECT_TRUE(view.IsAtZoomSize()) << "nobody answers";
    view.Zoom();
    EXPECT_EQ(view.setRects, 0);

    c.handler = [](uint32_t id, void* param)
    {
        if (id != UIA_Event::PREFERRED_SIZE_QUERY)
            return false;
        *static_cast<UIA_PreferredSizeEvent*>(param) = UIA_PreferredSizeEvent{300, 200};
        return true;
    };
    EXPECT_FALSE(view.IsAtZoomSize());
    view.Zoom();
    EXPECT_EQ(view.clientRect, (GP_Rect{0, 0, 300, 200}));
    EXPECT_TRUE(view.IsAtZoomSize());

    // A maximised or minimised view does not zoom and asks nobody.
    c.events.clear();
    view.maximized = true;
    view.Zoom();
    // The client area still has the preferred 300 by 200, so it is the maximised state that makes
    // this false.
    EXPECT_FALSE(view.IsAtZoomSize());
    view.maximized = false;
    view.minimized = true;
    view.Zoom();
    // Checked once after all the calls, so it covers the maximised and the minimised state.
    EXPECT_TRUE(c.events.empty());
}
