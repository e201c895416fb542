// quaverly-snapshot's progress and render dialogs at a fraction: the PNG
// shows the bar filled as far as the level trunc(255 x fraction) draws it.

#include "tools/snapshot/SnapshotProgram.h"

#include "tests/support/TempDir.h"

#include "kelt/src/Controls/Control_Kelt.h"
#include "platform/image/PF_Png.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using snapshotprogram::ExitCode;

constexpr uint32_t BAR_COLOUR = 0xFFFFD281;
// The bar of FRM 34 starts at (12, 39); its picture's frames fill from one
// pixel in, 232 wide at most, in 32 steps of level x 33 / 256.
constexpr int32_t BAR_LEFT = 13;
constexpr int32_t BAR_ROW = 45;

class DialogSnapshot : public testing::Test
{
protected:
    void SetUp() override { Control_Kelt::ClearRegistry(); }
    void TearDown() override { Control_Kelt::ClearRegistry(); }

    ExitCode Run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        return snapshotprogram::RunSnapshotProgram(args, out, err);
    }
    // The filled width of the bar in the PNG.
    int32_t FilledWidth(const std::string& png)
    {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(platform::ReadPng(png, width, height, pixels));
        EXPECT_EQ(width, 258);
        EXPECT_EQ(height, 74);
        if (width != 258 || height != 74)
            return -1;
        int32_t filled = 0;
        while (BAR_LEFT + filled < width &&
               pixels[static_cast<size_t>(BAR_ROW) * width + BAR_LEFT + filled] == BAR_COLOUR)
            ++filled;
        return filled;
    }

    testsupport::TempDir temp;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(DialogSnapshot, TheBarShowsTheLevelOfTheFraction)
{
    struct Case
    {
        const char* dialog;
        const char* at;
        int32_t filled; // 232 x (level x 33 / 255) / 32
    };
    const Case cases[] = {
        {"render", "0.5", 116},  // level 127
        {"progress", "0.5", 116},
        {"progress", "0.25", 58}, // level 63
        {"render", "1", 232},
        {"render", "0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.dialog) + " at " + c.at);
        const std::string png = (temp.Path() / (std::string(c.dialog) + c.at + ".png")).string();
        ASSERT_EQ(Run({"--dialog", c.dialog, "--at", c.at, png}), ExitCode::OK) << err.str();
        EXPECT_EQ(FilledWidth(png), c.filled);
    }
}

TEST_F(DialogSnapshot, AFractionGoesOnlyWithTheProgressDialogsAndWithinTheRange)
{
    const std::string png = (temp.Path() / "x.png").string();
    EXPECT_EQ(Run({"--dialog", "render", "--at", "1.5", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--dialog", "render", "--at", "half", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--dialog", "render", "--at", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--dialog", "about", "--at", "0.5", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--at", "0.5", png}), ExitCode::USAGE);
}

} // namespace
