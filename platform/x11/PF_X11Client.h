#pragma once

// A plain client of the X11 display, for a program that gives a plug-in a
// window to open its editor in (the host's --editor) and for tests that
// look at and poke what the display shows. It has its own connection,
// separate from the window system's backend (platform/x11/PF_X11Display.h).
// Window ids are X window ids. One thread at a time.

#include "platform/window/PF_Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

class X11Client
{
public:
    X11Client();
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // Connects to the display $DISPLAY names; false without one (or with
    // QUAVERLY_HEADLESS=1).
    bool Connect();
    bool IsConnected() const;

    // A top-level window of the client size; 0 on failure. The window
    // manager's close button sets CloseRequested.
    uint64_t CreateWindow(int32_t width, int32_t height, const std::string& title);
    void MapWindow(uint64_t window);
    void DestroyWindow(uint64_t window);
    // Reads the events that arrived; false once the connection broke.
    bool Poll();
    // The window manager asked to close a window of this client.
    bool CloseRequested() const;
    // A round trip: the server has handled every request sent before.
    void Sync();

    // The top-level windows (children of the root) whose name is the title.
    std::vector<uint64_t> FindWindows(const std::string& title);
    // Asks the window's client to close it, as the window manager's close
    // button does (WM_DELETE_WINDOW).
    bool RequestClose(uint64_t window);
    // The direct children of a window, bottom first.
    std::vector<uint64_t> Children(uint64_t window);
    // The rectangle of a window in its parent; false for a window that does not exist.
    bool Geometry(uint64_t window, Rect& rect);
    bool IsViewable(uint64_t window);
    // The pixels of a rectangle of the window, 0x00RRGGBB, rows top-down;
    // false when the display cannot give them.
    bool GetImage(uint64_t window, const Rect& rect, std::vector<uint32_t>& pixels);
    // Synthetic input sent to the window, as the display would deliver it:
    // a button (1 left, 2 middle, 3 right, 4 and 5 the wheel) at a point of
    // the window, or the key that makes the key symbol.
    bool SendButton(uint64_t window, int32_t x, int32_t y, uint8_t button, bool press);
    bool SendKey(uint64_t window, uint32_t keysym, bool press);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform
