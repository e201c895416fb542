/*
 * Shows the modal about dialog and fills in its version page. ShowPlayerAboutDialog prepares the
 * control type and the resources, then opens a PlayerAboutDialog; when a form has loaded,
 * OnAboutFormLoaded writes the version texts into its labels through SetLabel. The dialog works on
 * a resource container that belongs to the function opening it, so the container has to outlive
 * the dialog.
 */
#include "VODivevoUI/Dialogs/AboutDialog.h"

#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "engine/samples/ExtensionModules.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_WindowSpec.h"

#include <memory>
#include <string>

namespace
{
constexpr const char* SOURCE = "Z2GM/VODivevoUI/Dialogs/AboutDialog";

void SetLabel(Form_Kelt& form, int32_t id, const std::string& text)
{
    auto* label = dynamic_cast<LabelControl_Kelt*>(form.FindControl(id));
    if (label == nullptr)
        GP_Error(SOURCE, __LINE__, nullptr);
    label->SetTextFromString(text);
}

std::string ContentVersion()
{
    // The dash survives when there is no settings store; an empty stored value is turned into it
    // below, so the label then reads "Library Version: -".
    std::string version = "-";
    if (GP_SettingsStore* store = GP_GetSettingsStore())
        store->GetString("ContentVersion", "-", version, GP_SettingsStore::SCOPE_USER_THEN_MACHINE);
    return version.empty() ? "-" : version;
}
} // namespace

void PlayerAboutDialog::OnAboutFormLoaded(Form_Kelt* form)
{
    StandardAboutDialog_Kelt::OnAboutFormLoaded(form);
    // A null form, or a page other than VERSION_PAGE, gets the base class's handling alone.
    if (form == nullptr || form->GetResourceId() != VERSION_PAGE)
        return;
    auto* text = dynamic_cast<TextEditControl_Kelt*>(form->FindControl(FIRST_TEXT));
    if (text == nullptr)
        GP_Error(SOURCE, __LINE__, nullptr);
    text->SetBarColour(0xFFFFFFFF);
    std::string fileVersion;
    UIA_GetAppEntry()->GetFileVersion(fileVersion);
    SetLabel(*form, 16, fileVersion);
    SetLabel(*form, 18, StreamingVersionText().CStr());
    SetLabel(*form, 20, ConvolutionVersionText().CStr());
    SetLabel(*form, 21, "Library Version: " + ContentVersion());
}

int32_t ShowPlayerAboutDialog(UIA_WindowController* parent)
{
    // Creating a control by its type name tests whether the type is registered: null means it is
    // not. The probe itself is deleted on return.
    std::unique_ptr<Control_Kelt> probe(
        Control_Kelt::CreateByTypeName(AboutContentSubFormControl_Kelt::GetTypeNameStatic()));
    if (!probe)
        AboutDialog_Kelt::RegisterTypes();
    ResourceContainer_Kelt container;
    if (!container.Init(PlayerAboutDialog::PICTURE_MAP, PlayerAboutDialog::FONT_MAP))
        return -1;
    int32_t result = -1;
    {
        // The inner scope destroys the dialog before the container it points to is released.
        PlayerAboutDialog dialog;
        dialog.Setup(&container);
        UIA_WindowSpec spec;
        spec.SetTitle("About Quaverly");
        if (parent != nullptr)
        {
            spec.parent = parent;
            spec.flags |= UIA_WindowSpec::PARENT_GIVEN;
        }
        if (dialog.Open(spec, UIA_Listener::MODE_MODAL))
            result = dialog.GetResult();
    }
    container.Release();
    return result;
}
