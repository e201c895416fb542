/*
 * Tests how forms are stacked in a window, embedded through a sub-form control and paged inside a
 * nested form. Events enter at the window, are shifted into the coordinates of the form they hit,
 * and may be shifted again for a sub-form's content; the probes' journal shows what arrived and
 * where. Sub-forms and pages are loaded from FRM records which the fixtures build with the form's
 * own writer and register under resource ids, so the ids in SetUp and in the tests must agree.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryDataStream.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::IdsOf;
using kelttest::Journal;
using kelttest::Press;
using kelttest::ProbeControl;
using kelttest::Sized;

// The window owns its forms, so tests append forms made with new and do not delete them.
class FormStackTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        window.SetOwnsForms(true);
    }
    FormWindow_Kelt window;
};

TEST_F(FormStackTest, AppendedFormsStackDownwardsAndHiddenFormsTakeNoSpaceNorEvents)
{
    Form_Kelt* first = Sized(200, 52);
    Form_Kelt* second = Sized(150, 618);
    window.AppendForm(first, true);
    window.AppendForm(second, true);
    // Each form starts where the one above ends: the second runs from 52 to 52 + 618 = 670. The
    // extent is the widest width and the summed height, 200 by 670.
    EXPECT_EQ(window.FindEntry(first)->rect, (GP_Rect{0, 0, 200, 52}));
    EXPECT_EQ(window.FindEntry(second)->rect, (GP_Rect{0, 52, 150, 670}));
    GP_Size extent;
    window.GetExtent(extent);
    EXPECT_EQ(extent, (GP_Size{200, 670}));

    Form_Kelt* hidden = Sized(500, 900);
    auto* probe = new ProbeControl(1, {0, 0, 500, 900});
    hidden->AddControl(probe);
    hidden->OnLoaded();
    window.AppendForm(hidden, false);
    window.GetExtent(extent);
    EXPECT_EQ(extent, (GP_Size{200, 670}));
    UIA_CommandEvent command{1};
    window.HandleEvent(1200, &command);
    // If the hidden form took space, it would start at 670 and this point would hit its probe, so
    // an empty journal shows that hidden forms are passed over.
    auto press = Press(300, 800);
    window.HandleEvent(1000, &press);
    window.HandleEvent(UIA_Event::TIMER, nullptr);
    EXPECT_TRUE(IdsOf(probe).empty());
    // A form appended after a hidden one lies under the shown forms only.
    Form_Kelt* third = Sized(10, 10);
    window.AppendForm(third, true);
    EXPECT_EQ(window.FindEntry(third)->rect.top, 670);
}

TEST_F(FormStackTest, A129thFormIsRefusedWithTheCountUnchanged)
{
    // AppendForm returns the count after the call, so every accepted form gives i + 1.
    for (uint32_t i = 0; i < FormStack_Kelt::CAPACITY; ++i)
        ASSERT_EQ(window.AppendForm(Sized(4, 1), true), i + 1);
    // A refused form stays with the caller even though the window owns its forms, so the test must
    // free it itself.
    std::unique_ptr<Form_Kelt> extra(Sized(4, 1));
    EXPECT_EQ(window.AppendForm(extra.get(), true), FormStack_Kelt::CAPACITY);
    EXPECT_EQ(window.GetFormCount(), FormStack_Kelt::CAPACITY);
    EXPECT_EQ(extra->GetHost(), nullptr);
    EXPECT_EQ(window.FindEntry(extra.get()), nullptr);
}

TEST_F(FormStackTest, MovingBetweenFormsSendsLeaveAndEnterInEachFormsCoordinates)
{
    Form_Kelt* top = Sized(100, 40);
    Form_Kelt* bottom = Sized(100, 40);
    auto* a = new ProbeControl(1, {0, 0, 100, 40});
    auto* b = new ProbeControl(2, {0, 0, 100, 40});
    top->AddControl(a);
    bottom->AddControl(b);
    top->OnLoaded();
    bottom->OnLoaded();
    window.AppendForm(top, true);
    window.AppendForm(bottom, true);
    UIA_MouseMoveEvent move{10, 10, 0};
    window.HandleEvent(1001, &move);
    // The bottom form starts at y 40, so 50 in the window is 10 in that form.
    move.y = 50;
    window.HandleEvent(1001, &move);
    EXPECT_EQ(move.y, 50) << "the caller's record is restored";
    EXPECT_EQ(window.GetHoverForm(), bottom);
    // The bottom form's control saw the move at its own y of 10.
    bool sawMove = false;
    // The journal holds moves for both probes; the last one that reached b decides the result.
    for (const auto& e : Journal())
        if (e.who == b && e.id == 1001)
            sawMove = e.y == 10;
    EXPECT_TRUE(sawMove);
    EXPECT_EQ(IdsOf(a).back(), 1004u);

    // While a form holds the capture, the hover does not change.
    a->CaptureMouse();
    // This point lies over the top form, which would become the hover form if it did not hold the
    // capture.
    move.y = 10;
    window.HandleEvent(1001, &move);
    EXPECT_EQ(window.GetHoverForm(), bottom);
    EXPECT_EQ(window.GetCaptureForm(), top);
}

// Builds the bytes of an FRM record for a form of w by h with one probe of id 1. The form is a
// local that exists just to be written; what the tests use later is a new form read from these
// bytes.
std::vector<uint8_t> ContentRecord(uint32_t colour, const GP_Rect& probeRect, uint32_t probeColour,
                                   int32_t w, int32_t h)
{
    Form_Kelt content;
    content.SetSize({w, h});
    content.GetBackground().SetColour(colour);
    auto* probe = new ProbeControl(1, probeRect);
    // The type name is stored with the entry and picks the create function on reading. That is why
    // tests may cast the control found by id 1 to ProbeControl.
    probe->SetTypeName("Probe");
    probe->colour = probeColour;
    probe->SetTransparent(false);
    content.AddControl(probe);
    return kelttest::FormRecord(content);
}

class SubFormTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // Must follow the base SetUp, which clears the registry.
        Control_Kelt::RegisterType(SubFormControl_Kelt::GetTypeNameStatic(), &SubFormControl_Kelt::Create);
        resources.Add("FRM", 4501, ContentRecord(0xFF00FF00, {5, 5, 15, 15}, 0xFF0000FF, 60, 40));
    }

    // An outer form of 200 x 100 holding a sub-form of FRM 4501 at (40, 30).
    Form_Kelt* Outer(SubFormControl_Kelt*& sub)
    {
        auto* outer = new Form_Kelt;
        outer->SetResourceContainer(&container);
        outer->SetSize({200, 100});
        sub = new SubFormControl_Kelt;
        sub->SetId(3);
        // One pixel in size on purpose: loading must grow it to the content's 60 by 40, giving a
        // right edge of 40 + 60 = 100 and a bottom of 30 + 40 = 70.
        sub->SetRect({40, 30, 41, 31});
        sub->SetFormId(4501);
        outer->AddControl(sub);
        // Container, form id and sub-form are all in place before this call, after which the tests
        // expect the content form to exist.
        outer->OnLoaded();
        return outer;
    }

    kelttest::TestResources resources;
    ResourceContainer_Kelt container;
};

TEST_F(SubFormTest, PressReachesTheContentControlInContentCoordinates)
{
    FormWindow_Kelt window;
    window.SetOwnsForms(true);
    SubFormControl_Kelt* sub = nullptr;
    window.AppendForm(Outer(sub), true);
    ASSERT_NE(sub->GetContentForm(), nullptr);
    EXPECT_EQ(sub->GetRect(), (GP_Rect{40, 30, 100, 70})) << "grown to the content's size";
    auto* inner = static_cast<ProbeControl*>(sub->GetContentForm()->FindControl(1));
    ASSERT_NE(inner, nullptr);
    inner->takes = {1000};

    // The sub-form starts at (40, 30), so the content sees (7, 6), inside its probe at (5, 5) to
    // (15, 15). The caller's record must hold 47, 36 again afterwards.
    auto press = Press(47, 36);
    EXPECT_TRUE(window.HandleEvent(1000, &press));
    EXPECT_EQ(press.x, 47);
    EXPECT_EQ(press.y, 36);
    // A reference into the journal's vector, so it is read before further events can make the
    // vector grow and move.
    const auto& last = Journal().back();
    EXPECT_EQ(last.who, inner);
    EXPECT_EQ(last.x, 47 - 40);
    EXPECT_EQ(last.y, 36 - 30);

    // Ticks of the outer form reach the content's tick entries.
    inner->StartTimer(0, 0);
    window.HandleEvent(UIA_Event::TIMER, nullptr);
    EXPECT_EQ(inner->ticks, 1);

    // A capture taken inside the content holds the whole chain.
    inner->CaptureMouse();
    // The inner control took the capture, yet the window must name the outer form: each level has
    // to pass later mouse events down to the holder.
    EXPECT_EQ(window.GetCaptureForm(), window.GetForm(0));
    // Inside the outer form but outside the sub-form, which ends at (100, 70), so it can reach the
    // inner control through the capture alone.
    auto far = Press(190, 90, 2);
    Journal().clear();
    window.HandleEvent(1000, &far);
    ASSERT_FALSE(Journal().empty());
    EXPECT_EQ(Journal().back().who, inner);
    // Losing the capture must clear both ends of the chain, the window's capture form and the
    // control's own state.
    window.HandleEvent(UIA_Event::CAPTURE_LOST, nullptr);
    EXPECT_EQ(window.GetCaptureForm(), nullptr);
    EXPECT_FALSE(inner->HasMouseCapture());
}

TEST_F(SubFormTest, SubFormRecordRoundTripsAndOldOrNewVersionsAreRefused)
{
    SubFormControl_Kelt written;
    written.SetRect({1, 2, 3, 4});
    written.SetFormClassName("Master");
    written.SetFormId(2);
    SubFormControl_Kelt read;
    auto bytes = kelttest::Record([&](GP_DataStream& s) { return written.Write(s); });
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetFormClassName(), "Master");
    EXPECT_EQ(read.GetFormId(), 2);

    // ProbeControl does not override Write, so it supplies the common control part that precedes
    // the sub-form's version word.
    ProbeControl common;
    auto withVersion = [&](uint32_t v) {
        return kelttest::Record([&](GP_DataStream& s) {
            common.Write(s);
            s.WriteInt32(v);
            return true;
        });
    };
    auto v0 = withVersion(0);
    GP_MemoryDataStream in0;
    ASSERT_TRUE(in0.OpenBuffer(GP_Stream::READ, v0.data(), static_cast<uint32_t>(v0.size())));
    SubFormControl_Kelt old;
    EXPECT_FALSE(old.Read(in0));
    auto v2 = withVersion(2);
    // The newer version ends the process, so the read runs in a child process whose exit code and
    // error text are checked. Version 0 above just makes Read return false.
    EXPECT_EXIT(
        {
            GP_MemoryDataStream in2;
            in2.OpenBuffer(GP_Stream::READ, v2.data(), static_cast<uint32_t>(v2.size()));
            SubFormControl_Kelt newer;
            newer.Read(in2);
        },
        testing::ExitedWithCode(1), "Invalid SubForm control resource version!");
}

TEST_F(SubFormTest, EmptySubFormShowsAPlainFormOfItsSize)
{
    auto* outer = new Form_Kelt;
    outer->SetResourceContainer(&container);
    auto* sub = new SubFormControl_Kelt;
    // With no form id there is nothing to load, and the content takes the control's own size: 50 -
    // 10 by 30 - 10.
    sub->SetRect({10, 10, 50, 30});
    outer->AddControl(sub);
    outer->OnLoaded();
    ASSERT_NE(sub->GetContentForm(), nullptr);
    GP_Size size;
    sub->GetContentForm()->GetSize(size);
    EXPECT_EQ(size, (GP_Size{40, 20}));
    // This form was never given to a window, so the test deletes it.
    delete outer;
}

// The nested form is a fixture member that the window refers to but does not own, while the nested
// form owns the pages appended to it.
class NestedFormTest : public kelttest::FormTestBase
{
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // Three pages of equal size, each with a probe at its top left corner, so a press there
        // would hit whichever page is current.
        for (int32_t id : {4601, 4602, 4603})
            resources.Add("FRM", static_cast<uint32_t>(id),
                          ContentRecord(0xFF000000u | static_cast<uint32_t>(id), {0, 0, 10, 10}, 0xFF111111, 80, 50));
        nested.SetResourceContainer(&container);
        nested.SetOwnsForms(true);
        window.AppendForm(&nested, true);
    }
    void TearDown() override
    {
        // The nested form is declared last and so destroyed first; it leaves the window before the
        // window can be left with a dangling entry.
        window.RemoveForm(&nested);
        // Deletes the pages while the registries and the node pool still exist, since the base
        // TearDown clears them.
        nested.RemoveAll();
        FormTestBase::TearDown();
    }
    Form_Kelt* Page(int32_t id)
    {
        auto* page = new Form_Kelt;
        page->SetResourceContainer(&container);
        page->LoadFromResource(id);
        return page;
    }

    FormWindow_Kelt window;
    kelttest::TestResources resources;
    ResourceContainer_Kelt container;
    NestedForm_Kelt nested;
};

TEST_F(NestedFormTest, SelectingAndRemovingChildrenReturnsToThePreviousPage)
{
    Form_Kelt* a = Page(4601);
    Form_Kelt* b = Page(4602);
    Form_Kelt* c = Page(4603);
    // Appended as shown, so it becomes the current child and sets the size; the next two are
    // appended hidden and change neither.
    nested.AppendForm(a, true);
    nested.AppendForm(b, false);
    nested.AppendForm(c, false);
    EXPECT_EQ(nested.GetCurrentChild(), a);
    GP_Size size;
    nested.GetSize(size);
    EXPECT_EQ(size, (GP_Size{80, 50})) << "the first child gives its size";

    nested.SelectChildById(4601);
    EXPECT_EQ(nested.GetPreviousChildId(), -1) << "selecting the current id does nothing";
    nested.SelectChildById(4603);
    EXPECT_EQ(nested.GetCurrentChild(), c);
    EXPECT_FALSE(a->IsShown());
    EXPECT_TRUE(c->IsShown());
    // An unknown id leaves the current page as it is.
    nested.SelectChildById(4999);
    EXPECT_EQ(nested.GetCurrentChild(), c);

    // Page a was current before c, so it comes back, and b stays in the list unselected.
    nested.RemoveForm(c);
    EXPECT_EQ(nested.GetCurrentChild(), a) << "back to the page shown before";
    EXPECT_TRUE(a->IsShown());
    EXPECT_EQ(nested.GetFormCount(), 2u);

    // Events reach only the current child.
    auto* onA = static_cast<ProbeControl*>(a->FindControl(1));
    auto* onB = static_cast<ProbeControl*>(b->FindControl(1));
    // Both probes cover (3, 3). The journal is never cleared in this test, so the empty list for b
    // means that no event has reached it at any point.
    auto press = Press(3, 3);
    window.HandleEvent(1000, &press);
    EXPECT_FALSE(IdsOf(onA).empty());
    EXPECT_TRUE(IdsOf(onB).empty());
}

} // namespace
