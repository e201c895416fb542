/*
 * Checks which cursor the scoped guards show while they live and what they put back when they end.
 * The tests compare two views of the same state: the cursor the platform reports and the id the
 * library keeps for itself. That state outlives a single test, so each one begins from a known
 * arrow. The last test passes a control to the guard, and the cursor then appears in the view of
 * the host behind the control's window.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Framework/ScopedCursor_Kelt.h"

#include "platform/window/PF_Input.h"

#include <gtest/gtest.h>

namespace
{
class ScopedCursorTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        LoadCursors();
        // Start from the arrow.
        {
            // Ending a WAIT guard puts the arrow back, so a cursor left by an earlier test doesn't
            // leak into this one. If the id is still not ARROW, the assertion below keeps the test
            // body from running.
            ScopedCursor reset(ScopedCursor::WAIT);
        }
        ASSERT_EQ(GetCurrentCursorId_Kelt(), ScopedCursor::ARROW);
    }
};

TEST_F(ScopedCursorTest, NestedWaitGuardsSetTheCursorOnceAndTheInnerRestoresTheArrow)
{
    const platform::CursorHandle wait = platform::LoadCursor(nullptr, platform::IDC_WAIT);
    const platform::CursorHandle arrow = platform::LoadCursor(nullptr, platform::IDC_ARROW);
    const platform::CursorHandle marker = platform::LoadCursor(nullptr, platform::IDC_CROSS);
    {
        ScopedCursor outer(ScopedCursor::WAIT);
        EXPECT_EQ(platform::GetCursor(), wait);
        // The marker is a cursor neither guard uses, so it exposes hidden calls: if it is still
        // there, nothing was set, and if the arrow replaces it, a guard restored.
        platform::SetCursor(marker); // whoever sets the cursor next shows here
        {
            ScopedCursor inner(ScopedCursor::WAIT);
            EXPECT_EQ(platform::GetCursor(), marker) << "the inner guard set nothing";
        }
        EXPECT_EQ(platform::GetCursor(), arrow);
        platform::SetCursor(marker);
    }
    EXPECT_EQ(platform::GetCursor(), marker) << "the outer guard found the arrow and did nothing";
}

TEST_F(ScopedCursorTest, GuardOfIdZeroHidesThePointer)
{
    ScopedCursor none(ScopedCursor::NONE);
    EXPECT_EQ(platform::GetCursor(), platform::CursorHandle{});
    EXPECT_EQ(GetCurrentCursorId_Kelt(), ScopedCursor::NONE);
}

TEST_F(ScopedCursorTest, GuardForAControlShowsItsCursorThroughTheHostWindow)
{
    FormWindow_Kelt window;
    window.SetOwnsForms(true);
    kelttest::TestHost host(&window, false);
    window.SetHost(&host);
    auto* form = new Form_Kelt;
    auto* probe = new kelttest::ProbeControl(1, {0, 0, 10, 10});
    form->AddControl(probe);
    form->OnLoaded();
    window.AppendForm(form, true);
    {
        ScopedCursor hand(10, probe);
        EXPECT_EQ(host.view.cursor, platform::LoadCursor(nullptr, platform::IDC_HAND));
        EXPECT_EQ(form->GetCursorControl(), probe);
    }
    EXPECT_EQ(host.view.cursor, platform::LoadCursor(nullptr, platform::IDC_ARROW));
    {
        // Id 12 leaves the arrow in the host's view, whereas id 10 above changed it for the same
        // control.
        ScopedCursor ignored(12, probe);
        EXPECT_EQ(host.view.cursor, platform::LoadCursor(nullptr, platform::IDC_ARROW));
    }
    EXPECT_EQ(GetTableCursor_Kelt(8), platform::CursorHandle{});
    EXPECT_EQ(GetTableCursor_Kelt(0), platform::CursorHandle{});
}

} // namespace
