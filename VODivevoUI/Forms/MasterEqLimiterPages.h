#pragma once

// Slot B of the master column: the equaliser and limiter quick page and the
// limiter edit page (the equaliser edit page is MasterEqEditForm).
//
// - MasterEqLimiterQuickForm (FRM 24): equaliser and limiter on/off, the
//   equaliser preset and limiter type menus; switches 10 and 11 open the
//   equaliser and the limiter edit page; F7 toggles the equaliser, F8 the
//   limiter.
// - MasterLimiterEditForm (FRM 27): limiter on/off, input gain, release and
//   output gain sliders, and a meter of the gain the limiter in insert slot
//   3 of the main output takes away, updated every tick; F8 toggles the
//   limiter, switch 10 leads back to the quick page.
//
// GUI thread only.

#include "VODivevoUI/Forms/MasterPage.h"

class LevelMonitorControl_Kelt;

class MasterEqLimiterQuickForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 24;
    MasterEqLimiterQuickForm();
};

class MasterLimiterEditForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 27;
    static constexpr int32_t METER = 5;
    // The main output's limiter: output 0 (global index 8192), insert slot 3.
    static constexpr int32_t OUTPUT_INDEX = 8192;
    static constexpr int32_t LIMITER_SLOT = 3;

    MasterLimiterEditForm();
    bool OnEvent(uint32_t id, void* param) override;

    // The meter level of a gain reduction in dB (0 or negative): the share
    // of the gain taken away, maximum x (1 - 2^(dB / 6)), so that -6 dB
    // fills half the meter. Always within 0..maximum; a positive or
    // undefined reading shows 0, an infinite reduction the maximum.
    static uint32_t ReductionLevel(double reductionDb, uint32_t maximum);
    LevelMonitorControl_Kelt* GetMeter() const { return meter; }

protected:
    void FindPageControls() override;

private:
    LevelMonitorControl_Kelt* meter = nullptr;
};
