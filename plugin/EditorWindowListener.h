#pragma once

// The window-listener part of the plug-in editor: the controller of the
// editor's child window inside the host's window (plugin/PluginEditor.h).
//
// CreateEditorWindow makes the editor's window object (EditorFrameWindow, which
// carries the editor's frame, plugin/EditorFrame.h) from a window
// description: position (left, top) when flag 2 is set, else (0, 0); size
// (right - left, bottom - top) when flag 1 is set, else 0 x 0. The host's
// window (the description's parent: on Linux an X11 window id) is reached
// through a host-window link (platform/x11/PF_HostWindow.h): on a display
// the window becomes a real child of it, without one the window system
// stands in for it. Without a host window the editor's window is a window
// of its own. The window is a visible child (WS_CHILD | WS_VISIBLE) of the
// host child kind; its frame is attached to the owner editor while the
// window lives.
//
// Every event of the window goes to the owner editor's window-event handler
// (PluginEditor::OnWindowEvent). Keys from the host go to the window's frame
// (-1 without a window); the wheel from the host is never taken.
//
// Closing the window (Close, or the destructor) keeps the host link until
// ReleaseHost, which the editor calls after closing. GUI thread only.

#include "uia/src/UIA_WindowController.h"

#include "platform/vst/PF_Vst2.h"
#include "platform/x11/PF_HostWindow.h"

#include <cstdint>

class EditorFrame;
class EditorFrameWindow;
class PluginEditor;

// The window description the editor hands to the window layer, fields in
// this order.
struct EditorWindowDescription
{
    static constexpr uint32_t SIZE_GIVEN = 0x1;
    static constexpr uint32_t POSITION_GIVEN = 0x2;
    static constexpr uint32_t CLIENT_SIZE = 0x4;
    static constexpr uint32_t BACKGROUND = 0x20;

    uint32_t flags = 0;
    uint32_t word = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    char* text = nullptr;
    uint32_t textBytes = 0;
    uint32_t words[3] = {0, 0, 0};
    void* parentWindow = nullptr;
    PluginEditor* owner = nullptr;
};

class EditorWindowListener : public UIA_WindowController
{
public:
    explicit EditorWindowListener(PluginEditor& editor) : editor(editor) {}
    // Closes a window that is still open.
    ~EditorWindowListener() override;

    void CreateEditorWindow(const EditorWindowDescription& description);
    int32_t OnKeyDown(const platform::vst::VstKeyCode& key);
    int32_t OnKeyUp(const platform::vst::VstKeyCode& key);
    bool OnWheel(float) { return false; }
    // Gives up the host's window after the editor's window has closed.
    void ReleaseHost() { hostLink.Detach(); }

    bool OnEvent(uint32_t id, void* param) override;

    // The open window; null without one.
    EditorFrameWindow* GetFrameWindow() const;
    // The frame of the open window; null without one.
    EditorFrame* GetFrame() const;
    // The description of the last window made, kept for inspection.
    const EditorWindowDescription& GetLastDescription() const { return lastDescription; }
    const platform::HostWindowLink& GetHostLink() const { return hostLink; }

private:
    PluginEditor& editor;
    platform::HostWindowLink hostLink;
    EditorWindowDescription lastDescription;
};
