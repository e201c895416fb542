// quaverly-snapshot --dialog options: the options dialog drawn from the
// program's own resources, on its General page, with the slot size the
// process holds.

#include "tools/snapshot/SnapshotProgram.h"

#include "engine/content/Settings.h"
#include "tests/support/TempDir.h"

#include "platform/image/PF_Png.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using snapshotprogram::ExitCode;

constexpr uint32_t PAGE_BACKGROUND = 0xFF2A2418;
constexpr uint32_t TAB_ON = 0xFF806A3F;
constexpr uint32_t TAB_OFF = 0xFF2A2418;
constexpr uint32_t HANDLE = 0xFFFFD281;

struct Image
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class OptionsSnapshot : public testing::Test
{
protected:
    void TearDown() override { Settings::Values().qsxChannelSlotSize = savedSlotSize; }

    // Draws the dialog at the slot size and reads the picture back.
    Image Draw(int32_t slotSize)
    {
        Settings::Values().qsxChannelSlotSize = slotSize;
        const std::string png = (temp.Path() / "options.png").string();
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<std::string> args{"--dialog", "options", png};
        EXPECT_EQ(snapshotprogram::RunSnapshotProgram(args, out, err), ExitCode::OK) << err.str();
        Image image;
        EXPECT_TRUE(platform::ReadPng(png, image.width, image.height, image.pixels));
        return image;
    }
    // The leftmost column of the slider's handle: the track's row through
    // the handle, 10 + 107 to 10 + 335 in the dialog (page stack at 10, 28).
    static int32_t HandleColumn(const Image& image)
    {
        const int32_t y = 28 + 187 + 2;
        for (int32_t x = 10 + 107; x < 10 + 335; ++x)
            if (image.At(x, y) == HANDLE)
                return x;
        return -1;
    }

    const int32_t savedSlotSize = Settings::Values().qsxChannelSlotSize;
    testsupport::TempDir temp;
};

TEST_F(OptionsSnapshot, OpensOnTheGeneralPageWithTheSliderAtTheSlotSize)
{
    const Image image = Draw(122880);
    ASSERT_EQ(image.width, 441);
    ASSERT_EQ(image.height, 280);
    EXPECT_EQ(image.At(10 + 2, 28 + 60), PAGE_BACKGROUND) << "the General page fills the page area";
    EXPECT_EQ(image.At(9 + 2, 252 + 2), TAB_ON) << "the General tab is on";
    EXPECT_EQ(image.At(103 + 2, 252 + 2), TAB_OFF) << "the Current Preset tab is off";

    // The handle (9 wide) travels the 228 pixels of the track.
    struct Case
    {
        int32_t bytes;
        double position;
    };
    for (const Case& c : {Case{24576, 0.0}, Case{122880, 0.2667}, Case{393216, 1.0}})
    {
        const int32_t column = c.bytes == 122880 ? HandleColumn(image) : HandleColumn(Draw(c.bytes));
        EXPECT_NEAR(column, 10 + 107 + c.position * (228 - 9), 2.0) << c.bytes;
    }
}

} // namespace
