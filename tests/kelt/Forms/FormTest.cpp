/*
 * Tests a single form: routing of input, commands and ticks to its controls, resizing, searches,
 * and reading and writing of FRM records. Controls are held in the order they were added, and the
 * routing and searches tested here start from the end, so a later control lies above an earlier
 * one. The routing tests read the outcome from the probes' journal. The record tests either use
 * the form's writer or put the fields together by hand, to reach versions and broken entries which
 * the writer would not produce.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "uia/src/UIA_DragDrop.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::IdsOf;
using kelttest::Journal;
using kelttest::Press;
using kelttest::ProbeControl;

// The form is a member and takes over the controls that tests create with new.
class FormTest : public kelttest::FormTestBase
{
protected:
    // A loaded form with the controls added in order.
    void Add(std::initializer_list<ProbeControl*> controls)
    {
        // The order of the list matters: a later control lies above the earlier ones and is asked
        // first.
        for (ProbeControl* c : controls)
            form.AddControl(c);
        form.OnLoaded();
    }
    Form_Kelt form;
};

TEST_F(FormTest, PressGoesToTheUpperOfTwoOverlappingControlsFirst)
{
    auto* lower = new ProbeControl(1, {0, 0, 50, 50});
    auto* upper = new ProbeControl(2, {20, 20, 70, 70});
    Add({lower, upper});
    // The two rectangles share the area from 20 to 50, so (30, 30) hits both.
    auto press = Press(30, 30);
    EXPECT_FALSE(form.HandleEvent(1000, &press));
    // Both hit: the later first, then the earlier because the later said no;
    // the later is the hovered control.
    std::vector<const void*> order;
    // Hover changes are journaled too, so the presses are picked out by id.
    for (const auto& e : Journal())
        if (e.id == 1000)
            order.push_back(e.who);
    EXPECT_EQ(order, (std::vector<const void*>{upper, lower}));
    EXPECT_EQ(form.GetHoveredControl(), upper);

    // The upper control is already hovered, so this press causes no enter or leave, and the lower
    // one's journal must stay completely empty.
    Journal().clear();
    upper->takes = {1000};
    EXPECT_TRUE(form.HandleEvent(1000, &press));
    EXPECT_TRUE(IdsOf(lower).empty()) << "the upper one took it";
}

TEST_F(FormTest, HoverMovesWithLeaveToTheOldAndEnterToTheNew)
{
    auto* a = new ProbeControl(1, {0, 0, 10, 10});
    auto* b = new ProbeControl(2, {10, 0, 20, 10});
    Add({a, b});
    UIA_MouseMoveEvent move{5, 5, 0};
    form.HandleEvent(1001, &move);
    // The probes meet at x = 10, so this step leaves a and enters b. The journal shows the move
    // (1001) arriving before the enter (1003), with the leave (1004) going to the old control.
    move.x = 15;
    form.HandleEvent(1001, &move);
    EXPECT_EQ(IdsOf(a), (std::vector<uint32_t>{1001, 1003, 1004}));
    EXPECT_EQ(IdsOf(b), (std::vector<uint32_t>{1001, 1003}));
    // The point lies over a, but a leave of the whole form goes to the hovered control, b,
    // whatever the point says.
    UIA_MouseMoveEvent outside{5, 5, 0};
    form.HandleEvent(1004, &outside);
    EXPECT_EQ(IdsOf(b).back(), 1004u);
    EXPECT_EQ(form.GetHoveredControl(), nullptr);
}

TEST_F(FormTest, DisabledVisibleControlIsDrawnAndGetsCommandsButNoInput)
{
    auto* control = new ProbeControl(1, {0, 0, 20, 20});
    // The probe would accept each of these events, so a false result below means that the event
    // never reached it.
    control->takes = {1000, 1100, 1300, 1200};
    Add({control});
    control->SetEnabled(false);

    auto press = Press(5, 5);
    UIA_KeyDownEvent key{0x41, 0, 1};
    UIA_DragInfo drag;
    drag.x = 5;
    drag.y = 5;
    UIA_CommandEvent command{7};
    EXPECT_FALSE(form.HandleEvent(1000, &press));
    EXPECT_FALSE(form.HandleEvent(1100, &key));
    EXPECT_FALSE(form.HandleEvent(1300, &drag));
    EXPECT_TRUE(form.HandleEvent(1200, &command));
    EXPECT_EQ(IdsOf(control), (std::vector<uint32_t>{1200}));

    UIA_PixelSurface surface;
    ASSERT_TRUE(surface.SetSize(300, 200, true));
    // The region covers the whole surface, so the control is due for drawing; being disabled must
    // not prevent that.
    GP_Region all(GP_Rect{0, 0, 300, 200});
    form.Draw(surface, all);
    EXPECT_EQ(control->draws, 1);
    EXPECT_EQ(surface.Pixel(5, 5), control->colour);
}

TEST_F(FormTest, ControlAddedOrRemovedDuringRoutingDoesNotBreakTheWalk)
{
    auto* a = new ProbeControl(1, {0, 0, 10, 10});
    auto* b = new ProbeControl(2, {0, 0, 10, 10});
    auto* c = new ProbeControl(3, {0, 0, 10, 10});
    Add({a, b, c});
    // c removes b while the walk is at c: the walk ends (its next is gone).
    c->onEvent = [&](uint32_t id) {
        // The walk runs from c towards a, so b is the very control it would visit next.
        if (id == 1200)
            form.DeleteControl(2);
    };
    UIA_CommandEvent command{1};
    form.HandleEvent(1200, &command);
    EXPECT_TRUE(IdsOf(a).empty());
    // Now a adds a control while being visited; the walk goes on safely.
    a->onEvent = [&](uint32_t id) {
        // The new control goes to the end of the list, which the backward walk has already passed.
        if (id == 1200)
            form.AddControl(new ProbeControl(4, {0, 0, 1, 1}));
    };
    c->onEvent = nullptr;
    Journal().clear();
    form.HandleEvent(1200, &command);
    EXPECT_EQ(IdsOf(a).size(), 1u);
    // These are a, c and the added control; b was deleted in the first round.
    EXPECT_EQ(form.GetControls().size(), 3u);
}

TEST_F(FormTest, TickEntryRemovedDuringTheTickIsNotVisited)
{
    auto* first = new ProbeControl(1, {0, 0, 10, 10});
    auto* second = new ProbeControl(2, {0, 0, 10, 10});
    Add({first, second});
    first->StartTimer(0, 0);
    second->StartTimer(0, 0);
    // Ticks run in the order the timers were started, unlike input. The first control therefore
    // stops the second one's entry just before its turn.
    first->onEvent = [&](uint32_t id) {
        if (id == UIA_Event::TIMER)
            second->StopTimer(0);
    };
    form.HandleEvent(UIA_Event::TIMER, nullptr);
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 0);
    EXPECT_EQ(form.GetTimerEntryCount(), 1u);
    // A period counts form ticks between calls.
    first->onEvent = nullptr;
    first->StopTimer(0);
    // A period of 2 lets two form ticks pass between calls, so one call comes every third tick:
    // six ticks give 6 / 3 = 2 calls, on top of the one counted earlier.
    first->StartTimer(1, 2);
    for (int i = 0; i < 6; ++i)
        form.HandleEvent(UIA_Event::TIMER, nullptr);
    EXPECT_EQ(first->ticks, 1 + 2);
}

TEST_F(FormTest, MinimumSizeHoldsAndResizeRulesMoveTheControls)
{
    Form_Kelt plain;
    auto* fixed = new ProbeControl(1, {10, 10, 20, 20});
    // These flags would move the control both ways if a minimum size were set, so its unchanged
    // rectangle shows that the rules are off without one.
    fixed->SetResizeFlags(0x22);
    plain.AddControl(fixed);
    plain.SetSize({350, 500});
    EXPECT_EQ(fixed->GetRect(), (GP_Rect{10, 10, 20, 20})) << "no minimum size: controls stay";

    form.SetSize({301, 250});
    // Setting the minimum does not resize the form by itself: the width stays 301 until the next
    // SetSize, which the differences of 99 below depend on.
    form.SetMinimumSize({400, 300});
    // The low digit of the flags rules the horizontal axis and the high digit the vertical one: 1
    // moves the far edge, 2 moves both edges, 3 moves both by half the growth. Width grows by 400
    // - 301 = 99, whose half is rounded up to 50; height grows by 500 - 250 = 250, with half 125.
    const struct
    {
        uint32_t flags;
        GP_Rect after;
    } cases[] = {
        {0x00, {10, 10, 20, 20}},
        {0x01, {10, 10, 20 + 99, 20}},
        {0x02, {10 + 99, 10, 20 + 99, 20}},
        {0x03, {10 + 50, 10, 20 + 50, 20}},
        {0x10, {10, 10, 20, 20 + 250}},
        {0x20, {10, 10 + 250, 20, 20 + 250}},
        {0x30, {10, 10 + 125, 20, 20 + 125}},
        {0x04, {10, 10, 20, 20}},
    };
    std::vector<ProbeControl*> controls;
    for (const auto& c : cases)
    {
        auto* control = new ProbeControl(static_cast<int32_t>(controls.size()), {10, 10, 20, 20});
        control->SetResizeFlags(c.flags);
        controls.push_back(control);
        form.AddControl(control);
    }
    // The width of 350 is below the minimum and is raised to 400, while the height of 500 is taken
    // as given.
    form.SetSize({350, 500});
    GP_Size size;
    form.GetSize(size);
    EXPECT_EQ(size, (GP_Size{400, 500}));
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->GetRect(), cases[i].after) << std::hex << cases[i].flags;
    EXPECT_TRUE(form.IsAllDirty());
}

TEST_F(FormTest, FindControlPrefersTheOneNearerTheEnd)
{
    auto* a = new ProbeControl(5, {0, 0, 1, 1});
    auto* b = new ProbeControl(5, {0, 0, 1, 1});
    Add({a, b});
    // Duplicate ids are allowed, and the control added last wins.
    EXPECT_EQ(form.FindControl(5), b);
    EXPECT_EQ(form.FindControl(6), nullptr);
}

TEST_F(FormTest, ValueSearchesFindEnabledValueControlsUnderThePoint)
{
    auto* valued = new ProbeControl(1, {0, 0, 10, 10});
    valued->SetValueIndex(7);
    // Lies on top but has no value index set, so the search must look past it to the control
    // below.
    auto* covering = new ProbeControl(2, {0, 0, 10, 10});
    Add({valued, covering});
    int32_t index = -1;
    EXPECT_EQ(form.FindValueControlAt(3, 3, index), valued);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(form.FindValueControl(7), valued);
    EXPECT_EQ(form.FindValueControl(-1), nullptr);
    valued->SetEnabled(false);
    EXPECT_EQ(form.FindValueControlAt(3, 3, index), nullptr);
}

// FRM records.

void WriteEntry(GP_DataStream& s, int32_t id, const char* type, const char* cls, const Control_Kelt& control)
{
    // Writes one control entry in the order the reader takes it: a leading word, the id, the type
    // name, the class name and then the control's own record.
    s.WriteInt32(1);
    s.WriteInt32(static_cast<uint32_t>(id));
    s.WriteString(type);
    s.WriteString(cls);
    control.Write(s);
}

bool ReadForm(Form_Kelt& target, std::vector<uint8_t> bytes)
{
    // The bytes are passed by value, so the buffer lives until Read has finished.
    GP_MemoryDataStream in;
    // ASSERT macros need a function returning void, so this one reports the failure and carries
    // on.
    EXPECT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return target.Read(in);
}

TEST_F(FormTest, FormRecordRoundTripsSizeBackgroundAndControlsWithNonNegativeIds)
{
    Form_Kelt written;
    written.SetSize({320, 240});
    written.SetMinimumSize({200, 100});
    written.GetBackground().SetColour(0xFF123456);
    written.AddControl(new ProbeControl(3, {1, 1, 5, 5}, 2));
    // A negative id keeps a control out of the record, so two of the three come back.
    written.AddControl(new ProbeControl(-1, {1, 1, 5, 5}, 2));
    written.AddControl(new ProbeControl(8, {2, 2, 6, 6}, 2));
    // Without the registered type name, the reader could not find the function that creates the
    // probes.
    for (Control_Kelt* c : written.GetControls())
        c->SetTypeName("Probe");

    Form_Kelt read;
    ASSERT_TRUE(ReadForm(read, kelttest::FormRecord(written)));
    GP_Size size;
    read.GetSize(size);
    EXPECT_EQ(size, (GP_Size{320, 240}));
    EXPECT_TRUE(read.HasMinimumSize());
    EXPECT_EQ(read.GetMinimumSize(), (GP_Size{200, 100}));
    EXPECT_EQ(read.GetBackground().GetColour(), 0xFF123456u);
    ASSERT_EQ(read.GetControls().size(), 2u);
    EXPECT_EQ(read.GetControls()[0]->GetId(), 3);
    EXPECT_EQ(read.GetControls()[1]->GetId(), 8);
    EXPECT_EQ(read.GetControls()[1]->GetRect(), (GP_Rect{2, 2, 6, 6}));
    EXPECT_TRUE(read.GetControls()[1]->IsEnabled());
}

TEST_F(FormTest, EntryOfAnUnregisteredClassFallsBackToItsTypeAndKeepsTheClassName)
{
    Control_Kelt::RegisterType("Switch", &ProbeControl::Create);
    ProbeControl body(0, {0, 0, 4, 4});
    auto bytes = kelttest::Record([&](GP_DataStream& s) {
        // Version 4 holds the background, width, height and control count, followed by the
        // entries.
        s.WriteInt32(4);
        Form_Kelt().GetBackground().Write(s);
        s.WriteInt32(100);
        s.WriteInt32(100);
        s.WriteInt32(1);
        // The class is looked up but not registered, so the type name decides what is created,
        // while the unknown class name is still kept.
        WriteEntry(s, 9, "Switch", "NoSuchClass", body);
        return true;
    });
    Form_Kelt read;
    ASSERT_TRUE(ReadForm(read, bytes));
    ASSERT_EQ(read.GetControls().size(), 1u);
    EXPECT_EQ(read.GetControls()[0]->GetTypeName(), "Switch");
    EXPECT_EQ(read.GetControls()[0]->GetClassName(), "NoSuchClass");
}

TEST_F(FormTest, LegacyEntryResolvesTheFileNameOfItsControlPath)
{
    // The key is the bare file name, so the reader must cut the directories off the stored path.
    Control_Kelt::RegisterType("switch.dll", &ProbeControl::Create);
    auto bytes = kelttest::Record([&](GP_DataStream& s) {
        s.WriteInt32(0); // version 0 reads like 2: background item, no size
        Form_Kelt().GetBackground().Write(s);
        // One control follows, with its id and the four edges of its rectangle; entries of this
        // age have no type or class name, so the type has to come from the path.
        s.WriteInt32(1);
        s.WriteInt32(12);
        for (int32_t v : {3, 4, 33, 24})
            s.WriteInt32(static_cast<uint32_t>(v));
        // The control record: version 2 with the path, then two dropped words.
        s.WriteInt32(2);
        const char path[] = "C:\\plugins\\switch.dll";
        // The path is stored as a length byte, here 21, and its characters without the closing
        // zero.
        s.WriteByte(sizeof(path) - 1);
        s.WriteBytes(path, sizeof(path) - 1);
        s.WriteInt32(0);
        s.WriteInt32(0);
        return true;
    });
    Form_Kelt read;
    ASSERT_TRUE(ReadForm(read, bytes));
    ASSERT_EQ(read.GetControls().size(), 1u);
    EXPECT_EQ(read.GetControls()[0]->GetTypeName(), "switch.dll");
    EXPECT_EQ(read.GetControls()[0]->GetId(), 12);
    EXPECT_EQ(read.GetControls()[0]->GetRect(), (GP_Rect{3, 4, 33, 24}));
}

TEST_F(FormTest, UnregisteredEntryStopsReadingButLoadingStillSucceeds)
{
    ProbeControl body(0, {0, 0, 4, 4});
    auto bytes = kelttest::Record([&](GP_DataStream& s) {
        s.WriteInt32(5);
        Form_Kelt().GetBackground().Write(s);
        s.WriteInt32(120);
        s.WriteInt32(80);
        // Version 5 has one more byte between the size and the control count than the version 4
        // record above.
        s.WriteByte(0);
        s.WriteInt32(3);
        WriteEntry(s, 1, "Probe", "", body);
        // This type is not registered, so reading stops here: the first control is kept, and the
        // valid third entry is never reached despite the count of 3.
        WriteEntry(s, 2, "Nothing", "", body);
        WriteEntry(s, 3, "Probe", "", body);
        return true;
    });
    Form_Kelt direct;
    EXPECT_FALSE(ReadForm(direct, bytes));
    EXPECT_EQ(direct.GetControls().size(), 1u);

    kelttest::TestResources resources;
    resources.Add("FRM", 4401, bytes);
    ResourceContainer_Kelt container;
    Form_Kelt loaded;
    loaded.SetResourceContainer(&container);
    // Unlike a direct Read, loading accepts the partly read form and completes it with its size
    // and the first control.
    EXPECT_TRUE(loaded.LoadFromResource(4401));
    EXPECT_EQ(loaded.GetResourceId(), 4401);
    EXPECT_TRUE(loaded.IsLoaded());
    ASSERT_EQ(loaded.GetControls().size(), 1u);
    EXPECT_EQ(loaded.GetControls()[0]->GetContainer(), &loaded) << "attached by OnLoaded";
    GP_Size size;
    loaded.GetSize(size);
    EXPECT_EQ(size, (GP_Size{120, 80}));

    // A failed load also drops what was loaded before, so the form ends up empty with a resource
    // id of -1.
    EXPECT_FALSE(loaded.LoadFromResource(4402)) << "no such resource";
    EXPECT_TRUE(loaded.GetControls().empty());
    EXPECT_EQ(loaded.GetResourceId(), -1);
}

TEST_F(FormTest, NewerFormRecordIsFatal)
{
    auto bytes = kelttest::Record([](GP_DataStream& s) {
        // The record ends after the version word, so the exit must come from the version check
        // itself, before any other field is read.
        s.WriteInt32(6);
        return true;
    });
    Form_Kelt read;
    EXPECT_EXIT(ReadForm(read, bytes), testing::ExitedWithCode(1), "Invalid Form resource version!");
}

TEST_F(FormTest, FormClassRegistryTakesTheFirstExactName)
{
    // Static, so the lambdas can set it without a capture; its value tells which of the two
    // functions ran.
    static int made = 0;
    Form_Kelt::RegisterFormClass("Master", [] {
        made = 1;
        return new Form_Kelt;
    });
    // A second registration under the same name neither replaces the first nor is chosen over it.
    Form_Kelt::RegisterFormClass("Master", [] {
        made = 2;
        return new Form_Kelt;
    });
    std::unique_ptr<Form_Kelt> f(Form_Kelt::CreateFormByClassName("Master"));
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(made, 1);
    // The comparison is case-sensitive, and an unknown name gives a null pointer.
    EXPECT_EQ(Form_Kelt::CreateFormByClassName("master"), nullptr);
}

} // namespace
