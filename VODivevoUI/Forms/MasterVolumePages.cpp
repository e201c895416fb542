/*
 * Runs two pages of the master column, one with the volume fader and output meters, the other with
 * master pitch, voice limit, purge and engine figures. The constructors hand tables of bindings to
 * MasterPage, and FindPageControls fills the control pointers that the handlers use later.
 * OnControlEvent and OnEvent start with the base class's version, then add the page's own work.
 * Timer ticks carry figures from the engine to the display, while switch presses and keys change
 * the model or the engine.
 */
#include "VODivevoUI/Forms/MasterVolumePages.h"

#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/String.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Controls/Value_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace
{
constexpr const char* MASTER = MasterPage::MASTER_CONTROL;
using Slot = MasterPage::Slot;
using PageSwitch = MasterPage::PageSwitch;

constexpr ParamBinding QUICK_BINDINGS[] = {{MasterVolumeQuickForm::FADER, ParamKind::KNOB, 0, MASTER, "Volume"}};
constexpr PageSwitch QUICK_SWITCHES[] = {{MasterVolumeQuickForm::EDIT_SWITCH, Slot::VOLUME, 0}};

constexpr ParamBinding EDIT_BINDINGS[] = {
    {MasterVolumeEditForm::TUNING_EDIT, ParamKind::VALUE_EDIT, 0, MASTER, "Tuning"},
    {MasterVolumeEditForm::TRANSP_EDIT, ParamKind::VALUE_EDIT, 0, MASTER, "Transp"},
};
// TUNING and TRANSP refer to rows by position, so the rows of EDIT_BINDINGS must keep their order;
// swapped, the transposition switches would write the tuning.
const ParamBinding& TUNING = EDIT_BINDINGS[0];
const ParamBinding& TRANSP = EDIT_BINDINGS[1];
constexpr PageSwitch EDIT_SWITCHES[] = {{MasterVolumeEditForm::QUICK_SWITCH, Slot::VOLUME, 1}};

constexpr double FADER_STEP = 0.1;
// The step switches clamp only on the side they move towards: 23.5 plus 1 gives 24, not 24.5, and
// the minus switch stops at -24.
constexpr float TRANSP_LIMIT = 24.0f;
constexpr float TUNING_LOW = -100.0f;
constexpr float TUNING_HIGH = 99.0f;

// trunc(x) of a figure for "%d": NaN is 0, the rest clamped to int32.
int32_t WholePart(double x)
{
    // NaN fails every ordering comparison, so clamp would return it unchanged, and converting it
    // to an integer is undefined.
    if (std::isnan(x))
        return 0;
    // Both int32 limits are exact as doubles, so the clamped value fits the cast; 50.7 becomes 50
    // and infinity becomes 2147483647.
    return static_cast<int32_t>(std::trunc(std::clamp(x, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
}
} // namespace

// ---- MasterVolumeQuickForm

MasterVolumeQuickForm::MasterVolumeQuickForm()
    : MasterPage(__FILE__, __LINE__, QUICK_BINDINGS, QUICK_SWITCHES, {})
{
}

void MasterVolumeQuickForm::FindPageControls()
{
    editSwitch = Require<SwitchControl_Kelt>(EDIT_SWITCH);
    Require<SwitchControl_Kelt>(RESET_SWITCH)->AddListener(this);
    leftMeter = Require<LevelMonitorControl_Kelt>(LEFT_METER);
    rightMeter = Require<LevelMonitorControl_Kelt>(RIGHT_METER);
    // The fader is filled last, so OnEvent can take a non-null fader as a sign that the meters
    // were looked up as well.
    fader = Require<SelectorControl_Kelt>(FADER);
}

uint32_t MasterVolumeQuickForm::PeakLevel(double peak, uint32_t maximum)
{
    const double level = static_cast<double>(maximum) * peak;
    // Written as a negated test so that NaN, which is not greater than zero, ends here along with
    // zero and negative levels.
    if (!(level > 0.0))
        return 0;
    // The full-scale test comes before the cast, because converting a double beyond the uint32
    // range is undefined. With a maximum of 101, a peak of 0.5 gives 50 and a peak of 1.5 gives
    // 101.
    return level >= static_cast<double>(maximum) ? maximum : static_cast<uint32_t>(std::trunc(level));
}

void MasterVolumeQuickForm::Refresh()
{
    MasterPage::Refresh();
    if (editSwitch != nullptr)
        editSwitch->SetState(0);
}

bool MasterVolumeQuickForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = MasterPage::OnControlEvent(controlId, eventId, payload);
    if (eventId != UIA_Event::CONTROL_CHANGED || controlId != RESET_SWITCH)
        return answer;
    if (PlayerUIModel* model = GetModel())
        model->ResetEngine();
    return true;
}

bool MasterVolumeQuickForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = MasterPage::OnEvent(id, param);
    if (fader == nullptr)
        return answer;
    if (id == UIA_Event::TIMER)
    {
        if (!firstTickDone)
        {
            fader->Invalidate(0);
            firstTickDone = true;
        }
        Engine* engine = GetEngine();
        for (LevelMonitorControl_Kelt* meter : {leftMeter, rightMeter})
        {
            // Without an engine both meters fall to 0 rather than keep their last level.
            const float peak = engine == nullptr ? 0.0f : ReadPlayerOutputPeak(engine, meter == leftMeter ? 0 : 1);
            meter->SetLevel(PeakLevel(peak, meter->GetMaximum()));
        }
        return answer;
    }
    const uint32_t code = FreeKeyCode(id, param);
    if (code != KEY_UP && code != KEY_DOWN)
        return answer;
    const double v = fader->GetValue();
    // Taking the smaller and the larger end keeps the clamping right for a fader whose minimum is
    // above its maximum.
    const double low = std::min(fader->GetMinimum(), fader->GetMaximum());
    const double high = std::max(fader->GetMinimum(), fader->GetMaximum());
    // In a range of 0 to 1, Up from 0.95 stops at 1 and Down from 0.25 gives 0.15.
    fader->SetValue(static_cast<float>(code == KEY_UP ? std::min(v + FADER_STEP, high) : std::max(v - FADER_STEP, low)));
    if (PlayerUIModel* model = GetModel())
        model->SetParameter(QUICK_BINDINGS[0], GetProgramIndex(), fader->GetValue());
    return answer;
}

// ---- MasterVolumeEditForm

MasterVolumeEditForm::MasterVolumeEditForm()
    : MasterPage(__FILE__, __LINE__, EDIT_BINDINGS, EDIT_SWITCHES, {})
{
}

void MasterVolumeEditForm::FindPageControls()
{
    for (int32_t id : {PURGE_SWITCH, VOICES_PLUS, VOICES_MINUS, TRANSP_PLUS, TRANSP_MINUS, TUNING_PLUS, TUNING_MINUS,
                       RESET_SWITCH})
        Require<SwitchControl_Kelt>(id)->AddListener(this);
    purgeSwitch = Require<SwitchControl_Kelt>(PURGE_SWITCH);
    Require<ValueEditControl_Kelt>(TRANSP_EDIT);
    Require<ValueEditControl_Kelt>(TUNING_EDIT);
    loadLabel = Require<LabelControl_Kelt>(LOAD_LABEL);
    streamingLabel = Require<LabelControl_Kelt>(STREAMING_LABEL);
    memoryLabel = Require<LabelControl_Kelt>(MEMORY_LABEL);
    voicesLabel = Require<LabelControl_Kelt>(VOICES_LABEL);
    voiceLimitEdit = Require<ValueEditControl_Kelt>(VOICES_EDIT);
    voiceLimitEdit->AddListener(this);
}

LabelControl_Kelt* MasterVolumeEditForm::GetLabel(int32_t id) const
{
    switch (id)
    {
    case LOAD_LABEL:
        return loadLabel;
    case STREAMING_LABEL:
        return streamingLabel;
    case MEMORY_LABEL:
        return memoryLabel;
    case VOICES_LABEL:
        return voicesLabel;
    default:
        return nullptr;
    }
}

void MasterVolumeEditForm::ShowVoiceLimit(int32_t value)
{
    voiceLimitEdit->SetValue(Value_Kelt(value, Value_Kelt::KIND_INT), false, 0, nullptr, true);
}

void MasterVolumeEditForm::Refresh()
{
    MasterPage::Refresh();
    Engine* engine = GetEngine();
    bool leave = false;
    // EnterModel is tested last, so the earlier exits leave nothing to undo; once it succeeds,
    // LeaveModel must follow with the same flag.
    if (engine == nullptr || voiceLimitEdit == nullptr || !EnterModel(leave))
        return;
    const int32_t limit = engine->rack.engineVoiceGroup.maxNumVoices;
    LeaveModel(leave);
    ShowVoiceLimit(limit);
}

void MasterVolumeEditForm::StepVoiceLimit(int32_t step)
{
    Engine* engine = GetEngine();
    if (engine == nullptr)
        return;
    const int32_t low = voiceLimitEdit->GetMinimum().ToInt();
    const int32_t high = voiceLimitEdit->GetMaximum().ToInt();
    const int64_t current = engine->rack.engineVoiceGroup.maxNumVoices;
    // Computed in 64 bits so that a limit at the end of the int32 range cannot overflow. With a
    // range of 1 to 256, plus takes 64 to 65 and leaves 256 alone, and minus leaves 1 alone.
    const int64_t stepped = step > 0 ? std::min<int64_t>(current + 1, high) : std::max<int64_t>(current - 1, low);
    const auto n = static_cast<int32_t>(stepped);
    engine->SetVoiceLimit(n);
    ShowVoiceLimit(n);
}

// Cycles the mode through 0, 1, 2 and back to 0; any other value also goes to 0. The model is not
// tested here, since OnControlEvent returns before calling this when there is none.
void MasterVolumeEditForm::StepPurge()
{
    PlayerUIModel* model = GetModel();
    switch (model->GetSampleMemoryMode())
    {
    case 0:
        // Mode 1 blinks from this counter, and starting at 0 makes the next tick show the button
        // lit.
        blinkCounter = 0;
        model->SetSampleMemoryMode(1);
        break;
    case 1:
        model->SetSampleMemoryMode(2);
        break;
    default:
        model->SetSampleMemoryMode(0);
        break;
    }
}

bool MasterVolumeEditForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = MasterPage::OnControlEvent(controlId, eventId, payload);
    PlayerUIModel* model = GetModel();
    if (eventId != UIA_Event::CONTROL_CHANGED || model == nullptr)
        return answer;
    const int32_t p = GetProgramIndex();
    switch (controlId)
    {
    case TRANSP_PLUS:
        model->SetParameter(TRANSP, p, std::min(model->GetParameter(TRANSP, p, false) + 1.0f, TRANSP_LIMIT));
        return true;
    case TRANSP_MINUS:
        model->SetParameter(TRANSP, p, std::max(model->GetParameter(TRANSP, p, false) - 1.0f, -TRANSP_LIMIT));
        return true;
    case TUNING_PLUS:
        model->SetParameter(TUNING, p, std::min(model->GetParameter(TUNING, p, false) + 1.0f, TUNING_HIGH));
        return true;
    case TUNING_MINUS:
        model->SetParameter(TUNING, p, std::max(model->GetParameter(TUNING, p, false) - 1.0f, TUNING_LOW));
        return true;
    case VOICES_PLUS:
    case VOICES_MINUS:
        StepVoiceLimit(controlId == VOICES_PLUS ? 1 : -1);
        return true;
    case VOICES_EDIT:
        model->SetMaxVoices(voiceLimitEdit->GetValue().ToInt());
        return true;
    case PURGE_SWITCH:
        StepPurge();
        return true;
    case RESET_SWITCH:
        model->ResetEngine();
        return true;
    default:
        return answer;
    }
}

