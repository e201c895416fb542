#pragma once

// The base of every control of the GUI library: a rectangle inside a form
// (kelt/src/Forms/Form_Kelt.h) that draws itself into the form window's
// surface, takes the form's events and reports to its listeners.
//
// Ownership: the form that lists a control owns it; listeners and the
// container form are never owned. A new control is hidden and disabled;
// Form_Kelt::AddControl enables and shows it and, once the form is loaded,
// attaches it (SetContainer).
//
// Layers 0..7 order drawing inside a form: the form keeps its controls
// sorted by layer (stable), draws them in list order and hit-tests them in
// reverse, so a later control lies above an earlier one.
//
// The dirty word collects what needs drawing: Invalidate(0) marks all
// (0xFFFF); the form takes the word and asks GetDirtyRegion for the area.
//
// Common control record (little-endian), version 6: uint32 6, int32 left,
// top, right, bottom (through SetRect), uint8 transparent, uint32 resize
// flags, uint32 layer (stored as read). Versions 0..5, found inside legacy
// form entries whose rectangle comes from the entry: a short string (read
// and dropped), then 0-1: one uint32 dropped; 2: two dropped; 3: dropped,
// transparent, dropped; 4: dropped, transparent; 5: dropped, transparent,
// resize flags (resize flags 0 below 5). A newer version is a fatal error
// ("Invalid Control resource version!"). Each control class reads its own
// record behind this one.
//
// The control-type registry maps type names to factories: the first entry
// whose name matches byte for byte (case-sensitive) wins.
//
// GUI thread only; nothing is locked.

#include "uia/src/UIA_EventReceiver.h"

#include "gp/src/Common/GP_Rect.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class ControlListener_Kelt;
class Form_Kelt;
class FormStack_Kelt;
class FontMap_Kelt;
class GP_DataStream;
class GP_Region;
class PictureMap_Kelt;
class UIA_PixelSurface;

class Control_Kelt : public UIA_EventReceiver
{
public:
    static constexpr uint32_t RECORD_VERSION = 6;
    static constexpr uint32_t DEFAULT_LAYER = 3;
    static constexpr uint32_t ALL_DIRTY = 0xFFFF;

    using Factory = Control_Kelt* (*)();
    // Optional drawing hooks of DrawContent; the library installs none.
    using Painter = void (*)(Control_Kelt& control, UIA_PixelSurface& surface);
    static Painter focusPainter;
    static Painter overlayPainter;

    Control_Kelt() = default;
    ~Control_Kelt() override = default;
    Control_Kelt(const Control_Kelt&) = delete;
    Control_Kelt& operator=(const Control_Kelt&) = delete;

    bool OnEvent(uint32_t id, void* param) override;

    virtual void SetId(int32_t value) { id = value; }
    // Above 7 is taken as 6; a changed layer re-sorts the control in its form.
    virtual void SetLayer(uint32_t value);
    virtual void BringToFront();
    // Invalidates the uncovered part of the old rectangle in the form, then
    // the whole control; nothing for the same rectangle.
    virtual void SetRect(const GP_Rect& rect);
    virtual bool IsTransparent() const { return transparent; }
    // False when transparent; else the rectangle.
    virtual bool GetOpaqueRegion(GP_Region& region) const;
    virtual void SetEnabled(bool value);
    virtual void SetVisible(bool value);
    virtual bool IsValueControl() const { return GetValueIndex(0) >= 0; }
    virtual int32_t GetValueIndex(int32_t part) const { return part == 0 ? valueIndex : -1; }
    virtual int32_t GetValueIndexAt(int32_t, int32_t) const { return GetValueIndex(0); }
    virtual bool HasValueIndex(int32_t index) const { return GetValueIndex(0) >= 0 && GetValueIndex(0) == index; }
    virtual void SetValueIndex(int32_t index) { valueIndex = index; }
    virtual void SetUserData(int32_t value);
    virtual int32_t GetUserData() const { return userData; }
    // mask 0 means ALL_DIRTY.
    virtual void Invalidate(uint32_t mask);
    // Mask 0: false; else the rectangle.
    virtual bool GetDirtyRegion(GP_Region& region, uint32_t mask);
    virtual void ClearDirty() { dirty = 0; }
    virtual void SetContainer(Form_Kelt* form) { container = form; }
    virtual void DetachContainer() { container = nullptr; }
    virtual void OnFormRefresh() {}
    virtual void DrawContent(UIA_PixelSurface& surface);
    // Calls DrawContent once per rectangle of the region, clipped to it.
    virtual bool Draw(UIA_PixelSurface& surface, const GP_Region& region);
    virtual void CommitEdit() {}
    virtual void AddListener(ControlListener_Kelt* listener) { listeners.push_back(listener); }
    virtual void RemoveListener(ControlListener_Kelt* listener);
    virtual bool Read(GP_DataStream& stream);
    virtual bool Write(GP_DataStream& stream) const;
    virtual void OnSignal(int32_t) {}
    virtual FormStack_Kelt* GetChildStack() { return nullptr; }
    // Calls the listeners present at the start (while still in the vector);
    // the OR of their answers, ending at the first true one when asked.
    virtual bool NotifyListeners(uint32_t eventId, void* payload, bool stopAtFirst);
    virtual bool NotifyPoint(int32_t x, int32_t y);
    virtual void DrawOverlay(UIA_PixelSurface& surface, const GP_Region& region);

