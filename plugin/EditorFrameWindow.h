#pragma once

// The editor's window: the framework window that the editor's frame
// (plugin/EditorFrame.h) lives in, created by the editor's window listener
// (plugin/EditorWindowListener.h) as a child of the host's window.
//
// Keyboard focus: when a control of the editor takes the focus or the key
// input, the form window asks this window for the focus. The window then
// hands the focus to a hidden text edit of its frame (FocusTextEdit), made
// on the first request, so that the host sees a text field in use and
// passes the keys on; the edit forwards every key to the window. The focus
// moving from the window to its own edit makes the window lose the focus
// while the request runs: that loss (1000008) is swallowed while the focus
// change count is above 0. Any other focus loss is routed and then gives up
// the edit, as does the window's destruction and the end of key input
// (ReleaseFocus).
//
// Files that the host drops on the frame become the framework's file drag
// (type 0x8000, a UIA_FileList), dropped at the point.
//
// GUI thread only.

#include "uia/src/UIA_Window.h"

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EditorBase;
class EditorFrame;
class EditorFrameWindow;

// The hidden text edit that holds the keyboard focus for the window.
class FocusTextEdit
{
public:
    static constexpr int32_t CONTROL_TAG = 4711;

    explicit FocusTextEdit(EditorFrameWindow& owner) : owner(owner) {}
    // Takes the focus from the window (once hooked, again only refreshes).
    void TakeFocus();
    void LooseFocus() { hooked = false; }
    bool IsHooked() const { return hooked; }
    // Where the edit lies in the frame: outside the visible area.
    static GP_Rect Rect() { return GP_Rect{1000, 1000, 1100, 1010}; }

private:
    EditorFrameWindow& owner;
    bool hooked = false;
};

class EditorFrameWindow : public UIA_Window
{
public:
    // Host drop kinds: file names.
    static constexpr int32_t DROP_FILE_NAMES = 0;

    EditorFrameWindow(UIA_WindowController* controller, EditorBase* editor);
    ~EditorFrameWindow() override;

    EditorFrame* GetFrame() const { return frame.get(); }
    // The frame is the editor's while the window-system window exists.
    void Attach();
    void Detach();

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool RouteEvent(uint32_t id, void* record, bool toApplication) override;
    void SetFocus() override;
    bool ReleaseFocus() override;
    void Close() override;

    // Files dropped by the host at point (client coordinates); false when
    // nothing was started (no drag types, a drag under way, another kind or
    // no names).
    bool OnFilesDropped(const std::vector<std::string>& names, int32_t kind, const GP_Point& point);

    bool HasFocusEdit() const { return focusEdit != nullptr; }
    int32_t GetFocusChangeCount() const { return focusChangeCount; }

private:
    EditorBase* editor;
    std::unique_ptr<EditorFrame> frame;
    int32_t focusChangeCount = 0;
    std::unique_ptr<FocusTextEdit> focusEdit;
};
