// quaverly-snapshot --player --view mix: the picture of the mix view is
// measured. Each of the 16 mixer strips is drawn at its place with its
// two-digit channel number (a different number in every strip) and its two
// level meters.

#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/MixViewForm.h"
#include "VODivevoUI/Forms/MixerSubForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "plugin/PlayerUIHooks.h"
#include "platform/image/PF_Png.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"
#include "tools/snapshot/PlayerSnapshot.h"
#include "tools/snapshot/SnapshotProgram.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Both colours are compared as whole 32-bit words, so a change to the strip's artwork or its
// shading needs a change here too.
constexpr uint32_t STRIP_PANEL = 0xFF382F19;
constexpr uint32_t METER_TROUGH = 0xFF2A2418;

struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const
    {
        // No range check: the rectangles measured below fit only because the picture's size is
        // asserted first.
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    int32_t Count(const GP_Rect& r, uint32_t colour) const
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += At(x, y) == colour ? 1 : 0;
        return n;
    }
    // Light text pixels (the amber of the value font, anti-aliased).
    int32_t CountText(const GP_Rect& r) const
    {
        // Shifting by 16 and masking leaves the red byte, which must exceed 160. The strip panel's
        // red is 56 and the trough's 42, so neither counts as text, nor do the fainter edges of a
        // digit.
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += ((At(x, y) >> 16) & 0xFF) > 0xA0 ? 1 : 0;
        return n;
    }
    // Pixels in row order, so two crops of equal size are equal exactly when the pictures in them
    // are.
    std::vector<uint32_t> Crop(const GP_Rect& r) const
    {
        std::vector<uint32_t> out;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                out.push_back(At(x, y));
        return out;
    }
};

GP_Rect Offset(GP_Rect r, int32_t dx, int32_t dy)
{
    // Moves both corners alike, so the size is kept; the rectangles below are given relative to a
    // strip.
    return GP_Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

TEST(MixViewSnapshot, SixteenStripsWithTheirNumbersAndMeters)
{
    const PlayerUIHooks previous = GetPlayerUIHooks();
    platform::ScopedMessageBoxResponder responder([](const platform::MessageBoxRequest& box) {
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    });
    testsupport::TempDir dir;
    const std::string file = (dir.Path() / "mix.png").string();
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"--player", "--view", "mix", "--ticks", "2", file};
    ASSERT_EQ(snapshotprogram::RunSnapshotProgram(args, out, err),
              snapshotprogram::ExitCode::OK)
        << err.str();
    SetPlayerUIHooks(previous);
    Picture picture;
    ASSERT_TRUE(platform::ReadPng(file, picture.width, picture.height, picture.pixels));
    // The fixed places below need this size: the last strip ends at 113 + 34 * 15 + 35 = 658 of
    // 670 rows.
    ASSERT_EQ(picture.width, 922);
    ASSERT_EQ(picture.height, 670);

    // The mix view fills the view area at (0, 52); strip c lies at
    // (16, 61 + 34 c) in it, 715 x 35.
    std::set<std::vector<uint32_t>> numbers;
    for (int32_t c = 0; c < 16; ++c)
    {
        const int32_t left = 16;
        // Strip 0 starts at 113 and strip 15 at 623. The step is 34 for a height of 35, so
        // neighbours overlap by one row.
        const int32_t top = 52 + 61 + 34 * c;
        // A band of 80 x 3, 240 pixels, of which more than 150 must be panel, so some other
        // drawing may cross it.
        const GP_Rect strip{left + 100, top + 2, left + 180, top + 5};
        EXPECT_GT(picture.Count(strip, STRIP_PANEL), 150) << "strip " << c << " is drawn";
        const GP_Rect number = Offset(GP_Rect{8, 12, 38, 24}, left, top);
        EXPECT_GT(picture.CountText(number), 10) << "strip " << c << " shows its number";
        // Equal crops collapse into one entry, so 16 entries at the end mean that no two strips
        // show the same number.
        numbers.insert(picture.Crop(number));
        // All 700 pixels of each meter must be trough: no level is lit in this picture, and one
        // lit pixel fails.
        for (const GP_Rect meter : {GP_Rect{495, 10, 635, 15}, GP_Rect{495, 20, 635, 25}})
            EXPECT_EQ(picture.Count(Offset(meter, left, top), METER_TROUGH), 140 * 5) << "strip " << c;
    }
    EXPECT_EQ(numbers.size(), 16u) << "every strip shows another number";
}

} // namespace
