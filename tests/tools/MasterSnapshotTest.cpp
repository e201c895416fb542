// quaverly-snapshot --player --master: the master column's quick or edit
// pages in the picture of a switched-on player. With an equaliser on the
// main output the edit picture shows its response, and the response never
// reaches outside its display, however steep the curve.

#include "tools/snapshot/PlayerSnapshot.h"

#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/MasterEqEditForm.h"
#include "VODivevoUI/Forms/MasterForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "engine/core/Engine.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/Output.h"
#include "engine/params/ModuleIdentity.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "plugin/PlayerUIHooks.h"
#include "platform/image/PF_Png.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"
#include "tools/snapshot/SnapshotProgram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using snapshotprogram::ExitCode;

struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    // Row by row from the top: in a picture 922 wide, (3, 2) is element 2 * 922 + 3 = 1847. There
    // is no range check, so callers stay within width and height.
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class MasterSnapshot : public testing::Test
{
protected:
    // Runs after the test body's local snapshot is destroyed, so the hooks saved when the fixture
    // was constructed are the last ones set.
    void TearDown() override { SetPlayerUIHooks(previous); }

    // Goes through the file and back, so the tests compare what was really written. A failure here
    // doesn't stop the test; the picture may then be empty.
    Picture Write(snapshotprogram::PlayerSnapshot& snapshot, const char* name)
    {
        const std::string file = (dir.Path() / name).string();
        std::string error;
        EXPECT_TRUE(snapshot.WritePng(file, error)) << error;
        Picture p;
        EXPECT_TRUE(platform::ReadPng(file, p.width, p.height, p.pixels));
        return p;
    }

    PlayerUIHooks previous = GetPlayerUIHooks();
    // Answers message boxes with their first button, so that no test waits for a user. A box
    // without buttons gets NONE, as front() of an empty list is undefined.
    platform::ScopedMessageBoxResponder responder{[](const platform::MessageBoxRequest& box) {
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    }};
    testsupport::TempDir dir;
};

TEST_F(MasterSnapshot, TheEqualiserCurveStaysInsideItsDisplay)
{
    snapshotprogram::PlayerSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(snapshot.SwitchOn(error)) << error;
    PlayerEditor* editor = snapshot.GetEditor();
    Engine* engine = editor->GetEngine();
    ASSERT_NE(engine, nullptr);
    Output& output = *engine->rack.GetOutput(0);
    ASSERT_TRUE(output.IsUsed());
    // No equaliser at first, whatever the content installed.
    output.effects[0].type = EffectType::NONE;
    // The record is changed first and handed to the rack afterwards; the equaliser set further
    // down follows the same order.
    engine->rack.UpdateOutputEffects(false, false);

    snapshot.ShowMasterPages(true);
    snapshot.Tick(2);
    auto* area = static_cast<SubFormControl_Kelt*>(editor->GetMainForm()->FindControl(MainForm::MASTER_AREA));
    auto* column = static_cast<MasterForm*>(area->GetContentForm());
    // The two casts above are unchecked and rely on the main form's structure. This one is
    // checked, so another kind of page at index 4 stops the test here.
    auto* eq = dynamic_cast<MasterEqEditForm*>(column->GetPage(4));
    ASSERT_NE(eq, nullptr);
    ASSERT_TRUE(eq->IsShown());
    GP_Rect display = eq->GetDisplay()->GetRect();
    // The picture is in window coordinates and the display's rectangle is not. The mapping changes
    // the local copy only; the control stays where it is.
    eq->MapRectToWindow(display);
    const Picture plain = Write(snapshot, "plain.png");

    // Steep bands at both ends of the range and a deep cut in the middle.
    EffectSlotParams& record = output.effects[0];
    // Two boosts of 8 around a cut of 1/8: as amplitude factors about +18 dB and -18 dB, so the
    // curve has to swing far both ways across the display.
    record.type = EffectType::FILTER;
    record.filter.subtype = FILTER_EQ_3;
    record.filter.freq_1 = 20.0f;
    record.filter.gain_1 = 8.0f;
    record.filter.freq_2 = 1000.0f;
    record.filter.gain_2 = 0.125f;
    record.filter.freq_3 = 20000.0f;
    record.filter.gain_3 = 8.0f;
    engine->rack.UpdateOutputEffects(false, false);
    // As after any change the editor hears of.
    editor->Refresh();
    // The same two ticks as before the plain picture, after the refresh, so that the curve is the
    // difference between the two.
    snapshot.Tick(2);
    const Picture curve = Write(snapshot, "curve.png");

    // The loop reads both pictures at the same coordinates, so unequal sizes would shift rows or
    // read past the end.
    ASSERT_EQ(curve.width, plain.width);
    ASSERT_EQ(curve.height, plain.height);
    int32_t outside = 0;
    int32_t inside = 0;
    for (int32_t y = 0; y < curve.height; ++y)
        for (int32_t x = 0; x < curve.width; ++x)
            if (curve.At(x, y) != plain.At(x, y))
                ++(display.Contains(x, y) ? inside : outside);
    EXPECT_EQ(outside, 0);
    // One changed pixel per column would only equal the width; a display 200 wide needs at least
    // 201.
    EXPECT_GT(inside, display.Width()) << "the curve is drawn";
    // Each column carries the curve's white pixel.
    for (int32_t x = display.left; x < display.right; ++x)
    {
        // Counted column by column, since a total could hide a gap where the curve is steep. Only
        // opaque pure white counts, so a blended edge alone is not enough.
        int32_t white = 0;
        for (int32_t y = display.top; y < display.bottom; ++y)
            white += curve.At(x, y) == 0xFFFFFFFF ? 1 : 0;
        EXPECT_GE(white, 1) << x;
    }
}

