/*
 * Opens its own xcb connection and uses it to create windows, inspect what the display shows and
 * send synthetic events. Connect has to succeed first: it fills the connection, screen, key
 * symbols and atoms in Impl that the other methods share, and without it they do nothing or answer
 * false, 0 or an empty list. Methods that change or send something flush and return without
 * waiting for the server, while those that ask for something block on a reply and free it. Window
 * manager close messages take effect only when Poll reads them.
 */
#include "platform/x11/PF_X11Client.h"

#include "platform/x11/PF_X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

namespace platform
{

// Owns the connection and the key symbols. The screen points into the connection's setup data, so
// it is not freed separately and is valid only while the connection is open.
struct X11Client::Impl
{
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_key_symbols_t* symbols = nullptr;
    xcb_atom_t wmProtocols = XCB_ATOM_NONE;
    xcb_atom_t wmDeleteWindow = XCB_ATOM_NONE;
    bool closeRequested = false;

    // The key symbols were allocated for the connection, so they go before it closes. Both are
    // still null when Connect never succeeded.
    ~Impl()
    {
        if (symbols != nullptr)
            xcb_key_symbols_free(symbols);
        if (connection != nullptr)
            xcb_disconnect(connection);
    }
};

X11Client::X11Client() : impl(std::make_unique<Impl>()) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
X11Client::~X11Client() = default;

bool X11Client::Connect()
{
    // Keeps the connection already held; opening another over it would leak the first and its key
    // symbols.
    if (impl->connection != nullptr)
        return true;
    xcb_connection_t* c = x11::ConnectToDisplay(impl->screen);
    if (c == nullptr)
        return false;
    impl->connection = c;
    impl->symbols = xcb_key_symbols_alloc(c);
    // Atom numbers are given out by the server, so they are asked for once per connection and kept
    // for CreateWindow, Poll and RequestClose.
    impl->wmProtocols = x11::InternAtom(c, "WM_PROTOCOLS");
    impl->wmDeleteWindow = x11::InternAtom(c, "WM_DELETE_WINDOW");
    return true;
}

bool X11Client::IsConnected() const
{
    return impl->connection != nullptr && xcb_connection_has_error(impl->connection) == 0;
}

uint64_t X11Client::CreateWindow(int32_t width, int32_t height, const std::string& title)
{
    // X sizes are 16-bit and must not be zero: 65536 would become 0 in the casts below.
    if (!IsConnected() || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    xcb_connection_t* c = impl->connection;
    xcb_window_t id = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, lowest first: back pixel, then event
    // mask.
    const uint32_t values[] = {impl->screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, impl->screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      impl->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    // Listing WM_DELETE_WINDOW makes the window manager send a message that Poll recognises,
    // instead of cutting off the client.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, impl->wmProtocols, XCB_ATOM_ATOM, 32, 1,
                        &impl->wmDeleteWindow);
    // The id is chosen on the client side, so it is returned before the server has handled the
    // request. The window stays invisible until MapWindow.
    xcb_flush(c);
    return id;
}

void X11Client::MapWindow(uint64_t window)
{
    if (!IsConnected())
        return;
    xcb_map_window(impl->connection, static_cast<xcb_window_t>(window));
    xcb_flush(impl->connection);
}

void X11Client::DestroyWindow(uint64_t window)
{
    if (!IsConnected())
        return;
    xcb_destroy_window(impl->connection, static_cast<xcb_window_t>(window));
    xcb_flush(impl->connection);
}

bool X11Client::Poll()
{
    if (!IsConnected())
        return false;
    // Drains what has arrived without blocking; xcb hands over each event as allocated memory that
    // the loop must free.
    while (xcb_generic_event_t* event = xcb_poll_for_event(impl->connection))
    {
        // The top bit marks events sent by another client, as close messages are: 0xA1 & 0x7F
        // gives 33, XCB_CLIENT_MESSAGE. Without the mask they would not match.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
        {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // The flag does not record which window was meant, and nothing here resets it.
            if (e->type == impl->wmProtocols && e->format == 32 && e->data.data32[0] == impl->wmDeleteWindow)
                impl->closeRequested = true;
        }
        std::free(event);
    }
    return IsConnected();
}

bool X11Client::CloseRequested() const
{
    return impl->closeRequested;
}

void X11Client::Sync()
{
    if (!IsConnected())
        return;
    // The server handles a connection's requests in order, so waiting for any reply proves the
    // earlier ones are done. The focus itself is not wanted; the reply is freed unread.
    std::free(xcb_get_input_focus_reply(impl->connection, xcb_get_input_focus(impl->connection), nullptr));
}

std::vector<uint64_t> X11Client::FindWindows(const std::string& title)
{
    std::vector<uint64_t> found;
    if (!IsConnected())
        return found;
    for (uint64_t window : Children(impl->screen->root))
    {
        // The length counts 32-bit units, so at most 4096 bytes of the name are read and compared.
        xcb_get_property_reply_t* name =
            xcb_get_property_reply(impl->connection,
                                   xcb_get_property(impl->connection, 0, static_cast<xcb_window_t>(window),
                                                    XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
                                   nullptr);
        // A window can disappear between the Children call and this request; it is skipped.
        if (name == nullptr)
            continue;
        const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                               static_cast<size_t>(xcb_get_property_value_length(name)));
        if (text == title)
            found.push_back(window);
        std::free(name);
    }
    return found;
}

bool X11Client::RequestClose(uint64_t window)
{
    if (!IsConnected())
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = impl->wmProtocols;
    event.data.data32[0] = impl->wmDeleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    char bytes[32] = {};
    // xcb_send_event reads a full 32-byte event from the pointer, hence the zeroed buffer of that
    // size.
    std::memcpy(bytes, &event, sizeof event);
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected. The true returned below means sent, not that the window exists or
    // closes.
    xcb_send_event(impl->connection, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(impl->connection);
    return true;
}

std::vector<uint64_t> X11Client::Children(uint64_t window)
{
    std::vector<uint64_t> children;
    if (!IsConnected())
        return children;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        impl->connection, xcb_query_tree(impl->connection, static_cast<xcb_window_t>(window)), nullptr);
    if (tree == nullptr)
        return children;
    // The ids lie inside the reply, so they are copied out before it is freed.
    const xcb_window_t* ids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        children.push_back(ids[i]);
    std::free(tree);
    return children;
}

bool X11Client::Geometry(uint64_t window, Rect& rect)
{
    if (!IsConnected())
        return false;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
        impl->connection, xcb_get_geometry(impl->connection, static_cast<xcb_window_t>(window)), nullptr);
    if (g == nullptr)
        return false;
    // Width and height become exclusive edges: x 10 and width 100 give left 10, right 110. On
    // failure rect is left untouched.
    rect = Rect{g->x, g->y, g->x + g->width, g->y + g->height};
    std::free(g);
    return true;
}

bool X11Client::IsViewable(uint64_t window)
{
    if (!IsConnected())
        return false;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        impl->connection, xcb_get_window_attributes(impl->connection, static_cast<xcb_window_t>(window)),
        nullptr);
    // Viewable means the window and all its ancestors are mapped; a mapped window in an unmapped
    // parent answers false.
    const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

bool X11Client::GetImage(uint64_t window, const Rect& rect, std::vector<uint32_t>& pixels)
{
    if (!IsConnected() || rect.IsEmpty())
        return false;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        impl->connection,
        xcb_get_image(impl->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window),
                      static_cast<int16_t>(rect.left), static_cast<int16_t>(rect.top),
                      static_cast<uint16_t>(rect.Width()), static_cast<uint16_t>(rect.Height()), 0xFFFFFFFFu),
        nullptr);
    // The server refuses, for example, a window that is not viewable or a rectangle reaching
    // outside it.
    if (image == nullptr)
        return false;
    const size_t count = static_cast<size_t>(rect.Width()) * static_cast<size_t>(rect.Height());
    // Accepts only four bytes per pixel without row padding: 10 by 5 pixels must give 200 bytes.
    // With 16-bit pixels it would be 100, and the caller's vector stays unchanged.
    const bool fits = static_cast<size_t>(xcb_get_image_data_length(image)) == count * 4;
    if (fits)
    {
        pixels.resize(count);
        std::memcpy(pixels.data(), xcb_get_image_data(image), count * 4);
        const bool lsb = xcb_get_setup(impl->connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        // Words from a server that sends the high byte first are swapped, then the unused top byte
        // is cleared so that pixels compare equal by colour alone.
        for (uint32_t& p : pixels)
            p = (lsb ? p : __builtin_bswap32(p)) & 0x00FFFFFFu;
    }
    std::free(image);
    return fits;
}

