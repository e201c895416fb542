// quaverly-snapshot --player: the editor of a switched-on player drawn
// without a display. The picture is measured: every channel strip stands
// out from the background, only the selected channel's strip has the
// selection frame, and a held key shows its pressed look.

#include "tools/snapshot/PlayerSnapshot.h"

#include "VODivevoUI/Forms/ChannelForm.h"
#include "VODivevoUI/Forms/KeyboardForm.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/PlayViewForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "plugin/PlayerUIHooks.h"
#include "platform/image/PF_Png.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"
#include "tools/snapshot/SnapshotProgram.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using snapshotprogram::ExitCode;
using snapshotprogram::PlayerSnapshot;

constexpr uint32_t BACKGROUND = 0xFFB0B0B0;
constexpr uint32_t SELECTION = 0xFFFFD281; // the selection frame's and a pressed key's colour

// The player's editor, switched on, with the stand-in editor back
// afterwards and message boxes answered.
class PlayerPicture : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(snapshot.SwitchOn(error)) << error;
        editor = snapshot.GetEditor();
    }
    void TearDown() override { SetPlayerUIHooks(previous); }

    ChannelForm& Channels()
    {
        auto* main = static_cast<MainForm*>(editor->GetMainForm());
        return *dynamic_cast<ChannelForm*>(main->GetPlayView()->GetArea(PlayViewForm::CHANNEL_AREA)->GetContentForm());
    }
    KeyboardForm& Keys()
    {
        auto* main = static_cast<MainForm*>(editor->GetMainForm());
        return *dynamic_cast<KeyboardForm*>(
            main->GetPlayView()->GetArea(PlayViewForm::KEYBOARD_AREA)->GetContentForm());
    }
    static GP_Rect WindowRect(const Control_Kelt& control)
    {
        GP_Rect rect = control.GetRect();
        control.GetContainer()->MapRectToWindow(rect);
        return rect;
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        UIA_PixelSurface& surface = editor->GetSurface();
        return surface.GetPixels()[static_cast<size_t>(y) * static_cast<size_t>(surface.GetWidth()) +
                                   static_cast<size_t>(x)];
    }
    // Pixels of the rectangle that have the colour.
    int32_t Count(const GP_Rect& r, uint32_t colour)
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += Pixel(x, y) == colour ? 1 : 0;
        return n;
    }

    PlayerUIHooks previous = GetPlayerUIHooks();
    platform::ScopedMessageBoxResponder responder{[](const platform::MessageBoxRequest& box) {
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    }};
    PlayerSnapshot snapshot;
    PlayerEditor* editor = nullptr;
};

TEST_F(PlayerPicture, StripsStandOutOnlyTheSelectedOneIsFramedAndAHeldKeyIsPressed)
{
    snapshot.Tick(1);
    ASSERT_EQ(editor->GetSurface().GetWidth(), 922);
    ASSERT_EQ(editor->GetSurface().GetHeight(), 670);
    ASSERT_EQ(editor->GetModel()->GetSelectedChannel(), 0);
    for (int32_t c = 0; c < 16; ++c)
    {
        const GP_Rect strip = WindowRect(*Channels().GetStripControl(c));
        const int32_t area = (strip.right - strip.left) * (strip.bottom - strip.top);
        // The quick-edit page in the strip has the editor's grey of its own.
        const GP_Rect page = WindowRect(*Channels().GetStrip(c)->GetPageStack());
        const int32_t outsidePage = Count(strip, BACKGROUND) - Count(page, BACKGROUND);
        EXPECT_LT(outsidePage, area / 10) << "strip " << c << " is drawn over the background";
        // The selection frame runs along the strip's top edge.
        const GP_Rect topEdge{strip.left + 20, strip.top + 1, strip.right - 20, strip.top + 3};
        if (c == 0)
            EXPECT_GT(Count(topEdge, SELECTION), (topEdge.right - topEdge.left)) << c;
        else
            EXPECT_EQ(Count(topEdge, SELECTION), 0) << c;
    }

    // A key held down shows its pressed look; its neighbour does not.
    const GP_Rect key = WindowRect(*Keys().GetKey(0));
    const GP_Rect other = WindowRect(*Keys().GetKey(2));
    const GP_Rect lowKey{key.left + 3, key.bottom - 30, key.right - 3, key.bottom - 5};
    const GP_Rect lowOther{other.left + 3, other.bottom - 30, other.right - 3, other.bottom - 5};
    EXPECT_EQ(Count(lowKey, SELECTION), 0);
    UIA_MouseButtonEvent press{(key.left + key.right) / 2, key.bottom - 10, 0, 1, 1};
    editor->HandleEvent(UIA_Event::MOUSE_BUTTON, &press);
    snapshot.Tick(1);
    const int32_t keyArea = (lowKey.right - lowKey.left) * (lowKey.bottom - lowKey.top);
    EXPECT_EQ(Count(lowKey, SELECTION), keyArea);
    EXPECT_EQ(Count(lowOther, SELECTION), 0);
    UIA_MouseButtonEvent release = press;
    release.action = 2;
    editor->HandleEvent(UIA_Event::MOUSE_BUTTON, &release);
    snapshot.Tick(1);
    EXPECT_EQ(Count(lowKey, SELECTION), 0);
}

TEST_F(PlayerPicture, TheMixViewReplacesThePlayView)
{
    snapshot.ShowView(1);
    snapshot.Tick(1);
    // The selected strip's frame along its top edge is gone with the play
    // view (the mixer strip there has amber text of its own).
    const GP_Rect firstStrip = WindowRect(*Channels().GetStripControl(0));
    const GP_Rect topEdge{firstStrip.left + 20, firstStrip.top + 1, firstStrip.right - 20, firstStrip.top + 3};
    EXPECT_EQ(Count(topEdge, SELECTION), 0) << "the play view is gone";
}

TEST(PlayerSnapshotCommand, WritesThePictureOfTheEditorAndRefusesBadOptions)
{
    const PlayerUIHooks previous = GetPlayerUIHooks();
    platform::ScopedMessageBoxResponder responder([](const platform::MessageBoxRequest& box) {
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    });
    testsupport::TempDir dir;
    const std::string file = (dir.Path() / "player.png").string();
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"--player", "--view", "mix", "--ticks", "2", file};
    ASSERT_EQ(snapshotprogram::RunSnapshotProgram(args, out, err), ExitCode::OK) << err.str();
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::ReadPng(file, width, height, pixels));
    EXPECT_EQ(width, 922);
    EXPECT_EQ(height, 670);
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--player"}, std::vector<std::string>{"--player", "--view", "side", file},
          std::vector<std::string>{"--player", "--ticks", "x", file},
          std::vector<std::string>{"--player", "--frm", "11", file}, std::vector<std::string>{"--view", "mix", file}})
        EXPECT_EQ(snapshotprogram::RunSnapshotProgram(wrong, out, err), ExitCode::USAGE) << wrong.back();
    SetPlayerUIHooks(previous);
}

} // namespace
