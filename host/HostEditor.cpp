/*
 * Shows a plug-in's editor in an X11 window until that window is closed, or writes a picture of
 * the editor to a PNG file without making a window. Both paths ask EditorSize first, then open the
 * editor, send it idle calls and close it again. They block the calling thread meanwhile, and on
 * failure they answer false with the reason in the error string.
 */
#include "host/HostEditor.h"

#include "host/VstHost.h"
#include "platform/image/PF_Png.h"
#include "platform/vst/PF_Vst2.h"
#include "platform/vst/PF_VstRequests.h"
#include "platform/x11/PF_X11Client.h"

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace host
{

namespace
{
namespace vst = platform::vst;

// Bounds the pixel buffer too: 8192 x 8192 pixels of 4 bytes come to 256 MiB.
constexpr int32_t MAX_EDITOR_SIDE = 8192;
constexpr int32_t WINDOW_IDLE_MS = 20;

// The editor's size from effEditGetRect; false with the reason.
bool EditorSize(VstHost& plugin, int32_t& width, int32_t& height, std::string& error)
{
    if ((plugin.Effect()->flags & vst::effFlagsHasEditor) == 0)
    {
        error = "the plug-in has no editor";
        return false;
    }
    vst::ERect* rect = nullptr;
    // The plug-in stores a pointer to its own rectangle here; the host reads it and does not free
    // it.
    if (plugin.Dispatch(vst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
    {
        error = "the plug-in gave no editor size";
        return false;
    }
    // The rectangle holds edges, not sizes: left 10 and right 650 give a width of 640.
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    if (width < 1 || height < 1 || width > MAX_EDITOR_SIDE || height > MAX_EDITOR_SIDE)
    {
        error = "the plug-in's editor size " + std::to_string(width) + " x " + std::to_string(height) +
                " cannot be shown";
        return false;
    }
    return true;
}
} // namespace

bool RunEditorWindow(VstHost& plugin, std::ostream& out, std::string& error)
{
    platform::X11Client display;
    if (!display.Connect())
    {
        error = "no X11 display to open the editor on (is $DISPLAY set?)";
        return false;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!EditorSize(plugin, width, height, error))
        return false;
    const std::string title = plugin.QueryInfo().effectName + " - quaverly-host";
    const uint64_t window = display.CreateWindow(width, height, title);
    if (window == 0)
    {
        error = "cannot create a window on the display";
        return false;
    }
    display.MapWindow(window);
    // The window requests are synced before the plug-in gets the id, since it may use the window
    // over a connection of its own.
    display.Sync();
    // The window id itself travels in the pointer argument; it is not an address to read from.
    plugin.Dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    out << "Editor open (" << width << " x " << height << "); close its window to quit.\n" << std::flush;
    while (display.Poll() && !display.CloseRequested())
    {
        plugin.Dispatch(vst::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(WINDOW_IDLE_MS));
    }
    // The editor closes while its parent window still exists; the other order would take the
    // window away under an open editor.
    plugin.Dispatch(vst::effEditClose);
    display.DestroyWindow(window);
    display.Sync();
    return true;
}

bool WriteEditorSnapshot(VstHost& plugin, const std::filesystem::path& png, int32_t ticks, std::ostream& out,
                         std::string& error)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!EditorSize(plugin, width, height, error))
        return false;
    plugin.Dispatch(vst::effEditOpen, 0, 0, nullptr);
    // One idle call always comes before the timed ones, so 3 ticks make 4 calls and 0 ticks still
    // make one.
    plugin.Dispatch(vst::effEditIdle);
    for (int32_t i = 0; i < ticks; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(EDITOR_TICK_MS));
        plugin.Dispatch(vst::effEditIdle);
    }
    vst::EditorSnapshot snapshot;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    snapshot.pixels = pixels.data();
    // The capacity counts pixels, not bytes.
    snapshot.capacity = pixels.size();
    intptr_t answer = plugin.Dispatch(vst::effVendorSpecific, vst::REQUEST_EDITOR_SNAPSHOT, 0, &snapshot);
    // The sides are checked before they are multiplied, which bounds the new buffer. With an
    // editor size of 800 x 600 the first buffer holds 480000 pixels; a reported 1000 x 700 needs
    // 700000.
    if (answer == 0 && snapshot.width > 0 && snapshot.height > 0 && snapshot.width <= MAX_EDITOR_SIDE &&
        snapshot.height <= MAX_EDITOR_SIDE)
    {
        // The content is larger than the editor said: ask again with room for it.
        pixels.assign(static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height), 0);
        // The assign may have moved the storage, so the pointer must be taken again.
        snapshot.pixels = pixels.data();
        snapshot.capacity = pixels.size();
        answer = plugin.Dispatch(vst::effVendorSpecific, vst::REQUEST_EDITOR_SNAPSHOT, 0, &snapshot);
    }
    // Closing waits until both requests are done but comes before the checks, so the error returns
    // below leave no editor open.
    plugin.Dispatch(vst::effEditClose);
    // The reported size must fit the buffer, or WritePng would read past its end.
    if (answer != 1 || snapshot.width < 1 || snapshot.height < 1 ||
        static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height) > pixels.size())
    {
        error = "the plug-in does not give a picture of its editor";
        return false;
    }
    std::string pngError;
    if (!platform::WritePng(png.string(), snapshot.width, snapshot.height, pixels.data(), snapshot.width,
                            false, &pngError))
    {
        error = "cannot write " + png.string() + ": " + pngError;
        return false;
    }
    out << "Wrote " << png.string() << ": the editor, " << snapshot.width << " x " << snapshot.height
        << ", after " << ticks << (ticks == 1 ? " tick" : " ticks") << "\n";
    return true;
}

} // namespace host
