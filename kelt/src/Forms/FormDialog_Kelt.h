#pragma once

// A dialog whose client area shows a form window: the player's options,
// progress, render and about dialogs.
//
// FormDialog_Kelt is the dialog window's listener and the outer form host
// (parent host, form window, owning flag). Its FormViewHost_Kelt member is
// the host of the form window: it owns the child window that fills the
// dialog's client area (FormViewController), copies the surface to it on
// paint, and drives the form window with the application's 40 ms tick while
// the child window lives.
//
// Open adjusts a copy of the window description: the parent host's window
// becomes the parent when the description names none; without a size the stack's extent
// becomes the client size; a single resizable form in an auto-sized window
// gives a sizeable frame (style bit 1) unless style bit 0 is set.
//
// GUI thread only.

#include "kelt/src/Forms/FormHost_Kelt.h"

#include "uia/src/UIA_Listener.h"
#include "uia/src/UIA_WindowController.h"

#include <cstdint>

class FormViewHost_Kelt;
class UIA_WindowSpec;

// The controller of the child window that shows a form window; its events
// go to the view host.
class FormViewController : public UIA_WindowController
{
public:
    explicit FormViewController(FormViewHost_Kelt& host) : host(host) {}
    bool OnEvent(uint32_t id, void* param) override;
    // Creates the visible child window; without both position and size in
    // the description it fills the parent's client area.
    void CreateWindow(const UIA_WindowSpec& spec);

private:
    FormViewHost_Kelt& host;
};

class FormViewHost_Kelt : public FormHost_Kelt
{
public:
    FormViewHost_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* formWindow);
    ~FormViewHost_Kelt() override;

    UIA_WindowController* GetWindowController() override { return &controller; }
    // The child window's events: created draws everything and starts the
    // tick, destroyed stops it, paint copies the surface; the rest goes to
    // the form window.
    bool OnEvent(uint32_t id, void* param);
    // Creates the child window in the parent host's window, at the stack's
    // extent.
    void CreateView(uint32_t colour);
    FormViewController& GetController() { return controller; }
    bool IsTicking() const { return timer != nullptr; }

private:
    FormViewController controller;
    struct UIA_TimerEntry* timer = nullptr;
};

class FormDialog_Kelt : public UIA_Listener, public FormHost_Kelt
{
public:
    static constexpr uint32_t STYLE_KEEP_FRAME = 0x1;
    static constexpr uint32_t STYLE_SIZEABLE = 0x2;
    static constexpr int32_t TIMER_ORDER_KEY = -10;

    FormDialog_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* formWindow, bool owns);
    ~FormDialog_Kelt() override;

    UIA_WindowController* GetWindowController() override { return this; }
    void SetFormWindow(FormWindow_Kelt* window, bool owns) override;
    void SetResources(ResourceContainer_Kelt* container) override;
    bool OnEvent(uint32_t id, void* param) override;

    // Opens the dialog (mode 2 modeless, else modal: returns when closed).
    bool Open(const UIA_WindowSpec& spec, uint32_t mode);

    FormViewHost_Kelt& GetView() { return view; }

private:
    FormViewHost_Kelt view;
};
