/*
 * Looks up the sixteen strip controls once, on the first load, gives each mixer strip found in
 * them its channel and adds it as a child form; the getters then return strips by channel.
 */
#include "VODivevoUI/Forms/MixViewForm.h"

#include "VODivevoUI/Forms/MixerSubForm.h"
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
        auto* strip = dynamic_cast<MixerSubForm*>(strips[c]->GetContentForm());
        // A control with other content stays in strips, so GetStrip returns it while GetMixerStrip
        // returns null.
        if (strip == nullptr)
            continue;
        strip->SetChannel(static_cast<int32_t>(c));
        AddChildForm(strip);
    }
}

SubFormControl_Kelt* MixViewForm::GetStrip(int32_t channel) const
{
    return channel >= 0 && channel < 16 ? strips[static_cast<size_t>(channel)] : nullptr;
}

MixerSubForm* MixViewForm::GetMixerStrip(int32_t channel) const
{
    SubFormControl_Kelt* control = GetStrip(channel);
    return control == nullptr ? nullptr : dynamic_cast<MixerSubForm*>(control->GetContentForm());
}
