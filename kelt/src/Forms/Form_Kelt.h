#pragma once

// A form: a rectangular page of controls over a background. It owns its
// controls (kelt/src/Controls/Control_Kelt.h), loads them from an "FRM"
// resource through its resource container, routes the framework's events to
// them, collects what must be redrawn and draws itself and its controls into
// the form window's surface. A form never owns a window: it lives in a form
// stack (kelt/src/Forms/FormStack_Kelt.h), its host, which ends the chains
// of focus, key input, capture, cursor and coordinate requests.
//
// FRM form record (little-endian; string: int32 length + bytes; short
// string: uint8 length + bytes):
//   uint32 version (0..5; newer: fatal "Invalid Form resource version!")
//   version 1: uint32 background picture id (background kind 2)
//   other versions: the background panel item record
//   versions 3+: int32 width, height; 5+: uint8 has minimum size, and when
//     set int32 minimum width, height (the design size is the size)
//   int32 entry count, then the entries:
//     versions 4-5: uint32 entry version (1), int32 id, string type name,
//       string class name, the control's record (created by class name when
//       that is registered, else by type name)
//     versions 0-3: int32 id, int32 left, top, right, bottom, the control's
//       record; its leading uint32 version and short string name the type
//       (below version 4 only the file name part of the string)
// An entry that names no registered type, or whose record fails, ends the
// reading; the controls read before stay. Writing gives version 5 and
// leaves out controls of negative id.
//
// The form-class registry maps class names to factories, first exact match
// wins; the library's exit empties it.
//
// GUI thread only; nothing is locked.

#include "kelt/src/Detail/PanelItem_Kelt.h"

#include "uia/src/UIA_EventReceiver.h"

#include "gp/src/Common/GP_Rect.h"
#include "gp/src/Common/GP_Region.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <vector>

class Control_Kelt;
class FontMap_Kelt;
class FormStack_Kelt;
class GP_DataStream;
class PictureMap_Kelt;
class ResourceContainer_Kelt;
class UIA_PixelSurface;

class Form_Kelt : public UIA_EventReceiver
{
public:
    static constexpr uint32_t RECORD_VERSION = 5;
    using FormFactory = Form_Kelt* (*)();

    Form_Kelt();
    ~Form_Kelt() override;
    Form_Kelt(const Form_Kelt&) = delete;
    Form_Kelt& operator=(const Form_Kelt&) = delete;

    bool OnEvent(uint32_t id, void* param) override;

