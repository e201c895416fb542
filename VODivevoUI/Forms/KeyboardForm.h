#pragma once

// The on-screen keyboard (FRM 6, "Keyboard"): 61 keys from note 36 (with
// an octave shift of -3..3), a pitch wheel and a modulation wheel, playing
// on the model's selected channel. A key hit low plays loud, near its top
// soft. Between gestures the wheels follow the channel's modulation and
// pitch bend as the engine reports them.
//
// Each key remembers the program and note its press started, and its
// release ends exactly that note, whatever the octave shift or the selected
// channel are by then.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <array>
#include <cstdint>

class LabelControl_Kelt;
class SelectorControl_Kelt;
class SwitchControl_Kelt;

class KeyboardForm : public BaseForm
{
public:
    static constexpr int32_t KEYS = 61;
    static constexpr std::array<int32_t, KEYS> KEY_IDS{
        7,  4,  6,  5,  2,  3,  9,  33, 8,  34, 10, 35, 36, 11, 37, 12, 38, 39, 15, 40, 18,
        41, 19, 42, 43, 16, 44, 17, 46, 47, 22, 48, 21, 49, 20, 50, 51, 24, 52, 23, 54, 53,
        27, 55, 26, 56, 25, 57, 58, 28, 59, 29, 60, 45, 32, 61, 31, 62, 30, 63, 64};
    static constexpr int32_t PITCH_WHEEL = 1;
    static constexpr int32_t MOD_WHEEL = 13;
    static constexpr int32_t OCTAVE_DOWN = 65;
    static constexpr int32_t OCTAVE_UP = 66;
    static constexpr int32_t OCTAVE_LABEL = 68;
    static constexpr int32_t LOWEST_NOTE = 36;

    void OnLoaded() override;
    void Refresh() override;
    bool OnEvent(uint32_t id, void* param) override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // The velocity of a hit at y on a key spanning top..bottom.
    static int32_t VelocityAt(int32_t y, int32_t top, int32_t bottom);
    // The key index of a control id; -1 for none.
    static int32_t KeyIndexOf(int32_t controlId);
    int32_t GetOctaveShift() const { return octaveShift; }
    SwitchControl_Kelt* GetKey(int32_t index) const { return keys[static_cast<size_t>(index)]; }
    SelectorControl_Kelt* GetPitchWheel() const { return pitchWheel; }
    SelectorControl_Kelt* GetModWheel() const { return modWheel; }
    LabelControl_Kelt* GetOctaveLabel() const { return octaveLabel; }

private:
    struct Sounding
    {
        int32_t programIndex = -1;
        int32_t note = -1;
    };
    // The program index of the selected channel; -1 for none.
    int32_t SelectedProgram() const;

    int32_t octaveShift = 0;
    bool pitchWheelHeld = false;
    bool modWheelHeld = false;
    std::array<SwitchControl_Kelt*, KEYS> keys{};
    std::array<Sounding, KEYS> sounding{};
    SelectorControl_Kelt* pitchWheel = nullptr;
    SelectorControl_Kelt* modWheel = nullptr;
    SwitchControl_Kelt* octaveUp = nullptr;
    SwitchControl_Kelt* octaveDown = nullptr;
    LabelControl_Kelt* octaveLabel = nullptr;
};
