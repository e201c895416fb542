/*
 * Checks the base control through a small probe control: creation by type name, layers, dirty
 * bits, listeners, the common record and focus. The record tests build bytes with CommonRecord and
 * pass them to ReadInto, which opens a memory stream over them and calls the control's Read. The
 * listener tests use a RecordingListener whose action can change the listener list in the middle
 * of a walk. Controls put into a form are made with new and not deleted here; those tested alone
 * live on the stack.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryDataStream.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::ProbeControl;

class ControlTest : public kelttest::FormTestBase
{
};

class FirstKind : public ProbeControl
{
};
class SecondKind : public ProbeControl
{
};

TEST_F(ControlTest, RegistryTakesTheFirstExactMatchAndNamesTheControl)
{
    // A lambda's return type is deduced, so the cast makes both factories return the base pointer.
    // A second registration under the same name is accepted but does not replace the first.
    Control_Kelt::RegisterType("Switch", [] { return static_cast<Control_Kelt*>(new FirstKind); });
    Control_Kelt::RegisterType("Switch", [] { return static_cast<Control_Kelt*>(new SecondKind); });
    std::unique_ptr<Control_Kelt> made(Control_Kelt::CreateByTypeName("Switch"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<FirstKind*>(made.get()), nullptr) << "the first factory wins";
    EXPECT_EQ(made->GetTypeName(), "Switch");
    // Each miss differs from the name in one way: case, a missing last letter, a trailing space,
    // no text. The lookup therefore neither folds case nor trims nor matches prefixes.
    for (const char* miss : {"switch", "Switc", "Switch ", ""})
        EXPECT_EQ(Control_Kelt::CreateByTypeName(miss), nullptr) << '"' << miss << '"';
    Control_Kelt::ClearRegistry();
    EXPECT_EQ(Control_Kelt::CreateByTypeName("Switch"), nullptr);
}

TEST_F(ControlTest, LayerAboveSevenIsTakenAsSixAndResortsTheForm)
{
    const struct
    {
        uint32_t asked, stored;
    } cases[] = {{9, 6}, {7, 7}, {0, 0}, {0xFFFFFFFF, 6}};
    for (const auto& c : cases)
    {
        ProbeControl control;
        control.SetLayer(c.asked);
        EXPECT_EQ(control.GetLayer(), c.stored) << c.asked;
    }
    // In a form the control moves behind the controls of its new layer.
    Form_Kelt form;
    auto* a = new ProbeControl(1, {0, 0, 10, 10}, 1);
    auto* b = new ProbeControl(2, {0, 0, 10, 10}, 3);
    form.AddControl(a);
    form.AddControl(b);
    form.OnLoaded();
    // The 9 is stored as 6, which is past b's layer 3, so a goes from first place to last.
    a->SetLayer(9);
    EXPECT_EQ(form.GetControls(), (std::vector<Control_Kelt*>{b, a}));
}

TEST_F(ControlTest, InvalidateZeroMarksEverythingAndOtherMasksAddOnlyTheirBits)
{
    ProbeControl control;
    control.Invalidate(0);
    EXPECT_GE(control.GetDirtyWord(), 0xFFFFu);
    control.ClearDirty();
    control.Invalidate(0x10000);
    EXPECT_EQ(control.GetDirtyWord(), 0x10000u);
    control.Invalidate(0x4);
    // Masks are joined by or: 0x10000 and then 0x4 give 0x10004. TakeDirty returns the word and
    // resets it, so the next reading finds 0.
    EXPECT_EQ(control.TakeDirty(), 0x10004u);
    EXPECT_EQ(control.GetDirtyWord(), 0u);
}

TEST_F(ControlTest, SetRectInvalidatesTheUncoveredPartAndNothingForTheSameRectangle)
{
    Form_Kelt form;
    auto* control = new ProbeControl(1, {10, 10, 30, 30});
    form.AddControl(control);
    form.OnLoaded();
    GP_Region dirty;
    form.ClearDirty();
    control->SetRect({10, 10, 30, 30});
    EXPECT_EQ(control->GetDirtyWord(), 0u);
    EXPECT_FALSE(form.GetDirtyRegion(dirty, 0));

    // A move ten pixels to the right, from 10..30 to 20..40, uncovers the strip 10..20. It must be
    // repainted, or the control's old image would stay there.
    control->SetRect({20, 10, 40, 30});
    ASSERT_TRUE(form.GetDirtyRegion(dirty, 0));
    // The old left strip and the new rectangle.
    EXPECT_EQ(dirty.GetBounds(), (GP_Rect{10, 10, 40, 30}));
    EXPECT_EQ(dirty.ClassifyRect({10, 10, 20, 30}), GP_Region::INSIDE);
}

class RecordingListener : public ControlListener_Kelt
{
public:
    bool OnControlEvent(int32_t, uint32_t eventId, void*) override
    {
        // The id is stored before the action runs, so a listener that removes itself during the
        // call still counts as called.
        seen.push_back(eventId);
        if (action)
            action();
        return answer;
    }
    std::vector<uint32_t> seen;
    std::function<void()> action;
    bool answer = false;
};

TEST_F(ControlTest, ListenerWalkSeesOnlyTheListenersPresentAtItsStart)
{
    ProbeControl control;
    RecordingListener first, late, second;
    first.action = [&] { control.AddListener(&late); };
    control.AddListener(&first);
    control.AddListener(&second);
    control.NotifyListeners(100001, nullptr, false);
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(second.seen.size(), 1u);
    EXPECT_TRUE(late.seen.empty()) << "added during the walk";

    // A listener that removes itself and the others shortens the walk
    // without reading past the vector's end.
    ProbeControl other;
    RecordingListener a, b, c;
    // The list shrinks from three entries to none while the walk is at its first, so a count taken
    // at the start is not enough to bound the walk.
    a.action = [&] {
        other.RemoveListener(&a);
        other.RemoveListener(&b);
        other.RemoveListener(&c);
    };
    other.AddListener(&a);
    other.AddListener(&b);
    other.AddListener(&c);
    other.NotifyListeners(100001, nullptr, false);
    EXPECT_TRUE(b.seen.empty());
    EXPECT_TRUE(c.seen.empty());
}

TEST_F(ControlTest, StopAtFirstEndsTheWalkAtTheFirstTrueAnswer)
{
    ProbeControl control;
    RecordingListener a, b, c;
    b.answer = true;
    for (auto* l : {&a, &b, &c})
        control.AddListener(l);
    EXPECT_TRUE(control.NotifyListeners(100001, nullptr, true));
    EXPECT_TRUE(c.seen.empty());
    EXPECT_TRUE(control.NotifyListeners(100001, nullptr, false));
    EXPECT_EQ(c.seen.size(), 1u);
}

std::vector<uint8_t> CommonRecord(uint32_t version, const std::function<void(GP_DataStream&)>& body)
{
    return kelttest::Record([&](GP_DataStream& s) {
        s.WriteInt32(version);
        body(s);
        return true;
    });
}

bool ReadInto(Control_Kelt& control, std::vector<uint8_t> bytes)
{
    GP_MemoryDataStream in;
    EXPECT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return control.Read(in);
}

TEST_F(ControlTest, CommonRecordRoundTripsAndReadsEveryLegacyVersion)
{
    ProbeControl written(4, {1, 2, 30, 40}, 5);
    written.SetTransparent(false);
    written.SetResizeFlags(0x21);
    ProbeControl read;
    ASSERT_TRUE(ReadInto(read, kelttest::Record([&](GP_DataStream& s) { return written.Write(s); })));
    EXPECT_EQ(read.GetRect(), (GP_Rect{1, 2, 30, 40}));
    EXPECT_FALSE(read.IsTransparent());
    EXPECT_EQ(read.GetResizeFlags(), 0x21u);
    EXPECT_EQ(read.GetLayer(), 5u);

    // A record may carry a layer of 7 or more unchanged.
    ProbeControl high;
    // The body is four words for the rectangle, a byte, the resize flags and the layer. SetLayer
    // would turn 12 into 6, but Read stores it as it comes.
    ASSERT_TRUE(ReadInto(high, CommonRecord(6, [](GP_DataStream& s) {
        for (int i = 0; i < 4; ++i)
            s.WriteInt32(0);
        s.WriteByte(1);
        s.WriteInt32(0);
        s.WriteInt32(12);
    })));
    EXPECT_EQ(high.GetLayer(), 12u);

    // After a length byte and a text, these versions carry one to three words. In versions 3 to 5
    // the zero in second place gives a control that is not transparent. The third word becomes the
    // resize flags in version 5 but not in version 3, where the 7 is ignored and the flags end as
    // 0.
    const struct
    {
        uint32_t version;
        std::vector<uint32_t> words;
        bool transparent;
        uint32_t resize;
    } legacy[] = {
        {0, {7}, true, 0},          {1, {7}, true, 0},       {2, {7, 7}, true, 0},
        {3, {7, 0, 7}, false, 0},   {4, {7, 0}, false, 0},   {5, {7, 0, 0x12}, false, 0x12},
    };
    for (const auto& c : legacy)
    {
        ProbeControl control;
        // Starting from 0xFF shows that reading resets the flags even for versions that do not
        // store them.
        control.SetResizeFlags(0xFF);
        auto bytes = CommonRecord(c.version, [&](GP_DataStream& s) {
            s.WriteByte(3);
            s.WriteBytes("abc", 3);
            for (uint32_t w : c.words)
                s.WriteInt32(w);
        });
        ASSERT_TRUE(ReadInto(control, bytes)) << c.version;
        EXPECT_EQ(control.IsTransparent(), c.transparent) << c.version;
        EXPECT_EQ(control.GetResizeFlags(), c.resize) << c.version;
        EXPECT_EQ(control.GetLayer(), Control_Kelt::DEFAULT_LAYER) << c.version;
    }

    ProbeControl shortRead;
    EXPECT_FALSE(ReadInto(shortRead, CommonRecord(6, [](GP_DataStream& s) { s.WriteInt32(1); })));
}

TEST_F(ControlTest, NewerControlRecordIsFatal)
{
    ProbeControl control;
    auto bytes = CommonRecord(7, [](GP_DataStream& s) { s.WriteInt32(0); });
    // A version above 6 ends the process instead of returning false. The death test runs the read
    // in a child process, so the test run goes on.
    EXPECT_EXIT(ReadInto(control, bytes), testing::ExitedWithCode(1), "Invalid Control resource version!");
}

TEST_F(ControlTest, FocusMovesOnlyFocusableControlsAndNotifiesListeners)
{
    ProbeControl plain;
    ProbeControl focusable;
    focusable.SetFocusable(true);
    RecordingListener listener;
    focusable.AddListener(&listener);
    // Both controls get the same record, which names the one that gains the focus. The later
    // record names plain, and that takes the focus away from focusable.
    ControlFocusMoveRecord_Kelt toFocusable{&focusable};
    plain.HandleEvent(ControlListener_Kelt::FOCUS_MOVED, &toFocusable);
    focusable.HandleEvent(ControlListener_Kelt::FOCUS_MOVED, &toFocusable);
    EXPECT_FALSE(plain.IsFocused());
    EXPECT_TRUE(focusable.IsFocused());
    focusable.SetFocusMark(true);
    ControlFocusMoveRecord_Kelt away{&plain};
    focusable.HandleEvent(ControlListener_Kelt::FOCUS_MOVED, &away);
    EXPECT_FALSE(focusable.IsFocused());
    EXPECT_FALSE(focusable.HasFocusMark()) << "losing the focus clears the mark";
    EXPECT_EQ(listener.seen, (std::vector<uint32_t>{100002, 100002}));
}

} // namespace
