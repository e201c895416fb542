/*
 * Hosts three sub-forms as child forms and turns arrow keys into program changes. A key passes
 * through the base class first; then StepItem works out the neighbour of the selected channel's
 * item and the model is told to choose it. The caller gets the base's answer even when an item was
 * stepped.
 */
#include "VODivevoUI/Forms/PlayViewForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "uia/src/UIA_Events.h"

void PlayViewForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (int32_t id = CATEGORY_AREA; id <= KEYBOARD_AREA; ++id)
    {
        areas[id - 1] = RequireSubForm(id, EasySubForm::GetTypeNameStatic());
        AddChildForm(dynamic_cast<BaseForm*>(areas[id - 1]->GetContentForm()));
    }
}

SubFormControl_Kelt* PlayViewForm::GetArea(int32_t id) const
{
    return id >= CATEGORY_AREA && id <= KEYBOARD_AREA ? areas[id - 1] : nullptr;
}

// On the drum channel item 136 with step 1 wraps to 128, and item 40, which is no drum kit, goes
// to 128 with step 1 or 136 with step -1.
int32_t PlayViewForm::StepItem(int32_t channel, int32_t p, int32_t step)
{
    if (p < 0)
        return -1;
    const bool drums = channel == PlayerUIModel::DRUM_CHANNEL;
    const int32_t first = drums ? PlayerUIModel::FIRST_DRUM_KIT : 0;
    const int32_t last = drums ? PlayerUIModel::LAST_ITEM : PlayerUIModel::PROGRAMS - 1;
    // An item outside the channel's own range steps into it from the end
    // it would wrap to.
    if (p < first || p > last)
        return step < 0 ? last : first;
    if (step < 0)
        return p == first ? last : p - 1;
    return p == last ? first : p + 1;
}

bool PlayViewForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    if (id != UIA_Event::KEY_DOWN || param == nullptr || GetModel() == nullptr)
        return answer;
    PlayerEditor* editor = GetEditor();
    // While a control takes typed input, the arrows belong to its text.
    if (editor != nullptr && editor->HasKeyboardControl())
        return answer;
    const uint32_t code = static_cast<const UIA_KeyDownEvent*>(param)->keyCode & 0xFFFFu;
    if ((code != KEY_LEFT && code != KEY_RIGHT) || GetModel()->GetViewMode() != 0)
        return answer;
    PlayerUIModel* model = GetModel();
    const int32_t c = model->GetSelectedChannel();
    const int32_t p = StepItem(c, model->GetItemOfChannel(c), code == KEY_LEFT ? -1 : 1);
    // A negative item means the channel has nothing to step from, so the model is left alone.
    if (p >= 0)
        model->ChooseProgram(c, p);
    return answer;
}
