#include "VODivevoUI/Forms/ProgressForm.h"

#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Error.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "uia/src/UIA_Events.h"

void ProgressForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    meter = dynamic_cast<LevelMonitorControl_Kelt*>(FindControl(METER));
    if (meter == nullptr || meter->GetTypeName() != LevelMonitorControl_Kelt::GetTypeNameStatic())
        GP_Error("ProgressForm", __LINE__, "ProgressForm: control 3 of FRM 14 is not a level monitor");
}

bool ProgressForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    if (id != UIA_Event::TIMER || meter == nullptr)
        return answer;
    const Engine* engine = GetEngine();
    float fraction = engine != nullptr ? engine->GetLoadProgress() : -1.0f;
    // No load runs: a full bar. A fraction past the end (or not a number)
    // is held to the range before it becomes a level.
    if (fraction < 0.0f)
        fraction = 1.0f;
    else if (!(fraction <= 1.0f))
        fraction = fraction > 1.0f ? 1.0f : 0.0f;
    meter->SetLevel(static_cast<uint32_t>(static_cast<float>(meter->GetMaximum()) * fraction));
    return answer;
}
