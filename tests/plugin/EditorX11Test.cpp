// The editor on a real X11 display (CI runs the tests under xvfb-run; the
// test is skipped without a display): opened inside a host's window, its
// child window shows the content's pixels and takes the display's input.

#include "tests/plugin/EditorFixture.h"
#include "tests/plugin/StartedModule.h"

#include "tests/plugin/RecordingEditor.h"
#include "plugin/ShellEditor.h"
#include "uia/src/UIA_Events.h"

#include "platform/x11/PF_X11Client.h"
#include "platform/x11/PF_X11Display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
namespace vst = platform::vst;
using namespace plugintest;
using plugintest::RecordingEditor;

constexpr uint32_t KEYSYM_A = 0x61;

// Idles the editor as a host does until the condition holds or ten seconds
// have passed.
bool IdleUntil(vst::AEffect* effect, platform::X11Client& display, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end)
    {
        effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        platform::SyncX11Display();
        display.Sync();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ContentGot(const RecordingEditor& content, uint32_t id, int32_t x, int32_t y, uint32_t code)
{
    for (const RecordingEditor::Event& e : content.GetEvents())
        if (e.id == id && e.x == x && e.y == y && e.code == code)
            return true;
    return false;
}
} // namespace

TEST(EditorOnX11, AChildOfTheHostWindowShowsTheContentAndTakesTheDisplaysInput)
{
    platform::X11Client display;
    if (!display.Connect())
        GTEST_SKIP() << "no X11 display";
    platform::ResetWindowSystem();
    ScopedRecordingEditors recording;
    StartedModule module;
    ASSERT_TRUE(module.IsStarted());
    vst::AEffect* effect = module.NewInstance();
    ASSERT_NE(effect, nullptr);
    ShellEditor* editor = StartedModule::Shell(effect)->GetShellEditor();
    RecordingEditor& content = *RecordingContent(editor);

    vst::ERect* rect = nullptr;
    ASSERT_EQ(effect->dispatcher(effect, vst::effEditGetRect, 0, 0, &rect, 0.0f), 1);
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    const uint64_t parent = display.CreateWindow(width + 40, height + 40, "host");
    ASSERT_NE(parent, 0u);
    display.MapWindow(parent);
    display.Sync();

    ASSERT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.0f), 1);
    EXPECT_TRUE(platform::IsX11DisplayActive());
    platform::SyncX11Display(); // the editor's requests are handled before the host looks
    display.Sync();
    const std::vector<uint64_t> children = display.Children(parent);
    ASSERT_EQ(children.size(), 1u);
    const uint64_t child = children[0];
    platform::Rect geometry;
    ASSERT_TRUE(display.Geometry(child, geometry));
    EXPECT_EQ(geometry, (platform::Rect{0, 0, width, height}));

    // The screen shows the content's surface, pixel for pixel.
    const UIA_PixelSurface& surface = content.GetSurface();
    std::vector<uint32_t> pixels;
    auto shown = [&]
    {
        if (!display.IsViewable(child) ||
            !display.GetImage(child, platform::Rect{0, 0, width, height}, pixels))
            return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y) * width + x] != (surface.Pixel(x, y) & 0xFFFFFF))
                    return false;
        return true;
    };
    EXPECT_TRUE(IdleUntil(effect, display, shown)) << "the child never showed the content";

    ASSERT_TRUE(display.SendButton(child, 5, 5, 1, true));
    ASSERT_TRUE(display.SendButton(child, 5, 5, 1, false));
    EXPECT_TRUE(
        IdleUntil(effect, display, [&] { return ContentGot(content, UIA_Event::MOUSE_BUTTON, 5, 5, 1); }))
        << "the press did not reach the content as 1000 at (5, 5)";

    ASSERT_TRUE(display.SendKey(child, KEYSYM_A, true));
    ASSERT_TRUE(display.SendKey(child, KEYSYM_A, false));
    EXPECT_TRUE(
        IdleUntil(effect, display, [&] { return ContentGot(content, UIA_Event::KEY_DOWN, 0, 0, 65); }))
        << "the key did not reach the content as 1100 with code 65";

    platform::SyncX11Display();
    effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
    // Closing gave the display up, which closed the editor's connection:
    // the server destroys its windows when it has read the close.
    std::vector<uint64_t> left = display.Children(parent);
    for (int i = 0; i < 500 && !left.empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = display.Children(parent);
    }
    EXPECT_TRUE(left.empty()) << "closing destroys the child";
    EXPECT_FALSE(platform::IsX11DisplayActive()) << "the display is given up with the last editor window";

    StartedModule::CloseInstance(effect);
    display.DestroyWindow(parent);
    platform::ResetWindowSystem();
}
