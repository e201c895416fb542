/*
 * Checks the control gallery twice: as a live form in memory and as a PNG written by the command.
 * The first test builds the snapshot once, then reads both the controls' own state and the pixels
 * of the window's surface, so a control that reports a state without drawing it fails. Its caret
 * part comes last because it ticks the snapshot and so changes the picture the earlier checks rely
 * on. The second test needs nothing from the first.
 */
#include "tools/snapshot/Gallery.h"

#include "tests/support/TempDir.h"

#include "kelt/src/Controls/ListControl_Kelt.h"
#include "kelt/src/Controls/TreeControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include "platform/image/PF_Png.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using snapshotprogram::ExitCode;

// A control whose pixels all equal this word counts as not drawn.
constexpr uint32_t FORM_BACKGROUND = 0xFF24303C;
constexpr uint32_t PRESSED_ON_FILL = 0xFF806A3F; // frame 3 of the gallery's switch picture

class Gallery : public testing::Test
{
protected:
    // The registry is static, so it is emptied on both sides of a test to keep one test's entries
    // from the next. A snapshot is a local of the test body and is destroyed before TearDown runs.
    void SetUp() override { Control_Kelt::ClearRegistry(); }
    void TearDown() override { Control_Kelt::ClearRegistry(); }

    // Whether any pixel of the rectangle differs from the word.
    static int32_t Differing(const UIA_PixelSurface& surface, const GP_Rect& r, uint32_t word)
    {
        // The result is a count, not a yes or no: the menu check compares it with a whole area.
        // Right and bottom are exclusive, and an empty rectangle gives 0.
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += surface.Pixel(x, y) != word ? 1 : 0;
        return n;
    }
};

TEST_F(Gallery, EveryControlShowsAndTheStatesAreVisible)
{
    snapshotprogram::FormSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(snapshotprogram::BuildGallery(snapshot, error)) << error;
    UIA_PixelSurface& surface = snapshot.Window().GetSurface();
    Form_Kelt& form = *snapshot.GetForm();
    ASSERT_GE(form.GetControls().size(), 20u);
    // Every shown control (the list's cell editor stays hidden).
    for (const Control_Kelt* control : form.GetControls())
        if (control->IsVisible())
            EXPECT_GT(Differing(surface, control->GetRect(), FORM_BACKGROUND), 0)
                << control->GetTypeName() << " " << control->GetId();

    // The pressed switch (state on) shows its pressed frame.
    const GP_Rect pressed = form.FindControl(snapshotprogram::GALLERY_PRESSED_SWITCH)->GetRect();
    // One pixel decides, one in from the top left corner, so the pressed frame must carry its fill
    // colour there.
    EXPECT_EQ(surface.Pixel(pressed.left + 1, pressed.top + 1), PRESSED_ON_FILL);

    // The open menu covers its items' rectangle, over the form.
    auto* menu = dynamic_cast<ButtonMenu_Kelt*>(form.FindControl(snapshotprogram::GALLERY_OPEN_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->GetMenu().IsOpen());
    EXPECT_TRUE(menu->GetMenu().IsScrolling());
    const GP_Rect items = menu->GetMenu().GetItemArea();
    // With an empty rectangle the next check would pass as 0 == 0. With a real one, a single pixel
    // left in the form's colour fails it.
    EXPECT_FALSE(items.IsEmpty());
    EXPECT_EQ(Differing(surface, items, FORM_BACKGROUND), items.Width() * items.Height());

    // The tree scrolls its rows; the list is sorted by name and cuts the
    // long name.
    auto* tree = dynamic_cast<TreeControl_Kelt*>(form.FindControl(snapshotprogram::GALLERY_TREE));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->IsVerticalShown());
    auto* list = dynamic_cast<ListControl_Kelt*>(form.FindControl(snapshotprogram::GALLERY_LIST));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRow(0).texts[1], "Acoustic Grand Piano");
    EXPECT_EQ(list->FitText(list->GetRow(3).texts[1], 150).back(), '~');

    // The value edit being edited shows its caret after a blink tick, and
    // hides it at the next blink.
    auto* edit =
        dynamic_cast<ValueEditControl_Kelt*>(form.FindControl(snapshotprogram::GALLERY_EDITING_VALUE));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetState(), ValueEditControl_Kelt::STATE_EDITING);
    EXPECT_TRUE(edit->IsCaretShown());
    const GP_Rect r = edit->GetRect();
    // The surface is a reference to the window's live pixels, so the caret's picture has to be
    // copied before the ticks redraw it.
    std::vector<uint32_t> shown;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            shown.push_back(surface.Pixel(x, y));
    for (int32_t i = 0; i < snapshotprogram::GALLERY_TICKS; ++i)
        snapshot.Tick();
    EXPECT_FALSE(edit->IsCaretShown());
    int32_t changed = 0;
    // Steps through the copy row by row, so this loop must keep the bounds and order of the one
    // that filled it.
    size_t k = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            changed += surface.Pixel(x, y) != shown[k++] ? 1 : 0;
    EXPECT_GT(changed, 0) << "the caret's pixels";
}

TEST_F(Gallery, ProgramWritesTheGalleryAsAPng)
{
    testsupport::TempDir temp;
    const std::string png = (temp.Path() / "gallery.png").string();
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args = {"--gallery", png};
    ASSERT_EQ(snapshotprogram::RunSnapshotProgram(args, out, err), ExitCode::OK) << err.str();
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::ReadPng(png, width, height, pixels));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The gallery and a numbered form are two different pictures, so asking for both is a usage
    // error even though the output name is valid.
    const std::vector<std::string> wrong = {"--gallery", "--frm", "3", png};
    EXPECT_EQ(snapshotprogram::RunSnapshotProgram(wrong, out, err), ExitCode::USAGE);
}

} // namespace
