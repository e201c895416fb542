/*
 * Runs the options dialog modally and places it over the middle of its host window.
 * ShowOptionsDialog sets up the resources, lets Init load the form, and only then measures the
 * form window to work out the position. The dialog owns the form while its form window refers to
 * it, so the two have to be separated before the form is deleted.
 */
#include "VODivevoUI/Dialogs/OptionsDialog.h"

#include "VODivevoUI/Forms/OptionsForm.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "uia/src/UIA_WindowController.h"
#include "uia/src/UIA_WindowSpec.h"

OptionsDialog::OptionsDialog() : FormDialog_Kelt(nullptr, nullptr, true), form(std::make_unique<OptionsForm>()) {}

// The form member is deleted after this body but before the base class is destroyed, so this is
// the last place to detach it.
OptionsDialog::~OptionsDialog()
{
    // The form window must not keep the form past its deletion.
    if (FormWindow_Kelt* window = GetFormWindow())
        window->RemoveAll();
}

void OptionsDialog::Init(ResourceContainer_Kelt* resources, PlayerUIModel* model)
{
    SetResources(resources);
    form->SetResourceContainer(resources);
    form->SetDialog(this);
    form->SetModel(model);
    // Loading comes last, so the form already has its resources, dialog and model by then.
    GetFormWindow()->AppendFormFromResource(form.get(), OptionsForm::FORM_ID, true);
}

int32_t ShowOptionsDialog(PlayerUIModel* model, UIA_WindowController* host)
{
    ResourceContainer_Kelt container;
    if (!container.Init(OptionsDialog::PICTURE_MAP, OptionsDialog::FONT_MAP))
        return -1;
    int32_t result = -1;
    {
        OptionsDialog dialog;
        UIA_WindowSpec spec;
        spec.SetTitle("Options");
        dialog.Init(&container, model);
        if (host != nullptr && host->GetWindow() != nullptr)
        {
            spec.parent = host;
            spec.flags |= UIA_WindowSpec::PARENT_GIVEN;
            // Centred on the host's client area, in screen coordinates.
            GP_Point origin{0, 0};
            host->ClientToScreen(origin);
            GP_Size hostSize;
            host->GetSize(hostSize, true);
            GP_Size extent;
            dialog.GetFormWindow()->GetExtent(extent);
            // With the host's client area starting at x = 100 and 800 wide, and a form 300 wide,
            // left is 100 + (400 - 150) = 350. A form larger than the host gives a position before
            // the host's origin.
            spec.rect.left = origin.x + (hostSize.width / 2 - extent.width / 2);
            spec.rect.top = origin.y + (hostSize.height / 2 - extent.height / 2);
            // The rectangle is in screen coordinates, so the client-relative flag has to be
            // cleared.
            spec.flags = (spec.flags & ~UIA_WindowSpec::CLIENT_POSITION) | UIA_WindowSpec::POSITION_GIVEN;
        }
        if (dialog.Open(spec, UIA_Listener::MODE_MODAL))
            result = dialog.GetResult();
    }
    container.Release();
    return result;
}
