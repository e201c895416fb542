#pragma once

// Stand-ins for the GUI library's form window and form host, as the editor
// base and the shell editor use them until the GUI library's forms exist.
// Each part says what it stands in for.
//
// FormWindow stands in for FormWindow_Kelt: the window's back buffer (a
// pixel surface the size of its extent, which the editor blits on paint),
// the painting-depth counter, its event handler (HandleEvent, which the
// editor's window passes every event but paint to), the draw-over step
// after a blit, the control that holds the mouse capture, the layout and
// update steps and the link to its host. The extent stands in for the form
// stack's (the largest right and bottom edges of the visible forms).
//
// FormHost stands in for FormHost_Kelt: the object that hosts a form window
// (the plug-in editor, or a form dialog), owning it when told to. The form
// window asks its host to show a rectangle again.
//
// GUI thread only.

#include "uia/src/UIA_EventReceiver.h"
#include "uia/src/UIA_PixelSurface.h"

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>

class UIA_DrawContext;

namespace placeholder
{

class FormHost;

class FormWindow : public UIA_EventReceiver
{
public:
    // A form window whose forms cover width x height pixels; the surface is
    // made at that size (cleared to black).
    FormWindow(int32_t width, int32_t height);
    ~FormWindow() override = default;

    UIA_PixelSurface& GetSurface() { return surface; }
    // The width and height covered by the visible forms.
    void GetExtent(int32_t& width, int32_t& height) const;

    int32_t GetPaintDepth() const { return paintDepth; }
    void RaisePaintDepth() { ++paintDepth; }
    void LowerPaintDepth() { --paintDepth; }

    // Draws what lies over the blitted surface (text edits, overlays) with
    // the paint's drawing context; nothing here.
    virtual void DrawOver(UIA_DrawContext& context);
    // A control holds the mouse capture.
    bool HasCapture() const { return captured; }
    void SetCapture(bool held) { captured = held; }
    // Tells the capturing control that it lost the capture and forgets it.
    virtual void CancelCapture();
    // Lays the forms out (form index 0: the window's own) and shows them.
    virtual void UpdateLayout(int32_t formIndex);
    // Brings the window up to date for a form (null: the current one).
    virtual void UpdateForForm(void* form);
    // Deletes the forms of the stack (when it owns them).
    virtual void ClearForms();

    void SetHost(FormHost* newHost) { host = newHost; }
    FormHost* GetHost() const { return host; }
    // Asks the host to show the rectangle again (window coordinates).
    void InvalidateRect(const GP_Rect& rect);

protected:
    UIA_PixelSurface surface;

private:
    int32_t extentWidth;
    int32_t extentHeight;
    int32_t paintDepth = 0;
    bool captured = false;
    FormHost* host = nullptr;
};

class FormHost
{
public:
    // Holds the form window (a new one of 0 x 0 when none is given) and
    // deletes it at the end when owning is set (one it made itself always).
    FormHost(void* companion, FormWindow* window, bool owning);
    virtual ~FormHost();
    FormHost(const FormHost&) = delete;
    FormHost& operator=(const FormHost&) = delete;

    FormWindow* GetFormWindow() const { return formWindow; }
    void* GetCompanion() const { return companion; }
    void SetValue(intptr_t newValue) { value = newValue; }
    intptr_t GetValue() const { return value; }
    // The form window asks to be shown again; nothing here.
    virtual void InvalidateFormWindow(const GP_Rect& rect);

private:
    void* companion;
    FormWindow* formWindow;
    bool owning;
    bool made;
    intptr_t value = 0;
};

} // namespace placeholder