    // Services through the container form; nothing without one.
    uint32_t TakeDirty();
    void RequestFocus();
    void ReleaseFocus();
    void CaptureMouse();
    bool ReleaseMouse();
    bool HasMouseCapture() const;
    void StartTimer(int32_t timerId, int32_t period);
    void StopTimer(int32_t timerId);
    void SetCursor(platform::CursorHandle cursor);
    void ResetCursor();
    PictureMap_Kelt* GetPictureMap() const;
    FontMap_Kelt* GetFontMap() const;
    // Only for a focusable control: stores the flag (losing it clears the
    // focus mark), redraws and notifies 100002.
    void SetFocused(bool value);

    const std::string& GetTypeName() const { return typeName; }
    void SetTypeName(const std::string& name) { typeName = name; }
    const std::string& GetClassName() const { return className; }
    void SetClassName(const std::string& name) { className = name; }
    const GP_Rect& GetRect() const { return rect; }
    int32_t GetId() const { return id; }
    uint32_t GetLayer() const { return layer; }
    void SetTransparent(bool value) { transparent = value; }
    uint32_t GetResizeFlags() const { return resizeFlags; }
    void SetResizeFlags(uint32_t flags) { resizeFlags = flags; }
    bool IsFocusable() const { return focusable; }
    void SetFocusable(bool value) { focusable = value; }
    bool IsFocused() const { return focused; }
    bool HasFocusMark() const { return focusMark; }
    void SetFocusMark(bool value) { focusMark = value; }
    uint32_t GetDirtyWord() const { return dirty; }
    bool IsEnabled() const { return enabled; }
    bool IsVisible() const { return visible; }
    int32_t GetRawValueIndex() const { return valueIndex; }
    Form_Kelt* GetContainer() const { return container; }
    const std::vector<ControlListener_Kelt*>& GetListeners() const { return listeners; }

    // The control-type registry.
    static void RegisterType(const char* name, Factory factory);
    static void RegisterTypeByGetter(const char* (*getName)(), Factory factory);
    // A new control of the first entry named so, its type name set; null
    // when none is.
    static Control_Kelt* CreateByTypeName(const char* name);
    static void ClearRegistry();
    static size_t GetRegistrySize();

protected:
    std::string typeName;
    std::string className;
    GP_Rect rect;
    int32_t id = 0;
    uint32_t layer = DEFAULT_LAYER;
    bool transparent = true;
    uint32_t resizeFlags = 0;
    bool focusable = false;
    bool focused = false;
    bool focusMark = false;
    uint32_t dirty = 0;
    bool enabled = false;
    bool visible = false;
    int32_t valueIndex = -1;
    int32_t userData = 0;
    Form_Kelt* container = nullptr;
    std::vector<ControlListener_Kelt*> listeners;
};