TEST_F(MasterSnapshot, TheCommandShowsQuickOrEditPagesAndRefusesOthers)
{
    std::ostringstream out;
    std::ostringstream err;
    Picture pictures[2];
    const char* kinds[2] = {"quick", "edit"};
    for (int32_t i = 0; i < 2; ++i)
    {
        const std::string file = (dir.Path() / (std::string(kinds[i]) + ".png")).string();
        const std::vector<std::string> args{"--player", "--master", kinds[i], file};
        ASSERT_EQ(snapshotprogram::RunSnapshotProgram(args, out, err), ExitCode::OK) << err.str();
        ASSERT_TRUE(platform::ReadPng(file, pictures[i].width, pictures[i].height, pictures[i].pixels));
    }
    // The three page slots differ between the pictures; the rest is alike.
    const GP_Rect column{745, 52, 922, 558};
    // The column is 177 x 506, or 89562 pixels; over 1000 must change, which a few stray pixels
    // can't reach. Outside it a single changed pixel fails the test.
    int32_t slotChanges = 0;
    int32_t elsewhere = 0;
    for (int32_t y = 0; y < pictures[0].height; ++y)
        for (int32_t x = 0; x < pictures[0].width; ++x)
            if (pictures[0].At(x, y) != pictures[1].At(x, y))
                ++(column.Contains(x, y) ? slotChanges : elsewhere);
    EXPECT_GT(slotChanges, 1000);
    EXPECT_EQ(elsewhere, 0);

    const std::string file = (dir.Path() / "x.png").string();
    // Refused are a kind other than quick and edit, a missing kind, and --master combined with a
    // numbered form or a dialog in place of the player. Each list has at least two entries, as the
    // failure message prints the second.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--player", "--master", "side", file},
          std::vector<std::string>{"--player", "--master"}, std::vector<std::string>{"--master", "edit", "--frm", "2", file},
          std::vector<std::string>{"--dialog", "about", "--master", "edit", file}})
        EXPECT_EQ(snapshotprogram::RunSnapshotProgram(wrong, out, err), ExitCode::USAGE) << wrong[1];
}

} // namespace
