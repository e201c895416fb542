/*
 * Mirrors the window system's windows as real X11 windows over xcb and feeds the display's events
 * back as injected input. AcquireX11Display connects a backend, installs it and counts references;
 * the last ReleaseX11Display puts the former backend and screen size back. In between, the window
 * system reports changes through the overridden methods, which turn them into X requests, while
 * Poll drains the event queue through Handle. The natives map joins the two directions: handle to
 * X window for requests, and X window to handle for events. Adopted host windows are in that map
 * too, but serve mainly as parents and are never moved, mapped or destroyed here.
 */
#include "platform/x11/PF_X11Display.h"

#include "platform/user/PF_DesktopDialogs.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowBackend.h"
#include "platform/x11/PF_X11Connection.h"
#include "platform/x11/PF_X11Keys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

namespace
{
// Selected only on windows made here. An adopted window keeps the host's own event selection, so
// its input stays with the host.
constexpr uint32_t EVENT_MASK = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// Key treats this modifier bit as the Num Lock state when it chooses between keypad digits and
// navigation keys.
constexpr uint16_t NUM_LOCK_MASK = XCB_MOD_MASK_2;
// X has no wheel event: a wheel step arrives as a press and release of button 4 (up) or 5 (down).
constexpr int32_t WHEEL_UP_BUTTON = 4;
constexpr int32_t WHEEL_DOWN_BUTTON = 5;

// Keeps the last state sent to the server for each window, so that repeated notifications cause no
// needless requests. The methods do nothing useful without a connection and check for it at the
// entry points.
class X11Backend : public WindowBackend
{
public:
    // Connects; false (and nothing held) without a usable display.
    bool Connect();
    void Disconnect();

    void WindowCreated(WindowHandle window) override;
    void WindowDestroyed(WindowHandle window) override;
    void WindowChanged(WindowHandle window) override;
    void PutImage(WindowHandle window, const Rect& rect, const uint32_t* pixels,
                  int32_t strideWords) override;
    void CursorChanged(CursorHandle cursor) override;
    void CaptureChanged(WindowHandle window) override;
    void FocusChanged(WindowHandle window) override;
    void Poll() override;
    bool HasDisplay() const override { return connection != nullptr; }
    bool GetNativeWindowRect(uint64_t nativeId, Rect& screenRect) override;

    Rect ScreenRect() const;
    void Sync();

private:
    // What the server was last told about one window; Sync compares the window system's state with
    // it and sends only the differences.
    struct Native
    {
        xcb_window_t id = XCB_WINDOW_NONE;
        bool own = false; // made here (an adopted window is the host's)
        // The last map state requested, not one confirmed by the server. Adopted windows are
        // recorded as mapped.
        bool mapped = false;
        // Holds the size before it is raised to the one-pixel minimum, so comparing it with a
        // fresh Placement result stays exact.
        Rect placed; // in the parent's X window
        std::string title;
    };