    // Clears the form, reads FRM id through the resource container and runs
    // OnLoaded. False (the form left empty) when there is no such resource.
    virtual bool LoadFromResource(int32_t frmId);
    virtual void SetSize(const GP_Size& size);
    virtual void SetShown(bool value);
    virtual void GetSize(GP_Size& size) const { size = GP_Size{width, height}; }
    virtual void RequestSize(const GP_Size& size) { SetSize(size); }
    virtual void GetDesignSize(GP_Size& size) const { size = designSize; }
    virtual void SetDesignSize(const GP_Size& size) { designSize = size; }
    virtual bool IsTransparent() const { return transparent; }
    virtual bool GetOpaqueRegion(GP_Region& region) const;
    virtual void SetResourceContainer(ResourceContainer_Kelt* value) { resources = value; }
    virtual void SetHost(FormStack_Kelt* value) { host = value; }
    virtual void OnLoaded();
    virtual void Unload();
    virtual void InvalidateAll() { allDirty = true; }
    virtual void InvalidateRegion(const GP_Region& region);
    virtual void InvalidateRect(const GP_Rect& rect);
    virtual bool GetDirtyRegion(GP_Region& region, uint32_t mask);
    virtual void ClearDirty();
    virtual void AddControl(Control_Kelt* control);
    virtual void BringToFront(Control_Kelt* control);
    // Takes the first control of the id out (not deleted).
    virtual void RemoveControl(int32_t id);
    virtual void DeleteControl(int32_t id);
    virtual void ClearControls();
    virtual void ReorderControl(Control_Kelt* control);
    virtual void OnControlEnabledChanged(Control_Kelt* control);
    virtual void OnControlVisibleChanged(Control_Kelt* control);
    virtual void SetFocusControl(Control_Kelt* control, bool take);
    virtual void SetKeyControl(Control_Kelt* control, bool on);
    virtual void SetCursorControl(Control_Kelt* control, platform::CursorHandle cursor);
    virtual void ClearCursorControl();
    virtual void RefreshControls();
    virtual bool Draw(UIA_PixelSurface& surface, const GP_Region& region);
    virtual bool Read(GP_DataStream& stream);
    virtual bool Write(GP_DataStream& stream) const;
    virtual bool MapPointToScreen(GP_Point& point);
    virtual bool MapPointToWindow(GP_Point& point);
    virtual bool MapRectToScreen(GP_Rect& rect);
    virtual bool MapRectToWindow(GP_Rect& rect);
    virtual Control_Kelt* FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex);
    virtual Control_Kelt* FindValueControl(int32_t valueIndex);
    virtual void OnFormSignal(int32_t) {}
    virtual bool HandleMouse(uint32_t id, void* param);
    virtual void ResizeControls(const GP_Size& oldSize);
    virtual void DrawBackgroundPart(UIA_PixelSurface& surface, const GP_Rect& bounds, const GP_Rect& part);
    virtual void DrawBackground(UIA_PixelSurface& surface, const GP_Region& region);

    // The control of the id nearest the end of the list; null when absent.
    Control_Kelt* FindControl(int32_t id) const;
    void SetCapture(Control_Kelt* control);
    void ReleaseCapture();
    void AddTimerEntry(Control_Kelt* control, int32_t timerId, int32_t period);
    void RemoveTimerEntry(Control_Kelt* control, int32_t timerId);
    void SetBackgroundKind(uint32_t kind);
    void SetBackgroundPicture(int32_t pictureId);
    PictureMap_Kelt* GetPictureMap() const;
    FontMap_Kelt* GetFontMap() const;

    bool IsLoaded() const { return loaded; }
    int32_t GetResourceId() const { return resourceId; }
    bool IsShown() const { return shown; }
    bool HasMinimumSize() const { return hasMinimumSize; }
    void SetMinimumSize(const GP_Size& size);
    GP_Size GetMinimumSize() const { return minimumSize; }
    bool GetPictureVariant() const { return pictureVariant; }
    ResourceContainer_Kelt* GetResourceContainer() const { return resources; }
    FormStack_Kelt* GetHost() const { return host; }
    PanelItem_Kelt& GetBackground() { return background; }
    const std::vector<Control_Kelt*>& GetControls() const { return controls; }
    Control_Kelt* GetCapturedControl() const { return captured; }
    Control_Kelt* GetHoveredControl() const { return hovered; }
    Control_Kelt* GetCursorControl() const { return cursorControl; }
    bool IsAllDirty() const { return allDirty; }
    size_t GetTimerEntryCount() const { return timers.size(); }

    static void RegisterFormClass(const char* name, FormFactory factory);
    static Form_Kelt* CreateFormByClassName(const char* name);
    static void ClearFormRegistry();
    static size_t GetFormRegistrySize();

protected:
    // Forgets every reference to a control (hover, candidate, capture,
    // cursor) without telling the host.
    void ForgetControlReferences();
    // Drops capture, hover, candidate and cursor references to the control.
    void DropReferencesTo(Control_Kelt* control);
    // Walks the controls from last to first calling visit(control) until it
    // answers true (when stopAtTrue); tolerates list changes made by the
    // called control. Answers whether any call answered true.
    template <typename Visit> bool WalkControls(Visit&& visit, bool stopAtTrue);

private:
    struct TimerEntry
    {
        Control_Kelt* control;
        int32_t timerId;
        int32_t period;
        int32_t countdown;
        bool removed;
    };

    bool ReadEntries(GP_DataStream& stream, uint32_t version);
    void InsertByLayer(Control_Kelt* control);
    bool RouteTick(void* param);
    bool RouteAtPoint(uint32_t id, void* param, const GP_Point& point);
    void DetachAndDelete(Control_Kelt* control);

    bool loaded = false;
    int32_t resourceId = -1;
    int32_t width = 300;
    int32_t height = 200;
    GP_Size minimumSize;
    GP_Size designSize;
    PanelItem_Kelt background;
    bool shown = false;
    bool hasMinimumSize = false;
    bool transparent = false;
    bool pictureVariant = false;
    ResourceContainer_Kelt* resources = nullptr;
    FormStack_Kelt* host = nullptr;
    std::vector<Control_Kelt*> controls;
    Control_Kelt* captured = nullptr;
    Control_Kelt* hovered = nullptr;
    Control_Kelt* candidate = nullptr;
    Control_Kelt* cursorControl = nullptr;
    bool allDirty = false;
    GP_Region updateRegion;
    std::vector<TimerEntry> timers;
    int32_t tickDepth = 0;
    bool listChanged = false;
};
