/*
 * Checks a scroll view's bars, offset limits, thumb dragging, paging and wheel, using a view whose
 * content size the test sets freely. Offsets are zero or negative: they run from view size minus
 * content size up to 0. Input goes through the window, and ticks drive the repeated paging.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/ScrollView_Kelt.h"

#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{

// A scroll view whose content has the size it is given.
class SizedView : public ScrollView_Kelt
{
public:
    void GetContentSize(int32_t& w, int32_t& h) const override
    {
        w = width;
        h = height;
    }
    int32_t GetLineStep() const override { return 10; }
    bool OnZoomDragY(float) override
    {
        ++zooms;
        return false;
    }
    int32_t width = 10;
    int32_t height = 10;
    int32_t zooms = 0;
};

// The control is 103 x 103 at (0, 0): the view is 97 x 97 until a bar
// (12 + 3 pixels) takes its share.
class ScrollViewTest : public kelttest::ControlBench
{
protected:
    // The size is set before Add because the tests look at the bars right after it. A later change
    // of size needs a call of Layout to take effect.
    SizedView* Make(int32_t w, int32_t h)
    {
        auto* v = new SizedView;
        v->width = w;
        v->height = h;
        Add(v, {0, 0, 103, 103});
        return v;
    }
    // A point inside the vertical bar, y rows below the thumb's top.
    GP_Point OnThumb(SizedView& v, int32_t y)
    {
        Tick();
        return GP_Point{v.GetVerticalThumb().left + 2, v.GetVerticalThumb().top + y};
    }
};

TEST_F(ScrollViewTest, BarsAppearOnlyWhereTheContentDoesNotFit)
{
    // A bar takes 15 of the 97 pixels and leaves 82, so one bar can force the other. Content of 90
    // x 98 needs the vertical bar for its height, and then 90 no longer fits into 82; a width of
    // 82 just does.
    const struct
    {
        int32_t w, h;
        bool horizontal, vertical;
    } cases[] = {{97, 97, false, false}, {50, 98, false, true}, {90, 98, true, true},
                 {98, 50, true, false},  {98, 90, true, true},  {82, 98, false, true}};
    for (const auto& c : cases)
    {
        form->ClearControls();
        SizedView* v = Make(c.w, c.h);
        EXPECT_EQ(v->IsHorizontalShown(), c.horizontal) << c.w << "x" << c.h;
        EXPECT_EQ(v->IsVerticalShown(), c.vertical) << c.w << "x" << c.h;
    }
}

TEST_F(ScrollViewTest, OffsetsStayBetweenTheContentEndAndZero)
{
    SizedView* v = Make(50, 500);
    EXPECT_EQ(v->SetScrollOffset(5, 5), 0);
    EXPECT_EQ(v->GetOffsetX(), 0);
    EXPECT_EQ(v->SetScrollOffset(0, -10000), 97 - 500);
    v->height = 150;
    v->Layout();
    EXPECT_EQ(v->GetOffsetY(), 97 - 150) << "pulled back when the content shrinks";
    v->height = 20;
    v->Layout();
    EXPECT_EQ(v->GetOffsetY(), 0);
}

TEST_F(ScrollViewTest, ShortThumbIsStillGrabbedWithinSixteenPixels)
{
    SizedView* v = Make(50, 100000);
    GP_Point p = OnThumb(*v, 0);
    EXPECT_EQ(v->GetVerticalThumb().Height(), 4);
    // The zone reaches 8 pixels below the thumb's centre.
    p.y = v->GetVerticalThumb().top + 2 + 7;
    // The press is 9 pixels below the top of a thumb 4 pixels high, so outside it, but 7 from its
    // centre and within the zone. It must start a drag, not paging.
    Press(p.x, p.y);
    EXPECT_FALSE(v->IsPaging());
    Move(p.x, p.y + 20);
    EXPECT_LT(v->GetOffsetY(), -1000) << "dragging the thumb scrolls the content";
    const int32_t dragged = v->GetOffsetY();
    // Shift re-anchors the drag: the content does not jump.
    Move(p.x, p.y + 20, UIA_Modifier::SHIFT);
    EXPECT_EQ(v->GetOffsetY(), dragged);
    Move(p.x, p.y + 30, UIA_Modifier::SHIFT);
    EXPECT_LT(v->GetOffsetY(), dragged);
    Release(p.x, p.y + 30);
    EXPECT_EQ(form->GetCapturedControl(), nullptr);
}

TEST_F(ScrollViewTest, PressBelowTheThumbPagesAtOnceAndEveryFiveTicksWhileBelow)
{
    SizedView* v = Make(50, 400);
    const GP_Point p = OnThumb(*v, 0);
    // Integer division makes this 8245 / 100 = 82. The offsets below are therefore -82 at the
    // press and -164 after the fifth tick.
    const int32_t page = 97 * 85 / 100;
    Press(p.x, 90);
    EXPECT_TRUE(v->IsPaging());
    EXPECT_EQ(v->GetOffsetY(), -page);
    Tick(4);
    EXPECT_EQ(v->GetOffsetY(), -page);
    Tick(1);
    EXPECT_EQ(v->GetOffsetY(), -2 * page) << "the thumb is still above the point";
    // Two more pages from -164 would reach -328, but the end is 97 - 400 = -303. Paging back up
    // from there gives -221.
    Tick(20);
    EXPECT_EQ(v->GetOffsetY(), 97 - 400) << "stops at the end";
    Release(p.x, 90);
    EXPECT_FALSE(v->IsPaging());
    // Above the thumb it pages back.
    Tick();
    Press(p.x, 5);
    EXPECT_EQ(v->GetOffsetY(), 97 - 400 + page);
    Release(p.x, 5);
}

TEST_F(ScrollViewTest, CtrlThumbDragScrollsNothingAndTheWheelStepsLines)
{
    SizedView* v = Make(500, 500);
    const GP_Point p = OnThumb(*v, 2);
    Press(p.x, p.y, 1, UIA_Modifier::CTRL);
    Move(p.x, p.y + 30, UIA_Modifier::CTRL);
    EXPECT_EQ(v->GetOffsetY(), 0);
    EXPECT_EQ(v->zooms, 1) << "reported to the zoom hook instead";
    Release(p.x, p.y + 30);
    // The cases build on each other. One notch down gives -10, two more -30; with Shift the wheel
    // moves sideways and leaves y alone. With Ctrl it goes a view's size back up, which is more
    // than 30, so y stops at 0.
    const struct
    {
        int32_t delta;
        uint32_t modifiers;
        int32_t x, y;
    } cases[] = {{-120, 0, 0, -10},
                 {-240, 0, 0, -30},
                 {120, UIA_Modifier::SHIFT, -10, -30},
                 {-120, UIA_Modifier::SHIFT, 0, -30},
                 {120, UIA_Modifier::CTRL, 0, 0}}; // a view's width back up
    for (const auto& c : cases)
    {
        Wheel(40, 40, c.delta, c.modifiers);
        EXPECT_EQ(v->GetOffsetX(), c.x) << c.delta << " " << c.modifiers;
        EXPECT_EQ(v->GetOffsetY(), c.y) << c.delta << " " << c.modifiers;
    }
}

} // namespace