    // The pointer leads into the natives map and stays valid until that entry is erased, even when
    // other windows are added.
    Native* Of(WindowHandle window);
    WindowHandle WindowOf(xcb_window_t id) const;
    // The client rectangle of the window in its X parent's coordinates.
    bool Placement(WindowHandle window, xcb_window_t& parent, Rect& rect);
    void Create(WindowHandle window);
    void Sync(WindowHandle window, Native& native);
    void SetTitle(Native& native, const std::string& title);
    xcb_cursor_t CursorFor(CursorHandle cursor);
    void Handle(xcb_generic_event_t* event);
    void Key(const xcb_key_press_event_t& event, bool down);
    // The screen point of a point in the event window; false for a window
    // that is not ours.
    bool ScreenPoint(xcb_window_t window, int16_t x, int16_t y, WindowHandle& target, Point& at) const;
    void FocusFromDisplay(WindowHandle target);

    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_key_symbols_t* symbols = nullptr;
    xcb_gcontext_t gc = 0;
    xcb_font_t cursorFont = 0;
    xcb_atom_t wmProtocols = XCB_ATOM_NONE;
    xcb_atom_t wmDeleteWindow = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    // The byte order the server expects in image data; PutImage swaps the pixels when it is most
    // significant byte first.
    bool lsbFirst = true;
    bool drawable = false; // 32 bits per pixel at the root depth
    // Keyed by the id of the WindowHandle, not by the X window id; WindowOf does the reverse
    // lookup.
    std::map<uint32_t, Native> natives;
    // Keyed by the id of the CursorHandle and filled on first use; entries live as long as the
    // connection.
    std::map<uint32_t, xcb_cursor_t> cursors;
    // Remembered so that windows created later start with the cursor currently shown.
    xcb_cursor_t shownCursor = XCB_CURSOR_NONE;
    // The window named in the last pointer grab, needed so that destroying it or ending the
    // capture also ends the grab.
    xcb_window_t grabbed = XCB_WINDOW_NONE;
    // The window believed to have the X keyboard focus. It breaks the loop between the two focus
    // directions: FocusChanged sends nothing when the target is already here.
    xcb_window_t focused = XCB_WINDOW_NONE;
};

bool X11Backend::Connect()
{
    connection = x11::ConnectToDisplay(screen);
    if (connection == nullptr)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Drawing needs a pixmap format that matches the root depth and stores 32 bits per pixel.
    // Depth 24 in 32 bits qualifies, depth 16 in 16 bits does not; then drawable stays false and
    // PutImage sends nothing.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            drawable = f.data->bits_per_pixel == 32 && screen->root_depth >= 24;
    symbols = xcb_key_symbols_alloc(connection);
    gc = xcb_generate_id(connection);
    const uint32_t gcValues[] = {0};
    xcb_create_gc(connection, gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    cursorFont = xcb_generate_id(connection);
    // The 6 is the length of the font name. CursorFor takes its glyphs from this standard X font.
    xcb_open_font(connection, cursorFont, 6, "cursor");
    wmProtocols = x11::InternAtom(connection, "WM_PROTOCOLS");
    wmDeleteWindow = x11::InternAtom(connection, "WM_DELETE_WINDOW");
    netWmName = x11::InternAtom(connection, "_NET_WM_NAME");
    utf8String = x11::InternAtom(connection, "UTF8_STRING");
    xcb_flush(connection);
    return true;
}

// The connection is set to null here, so a second call returns at once.
void X11Backend::Disconnect()
{
    if (connection == nullptr)
        return;
    // The key table was allocated on this connection and is freed while that is still open.
    if (symbols != nullptr)
        xcb_key_symbols_free(symbols);
    symbols = nullptr;
    // Every window, cursor and the font go with the connection.
    xcb_disconnect(connection);
    connection = nullptr;
    screen = nullptr;
    // The ids in these maps mean nothing once the connection is closed, so they are forgotten
    // without destroy requests.
    natives.clear();
    cursors.clear();
    shownCursor = XCB_CURSOR_NONE;
    grabbed = focused = XCB_WINDOW_NONE;
}

// The server handles a client's requests in order, so waiting for this reply ensures that the
// requests sent earlier have been processed. The focus it reports is not used; the reply is freed
// because xcb hands its ownership to the caller.
void X11Backend::Sync()
{
    if (connection != nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

Rect X11Backend::ScreenRect() const
{
    return screen != nullptr ? Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels} : Rect{};
}

X11Backend::Native* X11Backend::Of(WindowHandle window)
{
    auto it = natives.find(window.id);
    return it != natives.end() ? &it->second : nullptr;
}

// Searches the map linearly and answers no window for an id it does not hold, which callers use to
// drop events.
WindowHandle X11Backend::WindowOf(xcb_window_t id) const
{
    for (const auto& [handle, native] : natives)
        if (native.id == id)
            return WindowHandle{handle};
    return {};
}

bool X11Backend::Placement(WindowHandle window, xcb_window_t& parent, Rect& rect)
{
    Rect client;
    if (!GetClientRect(window, client))
        return false;
    // Both origins are taken in screen coordinates and subtracted. A child at (130, 90) whose
    // parent's client area starts at (100, 50) is placed at (30, 40) in the parent's X window.
    Point origin{0, 0};
    ClientToScreen(window, origin);
    if ((GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0)
    {
        WindowHandle up = GetParent(window);
        Native* p = Of(up);
        // A child cannot be placed before its parent has an X window. Create then gives up, and a
        // later WindowChanged tries again.
        if (p == nullptr)
            return false;
        Point parentOrigin{0, 0};
        ClientToScreen(up, parentOrigin);
        origin.x -= parentOrigin.x;
        origin.y -= parentOrigin.y;
        parent = p->id;
    }
    else
    {
        // Windows without WS_CHILD hang under the root window, where screen coordinates can be
        // used as they are.
        parent = screen->root;
    }
    rect = Rect{origin.x, origin.y, origin.x + client.Width(), origin.y + client.Height()};
    return true;
}

void X11Backend::WindowCreated(WindowHandle window)
{
    if (connection == nullptr || Of(window) != nullptr)
        return;
    // An adopted window already exists on the server, so only its id is recorded. With own left
    // false, later changes and its destruction send no requests for it, yet children can find it
    // as their X parent.
    if (uint64_t foreign = GetForeignWindowId(window))
    {
        Native native;
        native.id = static_cast<xcb_window_t>(foreign);
        native.mapped = true;
        natives[window.id] = native;
        return;
    }
    Create(window);
}

void X11Backend::Create(WindowHandle window)
{
    xcb_window_t parent = XCB_WINDOW_NONE;
    Rect r;
    if (!Placement(window, parent, r))
        return;
    Native native;
    native.id = xcb_generate_id(connection);
    native.own = true;
    native.placed = r;
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // The values must stand in ascending order of their mask bits. Without a background pixmap the
    // server does not clear exposed areas before they are painted, and north-west gravity keeps
    // the old pixels in place when the window is resized.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST, EVENT_MASK,
                               screen->default_colormap};
    // X rejects a width or height of zero, so each is raised to at least 1; Sync keeps such a
    // window unmapped.
    xcb_create_window(connection, screen->root_depth, native.id, parent, static_cast<int16_t>(r.left),
                      static_cast<int16_t>(r.top), static_cast<uint16_t>(std::max(r.Width(), 1)),
                      static_cast<uint16_t>(std::max(r.Height(), 1)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, mask, values);
    // Announcing WM_DELETE_WINDOW makes the window manager send a client message when the user
    // closes the window, which Handle turns into SC_CLOSE.
    if (parent == screen->root)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native.id, wmProtocols, XCB_ATOM_ATOM, 32, 1,
                            &wmDeleteWindow);
    if (shownCursor != XCB_CURSOR_NONE)
        xcb_change_window_attributes(connection, native.id, XCB_CW_CURSOR, &shownCursor);
    // Sync must work on the stored entry, not on the local copy, or the title and map state it
    // records would be lost. Since placed already matches, it normally only sets the title and
    // maps the window.
    Native& stored = natives[window.id] = native;
    Sync(window, stored);
}

void X11Backend::SetTitle(Native& native, const std::string& title)
{
    if (title == native.title)
        return;
    native.title = title;
    const auto length = static_cast<uint32_t>(title.size());
    // The same bytes go into the old WM_NAME property and into _NET_WM_NAME, which declares them
    // as UTF-8 for window managers that read it.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        length, title.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native.id, netWmName, utf8String, 8, length,
                        title.data());
}

// Brings the server up to date in the order place, title, visibility, so a window being shown
// appears with its current place and title.
void X11Backend::Sync(WindowHandle window, Native& native)
{
    xcb_window_t parent = XCB_WINDOW_NONE;
    Rect r;
    if (!Placement(window, parent, r))
        return;
    if (r != native.placed)
    {
        native.placed = r;
        // The values follow the ascending order of the mask bits. Negative positions travel as
        // their two's complement bits, and sizes are raised to 1 as in Create.
        const uint32_t values[] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                                   static_cast<uint32_t>(std::max(r.Width(), 1)),
                                   static_cast<uint32_t>(std::max(r.Height(), 1))};
        xcb_configure_window(connection, native.id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    if (parent == screen->root)
        SetTitle(native, GetWindowText(window));
    // An empty window is unmapped even if WS_VISIBLE is set, because its one-pixel minimum on the
    // server would otherwise show.
    const bool visible =
        (GetWindowLongPtr(window, GWL_STYLE) & WS_VISIBLE) != 0 && r.Width() > 0 && r.Height() > 0;
    if (visible != native.mapped)
    {
        native.mapped = visible;
        if (visible)
            xcb_map_window(connection, native.id);
        else
            xcb_unmap_window(connection, native.id);
    }
    xcb_flush(connection);
}

void X11Backend::WindowDestroyed(WindowHandle window)
{
    auto it = natives.find(window.id);
    if (it == natives.end())
        return;
    // Copied because the entry is erased before the X id and the ownership flag are used.
    const Native native = it->second;
    natives.erase(it);
    // For an adopted window forgetting the entry is all there is to do: the X window belongs to
    // the host.
    if (connection == nullptr || !native.own)
        return;
    if (grabbed == native.id)
    {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        grabbed = XCB_WINDOW_NONE;
    }
    // A stale id here would outlive its window and spoil the comparison in FocusChanged.
    if (focused == native.id)
        focused = XCB_WINDOW_NONE;
    xcb_destroy_window(connection, native.id);
    xcb_flush(connection);
}

void X11Backend::WindowChanged(WindowHandle window)
{
    if (connection == nullptr)
        return;
    Native* native = Of(window);
    // A window without an entry was not created on the server so far, for example because its
    // parent had none; this notification is the chance to make up for it.
    if (native == nullptr)
    {
        WindowCreated(window);
        return;
    }
    if (native->own)
        Sync(window, *native);
}

// The pixels start at the top-left corner of rect, not of the window, and strideWords counts
// 32-bit words from one row to the next. Adopted windows are never drawn on.
void X11Backend::PutImage(WindowHandle window, const Rect& rect, const uint32_t* pixels, int32_t strideWords)
{
    Native* native = Of(window);
    if (connection == nullptr || native == nullptr || !native->own || !drawable || rect.IsEmpty())
        return;
    const int32_t width = rect.Width();
    // Whole rows per request, inside the server's request limit.
    const uint64_t maxBytes = static_cast<uint64_t>(xcb_get_maximum_request_length(connection)) * 4u;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4u;
    // Sixty-four bytes are kept back for the request header. With a limit of 262140 bytes and a
    // width of 800, a row takes 3200 bytes and 262076 / 3200 gives 81 rows per request. The
    // minimum of one row keeps the loop advancing.
    const int32_t rowsPerRequest = static_cast<int32_t>(
        std::max<uint64_t>(1, (maxBytes > 64 ? maxBytes - 64 : 0) / std::max<uint64_t>(rowBytes, 1)));
    std::vector<uint32_t> rows;
    for (int32_t y = rect.top; y < rect.bottom; y += rowsPerRequest)
    {
        const int32_t count = std::min(rowsPerRequest, rect.bottom - y);
        // Rows are packed without gaps, whatever the source stride, and the last strip may be
        // shorter than the others.
        rows.resize(static_cast<size_t>(width) * static_cast<size_t>(count));
        for (int32_t row = 0; row < count; ++row)
        {
            const uint32_t* from = pixels + static_cast<std::ptrdiff_t>(y - rect.top + row) * strideWords;
            uint32_t* to = rows.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width; ++x)
            {
                // The top byte is cleared because the display has no use for it here. For a server
                // that wants the most significant byte first, 0x00112233 becomes 0x33221100.
                const uint32_t p = from[x] & 0x00FFFFFFu;
                to[x] = lsbFirst ? p : __builtin_bswap32(p);
            }
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, native->id, gc, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(count), static_cast<int16_t>(rect.left), static_cast<int16_t>(y),
                      0, screen->root_depth, static_cast<uint32_t>(rows.size() * 4u),
                      reinterpret_cast<const uint8_t*>(rows.data()));
    }
    xcb_flush(connection);
}

// Creates the X cursor on first request and answers the cached one afterwards. The null handle is
// cached too, under id 0.
xcb_cursor_t X11Backend::CursorFor(CursorHandle cursor)
{
    auto it = cursors.find(cursor.id);
    if (it != cursors.end())
        return it->second;
    xcb_cursor_t id = xcb_generate_id(connection);
    if (!cursor)
    {
        // No cursor: an empty one-pixel pixmap as glyph and mask.
        xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 1, pixmap, screen->root, 1, 1);
        xcb_create_cursor(connection, id, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
        // X allows the pixmap to be freed as soon as the cursor has been created from it.
        xcb_free_pixmap(connection, pixmap);
    }
    else
    {
        const uint16_t glyph = x11::CursorGlyphOf(cursor.id);
        // In the cursor font the mask of a shape is the glyph right after it, hence glyph + 1. The
        // colours are black for the shape and white for its surround.
        xcb_create_glyph_cursor(connection, id, cursorFont, cursorFont, glyph,
                                static_cast<uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    }
    cursors[cursor.id] = id;
    return id;
}

void X11Backend::CursorChanged(CursorHandle cursor)
{
    if (connection == nullptr)
        return;
    shownCursor = CursorFor(cursor);
    // An X cursor is an attribute of each window, so a change goes to all windows made here;
    // Create applies it to later ones.
    for (const auto& [handle, native] : natives)
        if (native.own)
            xcb_change_window_attributes(connection, native.id, XCB_CW_CURSOR, &shownCursor);
    xcb_flush(connection);
}

// Turns mouse capture into a pointer grab, so that moves and releases outside our windows still
// arrive. Any window not made here, including none, ends a grab that is held.
void X11Backend::CaptureChanged(WindowHandle window)
{
    if (connection == nullptr)
        return;
    Native* native = Of(window);
    if (native != nullptr && native->own)
    {
        const uint16_t mask =
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
        // The 1 asks for events over our own windows to be reported to those windows as usual;
        // elsewhere they are reported relative to the grabbing window. Handle converts both kinds
        // to screen points, so the difference does not matter there.
        xcb_grab_pointer(connection, 1, native->id, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
        grabbed = native->id;
    }
    else if (grabbed != XCB_WINDOW_NONE)
    {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        grabbed = XCB_WINDOW_NONE;
    }
    xcb_flush(connection);
}

void X11Backend::FocusChanged(WindowHandle window)
{
    Native* native = Of(window);
    // An unmapped window is skipped because X refuses the focus to a window that is not viewable.
    // The comparison with focused stops a focus change that came from the display from being sent
    // back to it.
    if (connection == nullptr || native == nullptr || !native->own || !native->mapped ||
        native->id == focused)
        return;
    focused = native->id;
    // With this revert mode the focus passes to the parent should the window stop being viewable.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, native->id, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

bool X11Backend::GetNativeWindowRect(uint64_t nativeId, Rect& screenRect)
{
    // X window ids have 32 bits; a larger value is refused instead of being cut down to some other
    // window's id.
    if (connection == nullptr || nativeId == 0 || nativeId > 0xFFFFFFFFu)
        return false;
    const auto id = static_cast<xcb_window_t>(nativeId);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    // No reply means that the id names nothing on this display. The rectangle is left untouched on
    // failure.
    if (geometry == nullptr)
        return false;
    // The geometry reply gives a position relative to the X parent, so the window's own origin is
    // translated to the root to get screen coordinates.
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr);
    bool ok = at != nullptr;
    if (ok)
        screenRect = Rect{at->dst_x, at->dst_y, at->dst_x + geometry->width, at->dst_y + geometry->height};
    std::free(at);
    std::free(geometry);
    return ok;
}

bool X11Backend::ScreenPoint(xcb_window_t window, int16_t x, int16_t y, WindowHandle& target, Point& at) const
{
    target = WindowOf(window);
    if (!target)
        return false;
    // The event's point is in the client coordinates of its window and is converted in place.
    at = Point{x, y};
    return ClientToScreen(target, at);
}

void X11Backend::FocusFromDisplay(WindowHandle target)
{
    const WindowHandle focus = GetFocus();
    // If the focus is already on the target or somewhere below it, it stays there: the display
    // knows only which X window has the keyboard, and a focused child must not lose it to its
    // parent.
    if (focus == target || IsChild(target, focus))
        return;
    // The display gave the window the keyboard: the window system follows
    // without asking the display again.
    if (Native* native = Of(target))
        focused = native->id;
    SetFocus(target);
}

void X11Backend::Key(const xcb_key_press_event_t& event, bool down)
{
    WindowHandle target = WindowOf(event.event);
    if (!target || GetForeignWindowId(target) != 0)
        return;
    // Column 0 is the unshifted symbol and column 1 the shifted one. Both are passed on because a
    // keypad key carries its second meaning there, to be chosen by Num Lock.
    const uint32_t keysym = xcb_key_symbols_get_keysym(symbols, event.detail, 0);
    const uint32_t second = xcb_key_symbols_get_keysym(symbols, event.detail, 1);
    const uint32_t virtualKey = x11::VirtualKeyOfKeysym(keysym, (event.state & NUM_LOCK_MASK) != 0, second);
    // A key without a virtual key is dropped before it can move the focus.
    if (virtualKey == 0)
        return;
    FocusFromDisplay(target);
    const x11::ScanCode scan = x11::ScanCodeOfKeycode(event.detail);
    InjectKey(virtualKey, scan.code, scan.extended, down, event.time);
}

void X11Backend::Handle(xcb_generic_event_t* event)
{
    // The top bit only marks events that a client sent with SendEvent; masking it off lets them
    // take the same path as the server's own.
    switch (event->response_type & 0x7F)
    {
    case XCB_EXPOSE:
    {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        const WindowHandle target = WindowOf(e->window);
        if (target && GetForeignWindowId(target) == 0)
            InjectExpose(target, Rect{e->x, e->y, e->x + e->width, e->y + e->height});
        // The exposed area arrives as a position and a size, while Rect holds edges, so the size
        // was added to the position above.
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
        const bool down = (event->response_type & 0x7F) == XCB_BUTTON_PRESS;
        WindowHandle target;
        Point p;
        if (!ScreenPoint(e->event, e->event_x, e->event_y, target, p) || GetForeignWindowId(target) != 0)
            break;
        if (e->detail == WHEEL_UP_BUTTON || e->detail == WHEEL_DOWN_BUTTON)
        {
            // Only the press counts; the matching release would double the step. One step up gives
            // +120, one down -120.
            if (down)
                InjectMouseWheel(p.x, p.y, e->detail == WHEEL_UP_BUTTON ? WHEEL_DELTA : -WHEEL_DELTA,
                                 e->time);
            break;
        }
        // Further buttons, such as those for sideways scrolling, have no MouseButton here and are
        // ignored.
        if (e->detail < 1 || e->detail > 3)
            break;
        // The focus moves first, so the window already has the keyboard when the press is
        // injected.
        if (down)
            FocusFromDisplay(target);
        const MouseButton button = e->detail == 1   ? MouseButton::LEFT
                                   : e->detail == 2 ? MouseButton::MIDDLE
                                                    : MouseButton::RIGHT;
        InjectMouseButton(p.x, p.y, button, down, e->time);
        break;
    }
    case XCB_MOTION_NOTIFY:
    {
        const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        WindowHandle target;
        Point p;
        if (ScreenPoint(e->event, e->event_x, e->event_y, target, p))
            InjectMouseMove(p.x, p.y, e->time);
        break;
    }
    case XCB_KEY_PRESS:
        Key(*reinterpret_cast<const xcb_key_press_event_t*>(event), true);
        break;
    case XCB_KEY_RELEASE:
    {
        const auto* e = reinterpret_cast<const xcb_key_release_event_t*>(event);
        // A release followed at once by a press of the same key at the same
        // time is the display's auto-repeat: the key stays down.
        xcb_generic_event_t* next = xcb_poll_for_queued_event(connection);
        // Only events already read from the connection are examined, so this never waits. The
        // event has left the queue and must be handled here if it is no repeat.
        if (next != nullptr && (next->response_type & 0x7F) == XCB_KEY_PRESS)
        {
            const auto* n = reinterpret_cast<const xcb_key_press_event_t*>(next);
            if (n->detail == e->detail && n->time == e->time && n->event == e->event)
            {
                // The release is swallowed and only the press is injected, so a held key yields
                // repeated downs with no up between them.
                Key(*n, true);
                std::free(next);
                break;
            }
        }
        Key(*e, false);
        if (next != nullptr)
        {
            // Handled after the release to keep the order of arrival. It may itself be a release,
            // which then looks ahead in the same way.
            Handle(next);
            std::free(next);
        }
        break;
    }
    case XCB_FOCUS_IN:
    {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        const WindowHandle target = WindowOf(e->event);
        // Focus events caused by a grab are temporary, and the pointer detail only says that the
        // mouse lies over the window; neither gives it the keyboard for good.
        if (target && GetForeignWindowId(target) == 0 && e->detail != XCB_NOTIFY_DETAIL_POINTER &&
            e->mode != XCB_NOTIFY_MODE_GRAB && e->mode != XCB_NOTIFY_MODE_UNGRAB)
            FocusFromDisplay(target);
        break;
    }
    case XCB_FOCUS_OUT:
    {
        const auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(event);
        const WindowHandle target = WindowOf(e->event);
        // The inferior detail means that the focus moved to a window inside this one, so the
        // keyboard has not left it.
        if (!target || e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER ||
            e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB)
            break;
        if (focused == e->event)
            focused = XCB_WINDOW_NONE;
        const WindowHandle focus = GetFocus();
        if (focus == target || IsChild(target, focus))
        {
            // The releases of keys still held will go to another window, so they are ended here,
            // before the focus is cleared; otherwise they would seem to stay down.
            ReleaseAllKeys();
            SetFocus(WindowHandle{});
        }
        break;
    }
    case XCB_CLIENT_MESSAGE:
    {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // The close request is posted as a system command instead of destroying the window, which
        // leaves the decision to its window procedure.
        if (e->type == wmProtocols && e->format == 32 && e->data.data32[0] == wmDeleteWindow)
            if (const WindowHandle target = WindowOf(e->window))
                PostMessage(target, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    case XCB_MAPPING_NOTIFY:
        // Without this the key table would keep translating by the old layout after the user
        // changes it.
        xcb_refresh_keyboard_mapping(symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        break;
    default:
        break; // errors of requests on windows that went away, and events not asked for
    }
}

void X11Backend::Poll()
{
    if (connection == nullptr)
        return;
    // Takes events until none is waiting, without blocking. Each event is allocated by xcb and is
    // the caller's to free.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
    {
        Handle(event);
        std::free(event);
        if (connection == nullptr)
            return;
    }
}

// The one connection shared by all users of the display, with what has to be put back when the
// last of them lets go.
struct Shared
{
    std::unique_ptr<X11Backend> backend;
    WindowBackend* previous = nullptr;
    WindowSystemSettings previousSettings;
    int32_t references = 0;
};

Shared& TheDisplay()
{
    static Shared shared;
    return shared;
}
} // namespace

bool AcquireX11Display()
{
    Shared& d = TheDisplay();
    // Later users share the existing connection and only raise the count; each success needs its
    // own ReleaseX11Display.
    if (d.references > 0)
    {
        ++d.references;
        return true;
    }
    auto backend = std::make_unique<X11Backend>();
    // The shared state has not been touched yet, so after a failure the window system goes on as
    // before and a later call may try again.
    if (!backend->Connect())
        return false;
    d.previousSettings = GetWindowSystemSettings();
    WindowSystemSettings settings = d.previousSettings;
    settings.screen = backend->ScreenRect();
    // The work area is set to the full screen, with no space taken off for panels.
    settings.workArea = settings.screen;
    SetWindowSystemSettings(settings);
    d.backend = std::move(backend);
    // The window system gets a plain pointer; ownership stays in the shared record, which must
    // outlive the installation.
    d.previous = SetWindowBackend(d.backend.get());
    d.references = 1;
    SetDesktopDialogsEnabled(true);
    return true;
}

void ReleaseX11Display()
{
    Shared& d = TheDisplay();
    // With two users the count goes from 2 to 1 and the display stays; the second release reaches
    // 0 and takes it down. Surplus calls are ignored.
    if (d.references <= 0 || --d.references > 0)
        return;
    SetDesktopDialogsEnabled(false);
    // The former backend is installed before this one is disconnected and destroyed, so the window
    // system is not left with a dangling pointer.
    SetWindowBackend(d.previous);
    d.previous = nullptr;
    // Starts from the current settings and restores only the screen and work area, so other
    // settings changed in the meantime survive.
    WindowSystemSettings settings = GetWindowSystemSettings();
    settings.screen = d.previousSettings.screen;
    settings.workArea = d.previousSettings.workArea;
    SetWindowSystemSettings(settings);
    d.backend->Disconnect();
    d.backend.reset();
}

bool IsX11DisplayActive()
{
    return TheDisplay().references > 0;
}

void SyncX11Display()
{
    // Does nothing when no display is held.
    if (TheDisplay().backend != nullptr)
        TheDisplay().backend->Sync();
}

} // namespace platform
