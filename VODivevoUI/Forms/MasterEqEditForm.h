#pragma once

// The equaliser edit page of the master column (FRM 26, slot B): the main
// output's equaliser on/off (F7), its drawn magnitude response with the
// markers of its three points (bass, mid, treble), and the frequency, width
// and gain knobs of the selected point. Switch 10 leads back to the quick
// page.
//
// The knobs are not bound: each addresses the "Master Equalizer" script
// control of the selected point. Pressing inside the display grabs the
// nearest marker and selects its point; dragging moves the point's
// frequency with the horizontal and its gain with the vertical position.
// A Ctrl-press resets the point's gain to 0 and does not drag.
//
// The response and the point frequencies are read from the equaliser in
// insert slot 0 of output 0, only while the editor lock could be taken.
// Without an equaliser there the display stays empty, and presses use the
// marker positions last drawn.
//
// GUI thread only.

#include "VODivevoUI/Forms/EqResponseDisplay.h"
#include "VODivevoUI/Forms/MasterPage.h"

#include <array>

class LabelControl_Kelt;
class SelectorControl_Kelt;
class UIA_PixelSurface;

class MasterEqEditForm : public MasterPage
{
public:
    static constexpr int32_t FRM = 26;
    static constexpr int32_t DISPLAY = 8;
    static constexpr int32_t FREQUENCY_KNOB = 5;
    static constexpr int32_t WIDTH_KNOB = 6;
    static constexpr int32_t GAIN_KNOB = 7;
    static constexpr int32_t POINTS = 3;
    static constexpr int32_t OUTPUT_INDEX = 8192;
    static constexpr int32_t EQ_SLOT = 0;
    // Engine parameter tags of the three point frequencies (Hz).
    static constexpr std::array<int32_t, POINTS> FREQUENCY_TAGS{31, 34, 37};

    MasterEqEditForm();

    bool OnEvent(uint32_t id, void* param) override;
    bool Draw(UIA_PixelSurface& surface, const GP_Region& region) override;
    bool HandleMouse(uint32_t id, void* param) override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // Writes the point's parameter, moves its knob to the stored value and
    // redraws the response.
    void ApplyPointValue(const ParamBinding& binding, float value);

    int32_t GetSelectedPoint() const { return selectedPoint; }
    int32_t GetDraggedPoint() const { return draggedPoint; }
    int32_t GetMarkerX(int32_t point) const { return markerX[static_cast<size_t>(point)]; }
    int32_t GetMarkerY(int32_t point) const { return markerY[static_cast<size_t>(point)]; }
    LabelControl_Kelt* GetDisplay() const { return display; }
    SelectorControl_Kelt* GetKnob(int32_t id) const;
    // The records of a point's knobs.
    static const ParamBinding& FrequencyRecord(int32_t point);
    static const ParamBinding& WidthRecord(int32_t point);
    static const ParamBinding& GainRecord(int32_t point);

protected:
    void FindPageControls() override;

private:
    // Reads the response and the point frequencies, works out the levels
    // and the markers; false when there is no equaliser to show.
    bool ReadResponse(int32_t columns, int32_t height);
    void Press(int32_t x, int32_t y, uint32_t modifiers);
    void EndDrag();

    LabelControl_Kelt* display = nullptr;
    SelectorControl_Kelt* frequencyKnob = nullptr;
    SelectorControl_Kelt* gainKnob = nullptr;
    SelectorControl_Kelt* widthKnob = nullptr;
    int32_t selectedPoint = 0;
    int32_t grabOffsetX = 0;
    int32_t grabOffsetY = 0;
    int32_t draggedPoint = -1;
    std::array<int32_t, POINTS> markerX{};
    std::array<int32_t, POINTS> markerY{};
    // The levels of the columns last read.
    std::array<double, eqdisplay::MAX_COLUMNS> levels{};
    std::array<double, eqdisplay::MAX_COLUMNS> magnitudes{};
};
