#pragma once

// The progress area of the main form (FRM 14, form class "Progress"): a
// "Loading..." label (2) and a level monitor (3). The main form shows it
// while the engine loads a patch outside a task; on every tick the bar
// shows the engine's load progress, trunc(maximum x fraction), and a full
// bar while no load runs (the engine's progress is then -1).
//
// GUI thread only. The load progress is an atomic of the engine, read
// without a lock.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstdint>

class LevelMonitorControl_Kelt;

class ProgressForm : public BaseForm
{
public:
    static constexpr int32_t METER = 3;

    void OnLoaded() override;
    bool OnEvent(uint32_t id, void* param) override;

    LevelMonitorControl_Kelt* GetMeter() const { return meter; }

private:
    LevelMonitorControl_Kelt* meter = nullptr;
};
