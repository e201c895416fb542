#pragma once

// What a form window (kelt/src/Forms/FormWindow_Kelt.h) reaches through: the
// window that shows it and the resource container its forms draw from. The
// plug-in's editor and the form dialogs are hosts. A host belongs to a
// parent host or to none; it takes the parent's resource container. Made
// with no form window, a host makes one and owns it.
//
// GUI thread only.

class FormWindow_Kelt;
class ResourceContainer_Kelt;
class UIA_WindowController;

class FormHost_Kelt
{
public:
    FormHost_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* formWindow, bool owns);
    // Deletes the form window when it owns it.
    virtual ~FormHost_Kelt();
    FormHost_Kelt(const FormHost_Kelt&) = delete;
    FormHost_Kelt& operator=(const FormHost_Kelt&) = delete;

    // The controller of the window that shows the form window; may be null.
    virtual UIA_WindowController* GetWindowController() = 0;
    virtual void SetFormWindow(FormWindow_Kelt* window, bool owns);
    virtual void SetResources(ResourceContainer_Kelt* container) { resources = container; }

    FormHost_Kelt* GetParentHost() const { return parent; }
    FormWindow_Kelt* GetFormWindow() const { return formWindow; }
    ResourceContainer_Kelt* GetResources() const { return resources; }
    bool OwnsFormWindow() const { return ownsFormWindow; }

private:
    FormHost_Kelt* parent;
    FormWindow_Kelt* formWindow;
    ResourceContainer_Kelt* resources = nullptr;
    bool ownsFormWindow;
};
