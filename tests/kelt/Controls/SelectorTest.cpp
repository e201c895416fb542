/*
 * Checks a selector, a control that holds a position from 0 to 1 and maps it to a value in a range
 * with steps. Mouse, wheel and key input goes through the window to a selector placed in the form,
 * and the fixture collects the values it reports as CHANGED. The drag modes used are 0 for
 * relative, 1 for absolute, 2 for rotary and 3 for no dragging. The last tests sample drawn pixels
 * and read records of several versions.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/SelectorControl_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kelttest::FrameColour;
using kelttest::Recorder;

class SelectorTest : public kelttest::ControlBench
{
protected:
    // A vertical relative fader at (10, 10), 20 x 101 (a track of 100 pixels).
    SelectorControl_Kelt* Make(uint32_t dragMode = 0, const GP_Rect& r = {10, 10, 30, 111})
    {
        auto* s = new SelectorControl_Kelt;
        s->SetDragMode(dragMode);
        Add(s, r);
        s->AddListener(&heard);
        // The payload is cast for CHANGED alone. Capturing by reference is fine here because the
        // lambda uses just the fixture's values, not the locals of Make.
        heard.inspect = [&](uint32_t id, void* payload) {
            if (id == ControlListener_Kelt::CHANGED)
                values.push_back(static_cast<SelectorNotify_Kelt*>(payload)->value);
        };
        return s;
    }

    Recorder heard;
    std::vector<float> values;
};

TEST_F(SelectorTest, ValuesAreQuantisedToTheStepsAndDegenerateRangesKeepThePosition)
{
    SelectorControl_Kelt s;
    // The position is rounded to the nearest step: 0.3 with 4 steps is 1.2, so step 1 and 2.5 out
    // of 10. Zero steps act like one here, taking 0.7 to the upper end.
    const struct
    {
        float low, high;
        uint32_t steps;
        float position, value;
    } cases[] = {
        {0.0f, 10.0f, 1, 0.49f, 0.0f}, {0.0f, 10.0f, 1, 0.5f, 10.0f}, {0.0f, 10.0f, 4, 0.3f, 2.5f},
        {0.0f, 10.0f, 0, 0.7f, 10.0f}, {-1.0f, 1.0f, 100000, 0.5f, 0.0f},
    };
    for (const auto& c : cases)
    {
        s.SetRange(c.low, c.high);
        s.SetStepCount(c.steps);
        s.SetPosition(c.position);
        EXPECT_FLOAT_EQ(s.GetValue(), c.value) << c.steps << " " << c.position;
    }
    s.SetRange(-1.0f, 1.0f);
    s.SetStepCount(100000);
    s.SetPosition(0.0f);
    s.SetValue(0.0f);
    EXPECT_FLOAT_EQ(s.GetPosition(), 0.5f);
    EXPECT_EQ(s.GetValue(), 0.0f);
    // In a range 2 wide, 0.00015 moves the position by 0.000075, which is under the threshold.
    s.SetValue(0.00015f);
    EXPECT_FLOAT_EQ(s.GetPosition(), 0.5f) << "a move of 0.0001 or less changes nothing";
    // With both ends at 3 the range is 0 wide, and dividing by it would give no usable position.
    s.SetRange(3.0f, 3.0f);
    s.SetValue(3.0f);
    EXPECT_FLOAT_EQ(s.GetPosition(), 0.5f) << "an empty range leaves the position";
    EXPECT_FALSE(std::isnan(s.GetValue()));
}

TEST_F(SelectorTest, RelativeDragHoldsAtTheEndUntilTheMouseComesBackAndShiftIsFine)
{
    SelectorControl_Kelt* s = Make();
    s->SetPosition(0.5f);
    Press(20, 60);
    EXPECT_EQ(form->GetCapturedControl(), s);
    // One pixel is 0.01 and the drag counts from the press at 60. At y 0 the sum is 1.1 and is cut
    // to 1.0; at 5 it is 1.05, still 1.0; at 20 it is 0.9. Counting on from the cut position would
    // already fall to 0.95 at y 5.
    const struct
    {
        int32_t y;
        float position;
    } path[] = {{50, 0.6f}, {0, 1.0f}, {5, 1.0f}, {10, 1.0f}, {20, 0.9f}};
    for (const auto& p : path)
    {
        Move(20, p.y);
        EXPECT_NEAR(s->GetPosition(), p.position, 1e-5) << p.y;
    }
    Release(20, 20);
    EXPECT_EQ(form->GetCapturedControl(), nullptr);
    s->SetPosition(0.5f);
    Press(20, 60);
    // Ten pixels with Shift move 0.02 instead of 0.1, a fifth of the normal way. The release then
    // rounds 0.52 to 1.0, as there is one step.
    Move(20, 50, UIA_Modifier::SHIFT);
    EXPECT_NEAR(s->GetPosition(), 0.52f, 1e-5);
    Release(20, 50);
    EXPECT_FALSE(values.empty());
    EXPECT_FLOAT_EQ(values.back(), 1.0f) << "one step: the release snaps to the nearest end";
}

TEST_F(SelectorTest, AbsoluteDragFollowsTheMouseAndATrackWithoutLengthStays)
{
    SelectorControl_Kelt* s = Make(1);
    // The margins of 8 pixels leave a track from y 18 to y 102. With 84 steps each pixel is one
    // step, so y 60 is 42 / 84 = 0.5.
    s->SetStepCount(84);
    const struct
    {
        int32_t y;
        float position;
    } cases[] = {{18, 1.0f}, {102, 0.0f}, {60, 0.5f}};
    for (const auto& c : cases)
    {
        Press(20, c.y);
        EXPECT_NEAR(s->GetPosition(), c.position, 1e-5) << c.y;
        Release(20, c.y);
    }
    // While held, the mouse may leave the control: the position is clamped.
    Press(20, 60);
    Move(20, 0);
    EXPECT_FLOAT_EQ(s->GetPosition(), 1.0f);
    Move(20, 200);
    EXPECT_FLOAT_EQ(s->GetPosition(), 0.0f);
    Release(20, 200);
    form->ClearControls();
    SelectorControl_Kelt* flat = Make(1, {10, 10, 30, 26});
    flat->SetPosition(0.25f);
    Press(20, 12);
    Move(20, 20);
    EXPECT_FLOAT_EQ(flat->GetPosition(), 0.25f) << "16 pixels less two margins of 8: nothing to divide by";
    Release(20, 20);
}

TEST_F(SelectorTest, RotaryKnobDoesNotJumpTheBottomGapUnlessEndless)
{
    // The knob's 32 x 32 box starts at (98, 98): its centre is (114, 114).
    const struct
    {
        bool endless;
        int32_t x, y;
        float position;
    } cases[] = {
        {false, 124, 114, 0.1f},  // 3 o'clock from 0.1: across the gap
        {true, 124, 114, 0.75f},  // endless follows
        {false, 114, 100, 0.5f},  // 12 o'clock
        {false, 104, 114, 0.25f}, // 9 o'clock
    };
    // The position grows clockwise from 6 o'clock: 9 o'clock is 0.25, 12 is 0.5 and 3 is 0.75.
    // From 0.1 the short way to 0.75 leads through the bottom, so a knob that is not endless
    // stays, while 0.5 is reached without crossing it.
    for (const auto& c : cases)
    {
        form->ClearControls();
        SelectorControl_Kelt* s = Make(2, {100, 100, 128, 128});
        s->SetEndless(c.endless);
        s->SetPosition(0.1f);
        Press(c.x, c.y);
        EXPECT_NEAR(s->GetPosition(), c.position, 1e-4) << c.x << "," << c.y << " endless " << c.endless;
        Release(c.x, c.y);
    }
}

TEST_F(SelectorTest, WheelMovesATenthOrWithShiftTheWholeRange)
{
    SelectorControl_Kelt* s = Make();
    // One notch is 0.1 and a negative sensitivity turns the direction round. Results are cut to
    // the range: 0.1 less two notches ends at 0. Two notches in one event are still reported once.
    const struct
    {
        int32_t delta;
        uint32_t modifiers;
        float sensitivity, before, after;
    } cases[] = {{120, 0, 1.0f, 0.5f, 0.6f},
                 {-120, 0, 1.0f, 0.5f, 0.4f},
                 {120, UIA_Modifier::SHIFT, 1.0f, 0.2f, 1.0f},
                 {120, 0, -1.0f, 0.5f, 0.4f},
                 {-240, 0, 1.0f, 0.1f, 0.0f}};
    for (const auto& c : cases)
    {
        s->SetSensitivity(c.sensitivity);
        s->SetPosition(c.before);
        heard.ids.clear();
        Wheel(20, 50, c.delta, c.modifiers);
        EXPECT_NEAR(s->GetPosition(), c.after, 1e-5) << c.delta << " " << c.before;
        EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 1u);
    }
}

TEST_F(SelectorTest, ResetGesturesSetZeroOrTheDefault)
{
    // Mode 0 goes to 0.0 in the range -1 to 1, but with 0 to 1, where 0.0 is the lower end, the
    // value stays 0.8. Modes 2 and 4 take the default, on a double click and on a right press.
    const struct
    {
        uint32_t mode;
        float low, high, def;
        uint32_t button, action, modifiers;
        float value;
    } cases[] = {
        {0, -1.0f, 1.0f, 0.5f, 1, 3, 0, 0.0f},   // double click to 0.0
        {0, 0.0f, 1.0f, 0.5f, 1, 3, 0, 0.8f},    // 0.0 outside: only snaps
        {2, 0.0f, 1.0f, 0.3f, 1, 3, 0, 0.3f},    // double click to the default
        {4, 0.0f, 1.0f, 0.3f, 2, 1, 0, 0.3f},    // right press
        {1, -1.0f, 1.0f, 0.3f, 1, 3, 0, 0.8f},   // no gesture
    };
    for (const auto& c : cases)
    {
        form->ClearControls();
        SelectorControl_Kelt* s = Make(3); // no dragging
        s->SetRange(c.low, c.high);
        s->SetStepCount(10);
        s->SetResetMode(c.mode);
        s->SetDefaultValue(c.def);
        s->SetValue(0.8f);
        // Reports from the setup are dropped here. One is expected from the gesture, even in the
        // cases where the value stays at 0.8.
        values.clear();
        Mouse(20, 50, c.action, c.button, c.modifiers);
        EXPECT_NEAR(s->GetValue(), c.value, 1e-5) << "mode " << c.mode;
        ASSERT_EQ(values.size(), 1u) << "mode " << c.mode;
        Release(20, 50, c.button);
    }
    // Mode 3: a Ctrl press sets the default, then drags from there.
    form->ClearControls();
    SelectorControl_Kelt* s = Make();
    s->SetStepCount(100);
    s->SetResetMode(3);
    s->SetDefaultValue(0.3f);
    s->SetValue(0.9f);
    // The Ctrl press moves the value from 0.9 to 0.3, and the drag must start from there: ten
    // pixels up add 0.1 and give 0.4. From 0.9 it would reach 1.0.
    Press(20, 60, 1, UIA_Modifier::CTRL);
    Move(20, 50);
    EXPECT_NEAR(s->GetValue(), 0.4f, 1e-5);
    Release(20, 50);
}

TEST_F(SelectorTest, KeysWorkOnlyWithKeyboardAndFocus)
{
    SelectorControl_Kelt* s = Make(3);
    s->SetRange(0.0f, 10.0f);
    s->SetStepCount(10);
    s->SetValue(5.0f);
    Key(129);
    EXPECT_FLOAT_EQ(s->GetValue(), 5.0f) << "keyboard off";
    s->SetKeyboard(true);
    // The click gives the selector the focus. Drag mode 3 keeps it from changing the value, so the
    // keys start from 5.
    Press(20, 50);
    Release(20, 50);
    ASSERT_TRUE(s->IsFocused());
    // The cases run on from one another, and one step is 1. Keys 129 and 130 go a step up and
    // down, 24 and 22 to the maximum, 23 and 25 to the minimum.
    const struct
    {
        uint32_t key;
        float value;
    } cases[] = {{129, 6.0f}, {130, 5.0f}, {24, 10.0f}, {23, 0.0f}, {22, 10.0f}, {25, 0.0f}};
    for (const auto& c : cases)
    {
        Key(c.key);
        EXPECT_FLOAT_EQ(s->GetValue(), c.value) << c.key;
    }
}

TEST_F(SelectorTest, PicturesShowThePositionAsFrameOrHandle)
{
    auto* strip = new SelectorControl_Kelt;
    strip->SetFrameMode(true);
    strip->SetPicture(kelttest::STRIP_PICTURE);
    strip->SetPosition(0.5f);
    Add(strip, {200, 10, 300, 100}, 2);
    // In frame mode the control takes the size of one frame, 8 x 8, in place of the 100 x 90 it
    // was given.
    EXPECT_EQ(strip->GetRect(), (GP_Rect{200, 10, 208, 18}));
    Tick();
    EXPECT_EQ(Surface().Pixel(204, 14), FrameColour(kelttest::STRIP_PICTURE, 2));

    auto* fader = new SelectorControl_Kelt;
    fader->SetPicture(kelttest::HANDLE_PICTURE);
    fader->SetStepCount(100);
    Add(fader, {300, 10, 340, 111}, 3);
    EXPECT_EQ(fader->GetRect(), (GP_Rect{300, 10, 310, 111})) << "as wide as the handle";
    Tick();
    // The sampled points lie 3 pixels inside the lower and upper end, so they hit the handle at
    // positions 0 and 1.
    EXPECT_EQ(Surface().Pixel(305, 108), FrameColour(kelttest::HANDLE_PICTURE, 0)) << "position 0: at the bottom";
    fader->SetValue(1.0f);
    Tick();
    EXPECT_EQ(Surface().Pixel(305, 13), FrameColour(kelttest::HANDLE_PICTURE, 0));
    EXPECT_EQ(Surface().Pixel(305, 108), kelttest::FORM_COLOUR) << "the old place is redrawn";
}

TEST_F(SelectorTest, RecordReadsEveryVersionAndRefusesUnknownStyles)
{
    SelectorControl_Kelt written;
    written.SetRange(-2.0f, 2.0f);
    written.SetStepCount(8);
    written.SetDragMode(2);
    written.SetEndless(true);
    written.SetResetMode(3);
    written.SetDefaultValue(1.0f);
    written.SetPicture(55);
    SelectorControl_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(written, read));
    EXPECT_EQ(read.GetMinimum(), -2.0f);
    EXPECT_EQ(read.GetStepCount(), 8u);
    EXPECT_EQ(read.GetDragMode(), 2u);
    EXPECT_TRUE(read.IsEndless());
    EXPECT_EQ(read.GetResetMode(), 3u);
    EXPECT_EQ(read.GetDefaultValue(), 1.0f);
    EXPECT_EQ(read.GetPictureId(), 55u);

    // Version 9 styles: drag mode and orientation.
    const struct
    {
        uint32_t style;
        bool reads;
        uint32_t dragMode;
        bool vertical;
    } styles[] = {{0, true, 1, true}, {1, true, 1, false}, {2, true, 0, true},
                  {3, true, 0, false}, {4, true, 2, false}, {5, false, 0, false}};
    // Style 4 is the rotary mode and 5 is unknown, so its read must fail. A refused record has no
    // fields worth checking and is skipped below.
    for (const auto& c : styles)
    {
        SelectorControl_Kelt v9;
        const bool ok = kelttest::ReadInto(v9, kelttest::ControlRecord([&](GP_DataStream& s) {
            s.WriteInt32(9);
            s.WriteFloat(0.0f);
            s.WriteFloat(1.0f);
            s.WriteInt32(4);
            s.WriteInt32(12);
            s.WriteByte(0);
            s.WriteInt32(0);
            s.WriteInt32(2);
            s.WriteInt32(2);
            s.WriteInt32(c.style);
            s.WriteByte(0);
            // Styles 0 and 2 still come out vertical although this byte is false, so the style
            // decides.
            s.WriteByte(0); // vertical as read: false
            s.WriteByte(0);
            s.WriteInt32(0);
            s.WriteInt32(8);
            s.WriteFloat(1.0f);
        }));
        EXPECT_EQ(ok, c.reads) << c.style;
        if (!ok)
            continue;
        EXPECT_EQ(v9.GetDragMode(), c.dragMode) << c.style;
        EXPECT_EQ(v9.IsVertical(), c.vertical) << c.style;
        EXPECT_EQ(v9.GetPictureId(), 12u);
    }
    // Version 7: 25 words; a handle-mode fader that is not relative drags absolutely.
    SelectorControl_Kelt v7;
    ASSERT_TRUE(kelttest::ReadInto(v7, kelttest::ControlRecord([](GP_DataStream& s) {
        s.WriteInt32(7);
        // Nearly all words are 0, so a reader one word off would miss the 33 in place 18 or the 6
        // in place 22.
        for (uint32_t word = 1; word <= 25; ++word)
            s.WriteInt32(word == 18 ? 33u : word == 22 ? 6u : word == 20 ? 1u : 0u);
    })));
    EXPECT_EQ(v7.GetPictureId(), 33u);
    EXPECT_EQ(v7.GetStepCount(), 6u);
    EXPECT_EQ(v7.GetDragMode(), 1u);
    SelectorControl_Kelt v6;
    // Too old a version makes the read return false; a newer one, 13, ends the process.
    EXPECT_FALSE(kelttest::ReadInto(v6, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(6); })));
    EXPECT_EXIT(kelttest::ReadInto(v6, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(13); })),
                testing::ExitedWithCode(1), "Invalid Selector control resource version!");
}

} // namespace
