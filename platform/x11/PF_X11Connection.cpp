/*
 * Opens the display connection and looks up atoms on it. ConnectToDisplay checks the environment
 * before it connects, then picks the screen, and sets the screen only on success.
 */
#include "platform/x11/PF_X11Connection.h"

#include <cstdlib>
#include <cstring>

namespace platform::x11
{

xcb_connection_t* ConnectToDisplay(xcb_screen_t*& screen)
{
    screen = nullptr;
    const char* headless = std::getenv("QUAVERLY_HEADLESS");
    // Only the first character counts: unset, empty or a leading 0 allows the display, anything
    // else refuses it.
    if (headless != nullptr && headless[0] != '\0' && headless[0] != '0')
        return nullptr;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (connection == nullptr)
        return nullptr;
    // xcb_connect reports failure through an object in an error state, which still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0)
    {
        xcb_disconnect(connection);
        return nullptr;
    }
    // Screens can only be reached by stepping: display ":0.1" gives number 1, so one step. Running
    // out leaves rem at 0.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0)
    {
        xcb_disconnect(connection);
        return nullptr;
    }
    screen = it.data;
    return connection;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create the atom if the name is new.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace platform::x11
