#pragma once

// Slot C of the master column: the volume pages.
//
// - MasterVolumeQuickForm (FRM 22): the master volume fader ("Volume" of
//   the "Master Control" script), the peak meters of the player's first two
//   outputs (each tick shows the peak since the previous tick), the engine
//   reset and a switch to the edit page. Up and Down move the fader by a
//   tenth of its range.
// - MasterVolumeEditForm (FRM 23): master transposition and tuning with
//   their plus and minus switches, the engine's global voice limit (its
//   switches change only the engine's limit; a typed value also becomes the
//   "maxGlobalVoices" setting and sizes disk streaming), processor load,
//   disk streaming, sample memory and voice count every tick, the
//   three-state sample purge button, the engine reset and a switch back to
//   the quick page.
//
// The engine's figures are read only while the editor lock could be taken.
//
// GUI thread only.

#include "VODivevoUI/Forms/MasterPage.h"

class LabelControl_Kelt;
class LevelMonitorControl_Kelt;
class SelectorControl_Kelt;
class SwitchControl_Kelt;
class ValueEditControl_Kelt;

class MasterVolumeQuickForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 22;
    static constexpr int32_t LEFT_METER = 5;
    static constexpr int32_t RIGHT_METER = 6;
    static constexpr int32_t EDIT_SWITCH = 18;
    static constexpr int32_t FADER = 19;
    static constexpr int32_t RESET_SWITCH = 20;

    MasterVolumeQuickForm();
    bool OnEvent(uint32_t id, void* param) override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // The meter level of a peak: trunc(maximum x peak) within 0..maximum (a
    // NaN peak shows 0).
    static uint32_t PeakLevel(double peak, uint32_t maximum);
    LevelMonitorControl_Kelt* GetMeter(int32_t channel) const { return channel == 0 ? leftMeter : rightMeter; }
    SelectorControl_Kelt* GetFader() const { return fader; }

protected:
    void FindPageControls() override;

private:
    SwitchControl_Kelt* editSwitch = nullptr;
    LevelMonitorControl_Kelt* leftMeter = nullptr;
    LevelMonitorControl_Kelt* rightMeter = nullptr;
    SelectorControl_Kelt* fader = nullptr;
    bool firstTickDone = false;
};

class MasterVolumeEditForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 23;
    static constexpr int32_t TRANSP_PLUS = 1;
    static constexpr int32_t TRANSP_MINUS = 2;
    static constexpr int32_t TRANSP_EDIT = 3;
    static constexpr int32_t TUNING_PLUS = 4;
    static constexpr int32_t TUNING_EDIT = 5;
    static constexpr int32_t TUNING_MINUS = 6;
    static constexpr int32_t MEMORY_LABEL = 7;
    static constexpr int32_t VOICES_MINUS = 8;
    static constexpr int32_t LOAD_LABEL = 9;
    static constexpr int32_t VOICES_PLUS = 10;
    static constexpr int32_t STREAMING_LABEL = 11;
    static constexpr int32_t VOICES_LABEL = 13;
    static constexpr int32_t VOICES_EDIT = 15;
    static constexpr int32_t QUICK_SWITCH = 18;
    static constexpr int32_t PURGE_SWITCH = 19;
    static constexpr int32_t RESET_SWITCH = 20;
    // The purge button blinks with a period of 21 ticks, on for 11.
    static constexpr int32_t BLINK_HIGH = 10;

    MasterVolumeEditForm();
    bool OnEvent(uint32_t id, void* param) override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    int32_t GetBlinkCounter() const { return blinkCounter; }
    SwitchControl_Kelt* GetPurgeSwitch() const { return purgeSwitch; }
    ValueEditControl_Kelt* GetVoiceLimitEdit() const { return voiceLimitEdit; }
    LabelControl_Kelt* GetLabel(int32_t id) const;

protected:
    void FindPageControls() override;

private:
    // Moves the engine's voice limit by step within the edit's range and
    // shows it; neither stores the setting nor resizes streaming.
    void StepVoiceLimit(int32_t step);
    void ShowVoiceLimit(int32_t value);
    void StepPurge();
    void UpdateFigures();

    int32_t blinkCounter = 0;
    ValueEditControl_Kelt* voiceLimitEdit = nullptr;
    SwitchControl_Kelt* purgeSwitch = nullptr;
    LabelControl_Kelt* loadLabel = nullptr;
    LabelControl_Kelt* streamingLabel = nullptr;
    LabelControl_Kelt* memoryLabel = nullptr;
    LabelControl_Kelt* voicesLabel = nullptr;
};
