/*
 * Drives a switch through simulated presses, moves and ticks on a control bench and checks its
 * frame choice, notifications, web links and stored record; the last two tests turn to a level
 * monitor, a label and a shade area. MakeSwitch builds the switch and hooks the shared recorder to
 * it, so a test reads the reported states from states and the event counts from heard. Drawing is
 * checked by ticking first and then reading a pixel. Expectations build on one another within a
 * test, so the order of the calls is part of what is checked.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/ShadeAreaControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include "platform/user/PF_MessageBox.h"
#include "platform/user/PF_Shell.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::FrameColour;
using kelttest::Recorder;
using kelttest::SWITCH_PICTURE;

class SwitchTest : public kelttest::ControlBench
{
protected:
    // A switch of the test picture (7 frames) at (10, 10).
    SwitchControl_Kelt* MakeSwitch(int32_t mode, bool pressedFrames, bool hoverFrames = false,
                                   bool disabledFrame = false)
    {
        auto* s = new SwitchControl_Kelt;
        s->GetPanel().SetKind(PanelItem_Kelt::KIND_PICTURE);
        s->GetPanel().SetPictureId(SWITCH_PICTURE);
        s->SetFrameFlags(hoverFrames, pressedFrames, disabledFrame);
        s->SetMode(mode);
        // Add gets a 40 x 40 rectangle, but the switch ends up the size of one 20 x 10 frame, so a
        // click has to fall between (10, 10) and (30, 20) to reach it.
        Add(s, {10, 10, 50, 50});
        s->AddListener(&heard);
        // The payload is an untyped pointer, so the id is tested first: the cast to
        // SwitchNotify_Kelt is made for CHANGED only.
        heard.inspect = [&](uint32_t id, void* payload) {
            if (id == ControlListener_Kelt::CHANGED)
                states.push_back(static_cast<SwitchNotify_Kelt*>(payload)->state);
        };
        return s;
    }
    // The colour drawn at the switch's centre after a tick.
    uint32_t Shown()
    {
        // The tick comes first so that the pixel shows the state set just before. (20, 15) is the
        // middle of a 20 x 10 frame placed at (10, 10).
        Tick();
        return Surface().Pixel(20, 15);
    }

    Recorder heard;
    std::vector<int32_t> states;
};

TEST_F(SwitchTest, FramesAreGroupedByLookAndTheSwitchFitsOneFrame)
{
    // Seven frames with hover, pressed and disabled looks: one is the disabled frame, and the
    // other six split into three groups of 2. A frame is the group's start plus the state, so
    // state 1 gives 1 in the normal group, 2 + 1 = 3 when pressed and 4 + 1 = 5 when hovered; the
    // lone disabled frame is 6.
    SwitchControl_Kelt* s = MakeSwitch(0, true, true, true);
    EXPECT_EQ(s->GetRect(), (GP_Rect{10, 10, 30, 20})) << "the rectangle takes one frame's size";
    EXPECT_EQ(s->GetFramesPerGroup(), 2u);
    s->SetState(1);
    EXPECT_EQ(Shown(), FrameColour(SWITCH_PICTURE, 1));
    s->SetPressed(true);
    EXPECT_EQ(s->GetFrame(), 3u);
    EXPECT_EQ(Shown(), FrameColour(SWITCH_PICTURE, 3));
    s->SetPressed(false);
    Move(15, 15);
    EXPECT_EQ(s->GetFrame(), 5u) << "hovered";
    EXPECT_EQ(Shown(), FrameColour(SWITCH_PICTURE, 5));
    Move(200, 200);
    EXPECT_EQ(s->GetFrame(), 1u);
    s->SetEnabled(false);
    EXPECT_EQ(s->GetFrame(), 6u) << "disabled";
    EXPECT_EQ(Shown(), FrameColour(SWITCH_PICTURE, 6));
    // A state past the group shows the group's last frame.
    s->SetEnabled(true);
    // State 9 lies outside the two-frame normal group, so the frame is held at 1 and does not run
    // on into the pressed group, which starts at 2.
    s->SetState(9);
    EXPECT_EQ(s->GetFrame(), 1u);
}

TEST_F(SwitchTest, ModesNotifyWhenTheyPromise)
{
    // onPress is what has been reported after the press, and afterRelease is the whole list so
    // far, since states is not cleared in between: {1}, {1} means that the release added nothing.
    // Mode 4 stays silent until the release, mode 1 reports 1 going down and 0 coming up, and mode
    // 3 reports both events while the state stays 0.
    const struct
    {
        const char* name;
        int32_t mode;
        bool pressedFrames;
        std::vector<int32_t> onPress, afterRelease;
    } cases[] = {
        {"toggle mode 0", 0, false, {1}, {1}},
        {"toggle mode 4 with pressed frames", 4, true, {}, {1}},
        {"push mode 1 with pressed frames", 1, true, {1}, {1, 0}},
        {"mode 3 every button event", 3, false, {0}, {0, 0}},
    };
    for (const auto& c : cases)
    {
        // The rows share one form and one list, so the old switch and its states have to go first;
        // a leftover switch at the same place could take the click.
        form->ClearControls();
        states.clear();
        SwitchControl_Kelt* s = MakeSwitch(c.mode, c.pressedFrames);
        Press(15, 15);
        EXPECT_EQ(states, c.onPress) << c.name;
        Release(15, 15);
        EXPECT_EQ(states, c.afterRelease) << c.name;
        // In all four modes the release has to give up the mouse capture, or later mouse events
        // would still go to this switch.
        EXPECT_EQ(form->GetCapturedControl(), nullptr) << c.name;
        s->RemoveListener(&heard);
    }
}

TEST_F(SwitchTest, AutoRepeatWaitsItsDelayThenNotifiesEveryTickUntilRelease)
{
    SwitchControl_Kelt* s = MakeSwitch(2, false);
    s->SetToggle(false);
    // With (1, 0) the press reports once, the first tick is used up by the delay, and then each
    // tick reports: three ticks bring the count from 1 to 4.
    s->SetRepeat(1, 0);
    Press(15, 15);
    EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 1u);
    Tick();
    EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 1u) << "silent for the delay";
    Tick(3);
    EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 4u);
    // The count stays at 4 through the release as well, so letting go neither reports a change of
    // its own nor leaves the repeat running.
    Release(15, 15);
    Tick(3);
    EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 4u) << "the release stops the repeat";
}

TEST_F(SwitchTest, MutedSwitchFlipsWithoutTellingAnyone)
{
    SwitchControl_Kelt* s = MakeSwitch(0, false);
    s->SetMuted(true);
    Press(15, 15);
    Release(15, 15);
    // The state is read directly because a muted switch gives the recorder nothing to count. The
    // second press turns 1 back to 0, and heard.ids has to be empty of events of any kind, not
    // just of CHANGED.
    EXPECT_EQ(s->GetState(), 1);
    Press(15, 15);
    EXPECT_EQ(s->GetState(), 0);
    EXPECT_TRUE(heard.ids.empty());
}

TEST_F(SwitchTest, WebLinkOpensOnlyWebAddressesOnAnUnansweredRelease)
{
    std::vector<std::string> opened;
    bool openerWorks = true;
    // The handler takes the place of the system's opener: it notes the target and returns
    // openerWorks, so a row can make the opening fail without starting a browser.
    platform::ShellOpenHandler previous = platform::SetShellOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return openerWorks;
    });
    std::vector<std::string> boxes;
    // Message boxes are answered with OK at once, so no row waits for a user, and their texts are
    // kept for the check below.
    platform::ScopedMessageBoxResponder answer([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return platform::BoxButton::OK;
    });
    SwitchControl_Kelt* s = MakeSwitch(5, false);
    const struct
    {
        const char* address;
        bool listenerAnswers, works;
        size_t opens, messages;
    } cases[] = {
        {"https://example.org/a b;echo x", false, true, 1, 0},
        {"HTTP://example.org", false, true, 1, 0},
        {"https://example.org", true, true, 0, 0},
        {"https://example.org", false, false, 1, 1},
        {"file:///etc/passwd", false, true, 0, 1},
        {"-https://x", false, true, 0, 1},
        {"", false, true, 0, 1},
    };
    for (const auto& c : cases)
    {
        opened.clear();
        boxes.clear();
        s->SetWebAddress(c.address);
        heard.answer = c.listenerAnswers;
        openerWorks = c.works;
        Press(15, 15);
        Release(15, 15);
        EXPECT_EQ(opened.size(), c.opens) << c.address;
        if (!opened.empty())
            EXPECT_EQ(opened[0], c.address) << "one argument, unchanged";
        ASSERT_EQ(boxes.size(), c.messages) << c.address;
        if (!boxes.empty())
            EXPECT_EQ(boxes[0], SwitchControl_Kelt::BROWSER_MESSAGE);
    }
    platform::SetShellOpenHandler(previous);
}

TEST_F(SwitchTest, RecordRoundTripsAndOlderVersionsBecomePicturePanels)
{
    SwitchControl_Kelt written;
    written.SetRect({1, 2, 3, 4});
    written.SetText("Go");
    written.SetMode(5);
    written.SetWebAddress("https://example.org");
    written.SetFrameFlags(true, false, true);
    written.SetRepeat(4, 2);
    written.SetState(1);
    SwitchControl_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(written, read));
    EXPECT_EQ(read.GetPanel().GetText(), "Go");
    EXPECT_EQ(read.GetMode(), 5);
    EXPECT_EQ(read.GetWebAddress(), "https://example.org");
    EXPECT_EQ(read.GetState(), 1);

    // Each older layout: state 1, picture 77, toggle off, mode 2.
    auto u32 = [](GP_DataStream& s, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words)
            s.WriteInt32(w);
    };
    auto u8 = [](GP_DataStream& s, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            s.WriteByte(b);
    };
    // The layouts pack the same values differently. Version 5 has one more word (9) ahead of the
    // state than version 6. Version 7 keeps the order of version 6 but stores the seven values
    // before the mode as bytes and adds a byte at the end. Version 8 drops the three words after
    // the picture and two of those seven bytes. A field read at the wrong width would shift the
    // mode, so getting 2 shows that the fields line up.
    const struct
    {
        uint32_t version;
        std::function<void(GP_DataStream&)> body;
    } older[] = {
        {5, [&](GP_DataStream& s) { u32(s, {5, 9, 1, 77, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1}); }},
        {6, [&](GP_DataStream& s) { u32(s, {6, 1, 77, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1}); }},
        {7, [&](GP_DataStream& s) {
             u32(s, {7, 1, 77, 0, 0, 0});
             u8(s, {0, 0, 1, 0, 0, 0, 0});
             u32(s, {2, 0, 1});
             u8(s, {1});
         }},
        {8, [&](GP_DataStream& s) {
             u32(s, {8, 1, 77});
             u8(s, {0, 1, 0, 0, 0});
             u32(s, {2, 0, 1});
             u8(s, {1});
         }},
    };
    for (const auto& c : older)
    {
        SwitchControl_Kelt old;
        ASSERT_TRUE(kelttest::ReadInto(old, kelttest::ControlRecord(c.body))) << c.version;
        EXPECT_EQ(old.GetState(), 1) << c.version;
        EXPECT_EQ(old.GetPanel().GetKind(), PanelItem_Kelt::KIND_PICTURE) << c.version;
        EXPECT_EQ(old.GetPanel().GetPictureId(), 77u) << c.version;
        EXPECT_FALSE(old.IsToggle()) << c.version;
        EXPECT_EQ(old.GetMode(), 2) << c.version;
    }
    SwitchControl_Kelt tooOld;
    // A version that is too old makes the read return false and the program goes on; one that is
    // too new ends the process with code 1. EXPECT_EXIT runs its statement in a child process, so
    // the test itself carries on.
    EXPECT_FALSE(kelttest::ReadInto(tooOld, kelttest::ControlRecord([&](GP_DataStream& s) { u32(s, {4, 0}); })));
    SwitchControl_Kelt newer;
    EXPECT_EXIT(kelttest::ReadInto(newer, kelttest::ControlRecord([&](GP_DataStream& s) { u32(s, {11}); })),
                testing::ExitedWithCode(1), "Invalid Switch control resource version!");
}

TEST_F(SwitchTest, LevelMonitorShowsTheFrameOfItsLevelAndSurvivesMaximumZero)
{
    auto* monitor = new LevelMonitorControl_Kelt;
    monitor->SetPictureId(kelttest::LEVEL_PICTURE);
    Add(monitor, {100, 100, 200, 200});
    EXPECT_EQ(monitor->GetRect(), (GP_Rect{100, 100, 106, 104}));
    EXPECT_EQ(monitor->GetLevelFrames(), 10u);
    // The frames fit level * 10 / 255, rounded down and held at the last frame: 25 gives 250 / 255
    // = 0, 26 gives 260 / 255 = 1, 128 gives 1280 / 255 = 5, and 255 gives 10, which is held at 9.
    const struct
    {
        uint32_t level, frame;
    } cases[] = {{0, 0}, {128, 5}, {255, 9}, {1000, 9}, {25, 0}, {26, 1}};
    for (const auto& c : cases)
    {
        monitor->SetLevel(c.level);
        EXPECT_EQ(monitor->GetLevelFrame(), c.frame) << c.level;
        Tick();
        EXPECT_EQ(Surface().Pixel(102, 102), FrameColour(kelttest::LEVEL_PICTURE, c.frame)) << c.level;
    }
    monitor->SetLevel(128);
    // With a maximum of 0 the frame found for level 128 stays in place; level 255 would otherwise
    // move it to 9.
    monitor->SetMaximum(0);
    monitor->SetLevel(255);
    EXPECT_EQ(monitor->GetLevelFrame(), 5u) << "no division by a maximum of 0";

    LevelMonitorControl_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(*monitor, read));
    EXPECT_EQ(read.GetPictureId(), kelttest::LEVEL_PICTURE);
    EXPECT_EQ(read.GetMaximum(), 0u);
    LevelMonitorControl_Kelt v2;
    ASSERT_TRUE(kelttest::ReadInto(v2, kelttest::ControlRecord([](GP_DataStream& s) {
        // Version 2 has the picture id in the third word, the value of GetSecondFrames in the
        // seventh and the maximum in the eighth.
        for (uint32_t w : {2u, 0u, 119u, 0u, 0u, 0u, 3u, 200u, 0u})
            s.WriteInt32(w);
    })));
    EXPECT_EQ(v2.GetPictureId(), 119u);
    EXPECT_EQ(v2.GetSecondFrames(), 3u);
    EXPECT_EQ(v2.GetMaximum(), 200u);
    LevelMonitorControl_Kelt v1;
    EXPECT_FALSE(kelttest::ReadInto(v1, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(1); })));
    EXPECT_EXIT(kelttest::ReadInto(v1, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(4); })),
                testing::ExitedWithCode(1), "Invalid LevelMonitor control resource version!");
}

TEST_F(SwitchTest, LabelDrawsItsHighlightFrameAndShadeAreaItsColour)
{
    auto* label = new LabelControl_Kelt;
    label->GetPanel().SetKind(PanelItem_Kelt::KIND_PICTURE);
    label->GetPanel().SetPictureId(SWITCH_PICTURE);
    Add(label, {200, 10, 300, 100}, 2);
    EXPECT_EQ(label->GetRect(), (GP_Rect{200, 10, 220, 20}));
    label->SetHighlight(3);
    Tick();
    EXPECT_EQ(Surface().Pixel(205, 15), FrameColour(SWITCH_PICTURE, 3));
    // Only the drawn frame is limited to 6: the label keeps 15 as its value, and the round trip
    // below reads 15 back.
    label->SetHighlight(15);
    Tick();
    EXPECT_EQ(Surface().Pixel(205, 15), FrameColour(SWITCH_PICTURE, 6)) << "past the last frame: the last";

    auto* shade = new ShadeAreaControl_Kelt;
    Add(shade, {300, 200, 320, 220}, 3);
    // A shade area with no colour set is opaque and draws 0xFF800000. Transparency goes with the
    // alpha byte, so 0x80FFFFFF turns it on.
    EXPECT_FALSE(shade->IsTransparent());
    Tick();
    EXPECT_EQ(Surface().Pixel(310, 210), 0xFF800000u);
    shade->SetColour(0x80FFFFFF);
    EXPECT_TRUE(shade->IsTransparent());

    LabelControl_Kelt read;
    label->SetText("Hi");
    ASSERT_TRUE(kelttest::RoundTrip(*label, read));
    EXPECT_EQ(read.GetFrame(), 15);
    EXPECT_EQ(read.GetPanel().GetText(), "Hi");
    ShadeAreaControl_Kelt shadeRead;
    ASSERT_TRUE(kelttest::RoundTrip(*shade, shadeRead));
    EXPECT_EQ(shadeRead.GetColour(), 0x80FFFFFFu);
    EXPECT_FALSE(kelttest::ReadInto(shadeRead, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(0); })));
    EXPECT_EXIT(kelttest::ReadInto(shadeRead, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(2); })),
                testing::ExitedWithCode(1), "Invalid ShadeArea control resource version!");
    EXPECT_EXIT(kelttest::ReadInto(read, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(3); })),
                testing::ExitedWithCode(1), "Invalid Label control resource version!");
}

} // namespace
