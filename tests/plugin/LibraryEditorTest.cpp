// The built libquaverly.so's editor through the command-line host: a
// snapshot of the player's editor without a display, and the editor in a window of
// an X11 display (skipped without one) that closes when the window manager
// asks.

#include "host/VstHost.h"
#include "tests/plugin/LibraryFixture.h"

#include "platform/image/PF_Png.h"
#include "platform/x11/PF_X11Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace vst = platform::vst;

using plugintest::LIBRARY;

class LibraryEditor : public plugintest::LibraryFixture
{
protected:
    std::string Host(const std::string& arguments) const
    {
        return std::string(QUAVERLY_HOST_PROGRAM) + " '" + LIBRARY.string() + "' " + arguments;
    }
    // The editor's size as the plug-in reports it.
    vst::ERect EditorRect()
    {
        host::HostError error;
        auto plugin = host::VstHost::Load(LIBRARY, host::HostSettings{}, error);
        EXPECT_FALSE(error) << error.message;
        vst::ERect rect{0, 0, 0, 0};
        vst::ERect* given = nullptr;
        if (plugin != nullptr && plugin->Dispatch(vst::effEditGetRect, 0, 0, &given) == 1 && given != nullptr)
            rect = *given;
        return rect;
    }
};

} // namespace

TEST_F(LibraryEditor, TheHostWritesASnapshotOfTheEditorsSizeBeforeAndAfterTicks)
{
    const vst::ERect rect = EditorRect();
    ASSERT_GT(rect.right, 0);
    const fs::path still = files.Path() / "still.png";
    const fs::path ticked = files.Path() / "ticked.png";
    ASSERT_EQ(std::system((Host("--editor-snapshot '" + still.string() + "' > /dev/null")).c_str()), 0);
    ASSERT_EQ(
        std::system((Host("--editor-snapshot '" + ticked.string() + "' --ticks 3 > /dev/null")).c_str()), 0);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> a, b;
    ASSERT_TRUE(platform::ReadPng(still.string(), width, height, a));
    EXPECT_EQ(width, rect.right - rect.left);
    EXPECT_EQ(height, rect.bottom - rect.top);
    int32_t width2 = 0, height2 = 0;
    ASSERT_TRUE(platform::ReadPng(ticked.string(), width2, height2, b));
    ASSERT_EQ(width2, width);
    ASSERT_EQ(height2, height);
    // The player's editor draws its forms: the picture is not one colour.
    for (const std::vector<uint32_t>* picture : {&a, &b})
        EXPECT_NE(std::count(picture->begin(), picture->end(), picture->front()),
                  static_cast<std::ptrdiff_t>(picture->size()));

    EXPECT_NE(std::system((Host("--ticks 3 > /dev/null 2>&1")).c_str()), 0) << "--ticks without a snapshot";
}

TEST_F(LibraryEditor, TheHostsEditorWindowRunsUntilTheWindowManagerClosesIt)
{
    platform::X11Client display;
    if (!display.Connect())
        GTEST_SKIP() << "no X11 display";
    const std::string title = "Quaverly - quaverly-host";
    ASSERT_TRUE(display.FindWindows(title).empty());
    int status = -1;
    // The host gives up by itself after two minutes, so the test never waits for ever.
    std::thread host([&] { status = std::system(("timeout 120 " + Host("--editor > /dev/null")).c_str()); });
    std::vector<uint64_t> windows;
    std::vector<uint64_t> children;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (children.empty() && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        windows = display.FindWindows(title);
        if (windows.size() == 1)
            children = display.Children(windows[0]);
    }
    EXPECT_EQ(windows.size(), 1u) << "the host's window never came";
    EXPECT_EQ(children.size(), 1u) << "the editor's child window is inside the host's";
    for (uint64_t window : windows)
        display.RequestClose(window);
    host.join();
    EXPECT_EQ(status, 0);
    // The host has gone; the server drops its window once it has read that.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i)
    {
        gone = display.FindWindows(title).empty();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}
