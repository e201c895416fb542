#include "VODivevoUI/Forms/MixViewForm.h"

#include "VODivevoUI/Forms/StackedSubForm.h"

void MixViewForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (size_t c = 0; c < strips.size(); ++c)
    {
        strips[c] = RequireSubForm(STRIP_IDS[c], EasySubForm::GetTypeNameStatic());
        AddChildForm(dynamic_cast<BaseForm*>(strips[c]->GetContentForm()));
    }
}

SubFormControl_Kelt* MixViewForm::GetStrip(int32_t channel) const
{
    return channel >= 0 && channel < 16 ? strips[static_cast<size_t>(channel)] : nullptr;
}
