/*
 * Draws one of the player's dialogs off screen and saves its pixels as a PNG. WriteDialogSnapshot
 * prepares the module handle, the region node pool and the base control types, then picks a writer
 * by name. The writer loads a resource container, builds the dialog on it, brings its form window
 * up to date by direct calls and hands that window to WriteWindow. The container has to outlive
 * the dialog, so each writer closes the dialog's scope before releasing it. Failure comes back as
 * false with a reason in the error string.
 */
#include "tools/snapshot/DialogSnapshot.h"

#include "VODivevoUI/Dialogs/AboutDialog.h"
#include "VODivevoUI/Dialogs/OptionsDialog.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "VODivevoUI/Dialogs/ProgressDialog.h"
#include "VODivevoUI/Dialogs/RenderProgressDialog.h"
#include "VODivevoUI/Dialogs/UITask.h"
#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "plugin/PluginModule.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include "platform/image/PF_Png.h"
#include "platform/kernel/PF_Module.h"

#include <memory>

namespace snapshotprogram
{

namespace
{
// Tests registration by creating a control of the type and destroying it at once; a null result
// means the name is unknown. Callers use it to avoid registering the same types again on a later
// snapshot.
bool Registered(const char* typeName)
{
    std::unique_ptr<Control_Kelt> probe(Control_Kelt::CreateByTypeName(typeName));
    return probe != nullptr;
}

// Writes the drawn extent of the form window as a PNG.
bool WriteWindow(FormWindow_Kelt& window, const std::string& path, int32_t& width, int32_t& height,
                 std::string& error)
{
    // Width and height are set before the checks, so the caller gets the extent even when nothing
    // is written.
    GP_Size size;
    window.GetExtent(size);
    width = size.width;
    height = size.height;
    const UIA_PixelSurface& surface = window.GetSurface();
    // The surface may be larger than the window, so its width goes along with the pixels as the
    // row length: a 300 by 200 window on a 320 by 240 surface saves 300 pixels of each 320-pixel
    // row. An empty extent, or one beyond the surface, stops before the PNG writer is called.
    const bool written =
        width > 0 && height > 0 && width <= surface.GetWidth() && height <= surface.GetHeight() &&
        platform::WritePng(path, width, height, surface.GetPixels(), surface.GetWidth(), false, &error);
    // A reason from the PNG writer is kept. Text already in the string on entry would be kept too,
    // so callers should pass it empty.
    if (!written && error.empty())
        error = "the dialog has not been drawn";
    return written;
}

bool WriteAbout(const std::string& path, int32_t& width, int32_t& height, std::string& error)
{
    if (!Registered(AboutContentSubFormControl_Kelt::GetTypeNameStatic()))
        AboutDialog_Kelt::RegisterTypes();
    ResourceContainer_Kelt container;
    if (!container.Init(PlayerAboutDialog::PICTURE_MAP, PlayerAboutDialog::FONT_MAP))
    {
        error = "cannot load the about dialog's picture map and font map 10000";
        return false;
    }
    bool written = false;
    {
        PlayerAboutDialog dialog;
        dialog.Setup(&container);
        FormWindow_Kelt* window = dialog.GetFormWindow();
        // No message loop runs here, so the timer event is delivered by hand before the surface is
        // read.
        window->HandleEvent(UIA_Event::TIMER, nullptr);
        written = WriteWindow(*window, path, width, height, error);
    }
    container.Release();
    return written;
}

// The options dialog without an engine: the settings as the process holds
// them, the controls bound to the multi's scripts at rest.
bool WriteOptions(const std::string& path, int32_t& width, int32_t& height, std::string& error)
{
    if (!Registered(StackedSubForm::GetTypeNameStatic()))
        RegisterPlayerForms();
    ResourceContainer_Kelt container;
    if (!container.Init(OptionsDialog::PICTURE_MAP, OptionsDialog::FONT_MAP))
    {
        error = "cannot load the player's picture map and font map 1";
        return false;
    }
    bool written = false;
    {
        OptionsDialog dialog;
        dialog.Init(&container, nullptr);
        FormWindow_Kelt* window = dialog.GetFormWindow();
        window->HandleEvent(UIA_Event::TIMER, nullptr);
        written = WriteWindow(*window, path, width, height, error);
    }
    container.Release();
    return written;
}

// The progress dialog of a task that reported the fraction, or the render
// dialog with its bar there (its job is never started).
bool WriteProgress(bool render, float fraction, const std::string& path, int32_t& width, int32_t& height,
                   std::string& error)
{
    if (!Registered("SubForm"))
        Kelt_RegisterControlTypes();
    ResourceContainer_Kelt container;
    if (!container.Init(1, 1))
    {
        error = "cannot load the player's picture map and font map 1";
        return false;
    }
    bool written = false;
    if (render)
    {
        RenderProgressDialog dialog;
        // The job is an empty placeholder; the bar is set directly on the form, so this branch
        // needs no timer event.
        dialog.Setup(&container, RenderWorker::Job{});
        dialog.GetForm().ShowProgress(fraction);
        FormWindow_Kelt* window = dialog.GetFormWindow();
        window->UpdateLayout(window->GetSurface(), false);
        written = WriteWindow(*window, path, width, height, error);
    }
    else
    {
        // Declared before the dialog, which holds its address, so that it is destroyed after it.
        // The fraction is reported before the dialog starts and is already there at the first
        // timer event.
        UITask task(nullptr, nullptr, nullptr);
        task.ReportProgress(fraction);
        ProgressDialog dialog;
        dialog.Start(&container, nullptr, &task);
        FormWindow_Kelt* window = dialog.GetFormWindow();
        window->HandleEvent(UIA_Event::TIMER, nullptr);
        window->UpdateLayout(window->GetSurface(), false);
        written = WriteWindow(*window, path, width, height, error);
    }
    container.Release();
    return written;
}
} // namespace

bool IsSnapshotDialog(const std::string& name)
{
    // These names must match the branches of WriteDialogSnapshot; the comparison is
    // case-sensitive.
    return name == "about" || name == "options" || DialogTakesFraction(name);
}

bool DialogTakesFraction(const std::string& name)
{
    return name == "progress" || name == "render";
}

bool WriteDialogSnapshot(const std::string& name, const std::string& path, int32_t& width, int32_t& height,
                         std::string& error, float fraction)
{
    // Resources are the program's own.
    GetPluginModule();
    UIA_SetModuleHandle(platform::CurrentModule());
    // The result is remembered so that the pool is released below only if it was acquired here.
    const bool pool = GP_AcquireRegionNodePool();
    if (!Registered("SubForm"))
        Kelt_RegisterControlTypes();
    bool written = false;
    if (name == "about")
        written = WriteAbout(path, width, height, error);
    else if (name == "options")
        written = WriteOptions(path, width, height, error);
    else if (DialogTakesFraction(name))
        written = WriteProgress(name == "render", fraction, path, width, height, error);
    else
        error = "there is no dialog '" + name + "'";
    if (pool)
        GP_ReleaseRegionNodePool();
    return written;
}

} // namespace snapshotprogram