void MasterVolumeEditForm::UpdateFigures()
{
    Engine* engine = GetEngine();
    bool leave = false;
    if (engine == nullptr || !EnterModel(leave))
        return;
    // All four figures are copied before LeaveModel, so that formatting and label updates run
    // after the model is released.
    const int32_t load = engine->GetCpuLoadPercent();
    const double fill = engine->GetStreamBufferFill();
    const double memory = engine->GetSampleMemory(-1, false);
    const uint32_t voices = engine->GetActiveVoiceCount(-1, false);
    LeaveModel(leave);
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", load);
    loadLabel->SetText(text);
    std::snprintf(text, sizeof text, "%d%%", WholePart(100.0 * fill));
    streamingLabel->SetText(text);
    String bytes;
    bytes.FormatByteSize(memory, false);
    memoryLabel->SetText(bytes.CStr());
    std::snprintf(text, sizeof text, "%u", voices);
    voicesLabel->SetText(text);
}

bool MasterVolumeEditForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = MasterPage::OnEvent(id, param);
    if (id != UIA_Event::TIMER || purgeSwitch == nullptr)
        return answer;
    UpdateFigures();
    const int32_t mode = GetModel() == nullptr ? 0 : GetModel()->GetSampleMemoryMode();
    int32_t state = 0;
    if (mode == 2)
    {
        state = 1;
    }
    else if (mode == 1)
    {
        // After 10 the counter jumps to -10, giving 10 dark ticks from -10 to -1 and 11 lit ones
        // from 0 to 10. After a reset to 0 the first lit run has 10 ticks, because the increment
        // comes first.
        if (++blinkCounter > BLINK_HIGH)
            blinkCounter = -BLINK_HIGH;
        state = blinkCounter >= 0 ? 1 : 0;
    }
    purgeSwitch->SetState(state);
    return answer;
}