bool X11Client::SendButton(uint64_t window, int32_t x, int32_t y, uint8_t button, bool press)
{
    if (!IsConnected())
        return false;
    xcb_button_press_event_t event{};
    event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    event.detail = button;
    event.root = impl->screen->root;
    event.event = static_cast<xcb_window_t>(window);
    event.child = XCB_WINDOW_NONE;
    event.event_x = static_cast<int16_t>(x);
    event.event_y = static_cast<int16_t>(y);
    event.same_screen = 1;
    // The mask must match the event type: the server delivers only to clients that selected it on
    // this window, and with propagation 0 it does not try the ancestors.
    const uint32_t mask = press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
    char bytes[32] = {};
    std::memcpy(bytes, &event, sizeof event);
    xcb_send_event(impl->connection, 0, static_cast<xcb_window_t>(window), mask, bytes);
    xcb_flush(impl->connection);
    return true;
}

bool X11Client::SendKey(uint64_t window, uint32_t keysym, bool press)
{
    if (!IsConnected())
        return false;
    // Returns an allocated list of key codes ended by XCB_NO_SYMBOL, so an empty list means no key
    // makes this symbol. The first code is used.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(impl->symbols, keysym);
    if (codes == nullptr || codes[0] == XCB_NO_SYMBOL)
    {
        std::free(codes);
        return false;
    }
    xcb_key_press_event_t event{};
    // The state field stays zero, so the receiver sees no modifiers held, even if the symbol sits
    // on a shifted column.
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = codes[0];
    std::free(codes);
    event.root = impl->screen->root;
    event.event = static_cast<xcb_window_t>(window);
    event.child = XCB_WINDOW_NONE;
    event.same_screen = 1;
    const uint32_t mask = press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    char bytes[32] = {};
    std::memcpy(bytes, &event, sizeof event);
    xcb_send_event(impl->connection, 0, static_cast<xcb_window_t>(window), mask, bytes);
    xcb_flush(impl->connection);
    return true;
}

} // namespace platform
