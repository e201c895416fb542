#pragma once

// The headless screen: the default backend. It keeps each window's screen
// image, an image of the window's client size into which PutImage copies
// what the window draws, so tests can read what a window shows. When the
// client area changes size the image keeps its top-left content and the new
// part starts as 0. It records every PutImage rectangle, and the cursor,
// capture and focus it was last told of. It has no input of its own: tests
// inject it (platform/window/PF_Input.h).

#include "platform/window/PF_WindowBackend.h"

#include <cstdint>
#include <map>
#include <vector>

namespace platform
{

// A window's screen image: rows top-down, 0xAARRGGBB.
struct ScreenImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class HeadlessBackend : public WindowBackend
{
public:
    struct Put
    {
        WindowHandle window;
        Rect rect;
    };

    void WindowCreated(WindowHandle window) override;
    void WindowDestroyed(WindowHandle window) override;
    void WindowChanged(WindowHandle window) override;
    void PutImage(WindowHandle window, const Rect& rect, const uint32_t* pixels,
                  int32_t strideWords) override;
    void CursorChanged(CursorHandle cursor) override { shownCursor = cursor; }
    void CaptureChanged(WindowHandle window) override { captureWindow = window; }
    void FocusChanged(WindowHandle window) override { focusWindow = window; }
    void Poll() override {}

    // The window's image; null for a window it does not know.
    const ScreenImage* Image(WindowHandle window) const;
    // The rectangles put since the last call, oldest first.
    std::vector<Put> TakePuts();
    CursorHandle ShownCursor() const { return shownCursor; }
    WindowHandle CaptureWindow() const { return captureWindow; }
    WindowHandle FocusWindow() const { return focusWindow; }

private:
    void Fit(WindowHandle window);

    std::map<uint32_t, ScreenImage> images;
    std::vector<Put> puts;
    CursorHandle shownCursor;
    WindowHandle captureWindow;
    WindowHandle focusWindow;
};

// The process's headless backend (installed unless another one is).
HeadlessBackend& GetHeadlessBackend();

} // namespace platform
