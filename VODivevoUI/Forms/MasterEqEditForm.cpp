/*
 * Shows a three-point equaliser curve and lets the user edit it with knobs or by dragging markers.
 * Edits go through the UI model, while the curve comes straight from the engine: Draw calls
 * ReadResponse, which refills levels, markerX and markerY under the editor lock. Press hit-tests
 * against those same marker arrays, so it depends on an earlier successful draw. selectedPoint
 * decides which records the three knobs address, and draggedPoint is -1 unless a drag is running.
 */
#include "VODivevoUI/Forms/MasterEqEditForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Region.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr const char* EQUALIZER = MasterPage::MASTER_EQUALIZER;
using Slot = MasterPage::Slot;

// Only the on/off button is listed, because a bound record is fixed while the knobs' records
// change with selectedPoint.
constexpr ParamBinding BINDINGS[] = {{9, ParamKind::BUTTON, 0, EQUALIZER, "EQ_ON_OFF"}};
constexpr MasterPage::PageSwitch BACK_SWITCHES[] = {{10, Slot::EQ_LIMITER, 2}};
constexpr MasterPage::ToggleKey KEYS[] = {{MasterPage::KEY_F7, &BINDINGS[0]}};

// Per point (bass, mid, treble): the records of the three knobs.
constexpr ParamBinding FREQUENCY_RECORDS[] = {{MasterEqEditForm::FREQUENCY_KNOB, ParamKind::KNOB, 0, EQUALIZER, "B_Freq"},
                                              {MasterEqEditForm::FREQUENCY_KNOB, ParamKind::KNOB, 0, EQUALIZER, "M_Freq"},
                                              {MasterEqEditForm::FREQUENCY_KNOB, ParamKind::KNOB, 0, EQUALIZER, "T_Freq"}};
constexpr ParamBinding WIDTH_RECORDS[] = {{MasterEqEditForm::WIDTH_KNOB, ParamKind::KNOB, 0, EQUALIZER, "B_Bw"},
                                          {MasterEqEditForm::WIDTH_KNOB, ParamKind::KNOB, 0, EQUALIZER, "M_Bw"},
                                          {MasterEqEditForm::WIDTH_KNOB, ParamKind::KNOB, 0, EQUALIZER, "T_Bw"}};
constexpr ParamBinding GAIN_RECORDS[] = {{MasterEqEditForm::GAIN_KNOB, ParamKind::KNOB, 0, EQUALIZER, "Bass"},
                                         {MasterEqEditForm::GAIN_KNOB, ParamKind::KNOB, 0, EQUALIZER, "Mid"},
                                         {MasterEqEditForm::GAIN_KNOB, ParamKind::KNOB, 0, EQUALIZER, "Treble"}};

// Clamps to 0..2 so that the record lookups stay inside their tables: -1 gives the bass entry, 7
// the treble entry.
size_t PointIndex(int32_t point)
{
    return static_cast<size_t>(std::clamp(point, 0, MasterEqEditForm::POINTS - 1));
}

// The editor lock for a read of the engine, tried quietly; true with leave
// set when the caller must unlock.
bool TryEditor(PlayerEditor* editor, bool& leave)
{
    // Without an editor there is nothing to lock: the result is true and leave stays false, so the
    // caller reads but must not unlock. When the lock is refused both are false.
    leave = editor != nullptr && editor->TryLock(true);
    return editor == nullptr || leave;
}
} // namespace

MasterEqEditForm::MasterEqEditForm() : MasterPage(__FILE__, __LINE__, BINDINGS, BACK_SWITCHES, KEYS) {}

const ParamBinding& MasterEqEditForm::FrequencyRecord(int32_t point)
{
    return FREQUENCY_RECORDS[PointIndex(point)];
}

const ParamBinding& MasterEqEditForm::WidthRecord(int32_t point)
{
    return WIDTH_RECORDS[PointIndex(point)];
}

const ParamBinding& MasterEqEditForm::GainRecord(int32_t point)
{
    return GAIN_RECORDS[PointIndex(point)];
}

SelectorControl_Kelt* MasterEqEditForm::GetKnob(int32_t id) const
{
    return id == FREQUENCY_KNOB ? frequencyKnob : id == WIDTH_KNOB ? widthKnob : id == GAIN_KNOB ? gainKnob : nullptr;
}

void MasterEqEditForm::FindPageControls()
{
    display = Require<LabelControl_Kelt>(DISPLAY);
    frequencyKnob = Require<SelectorControl_Kelt>(FREQUENCY_KNOB);
    gainKnob = Require<SelectorControl_Kelt>(GAIN_KNOB);
    widthKnob = Require<SelectorControl_Kelt>(WIDTH_KNOB);
    // The binding table does not cover the knobs, so the page registers itself as their listener
    // to receive their changes in OnControlEvent.
    for (SelectorControl_Kelt* knob : {frequencyKnob, widthKnob, gainKnob})
        knob->AddListener(this);
}

void MasterEqEditForm::ApplyPointValue(const ParamBinding& binding, float value)
{
    if (PlayerUIModel* model = GetModel())
        model->SetParameter(binding, GetProgramIndex(), value);
    RefreshBinding(binding);
    if (display != nullptr)
        display->Invalidate(0);
}

void MasterEqEditForm::Refresh()
{
    MasterPage::Refresh();
    PlayerUIModel* model = GetModel();
    // FindPageControls fills the display and all knobs in one go, so a set frequencyKnob vouches
    // for the other three pointers used below.
    if (model == nullptr || frequencyKnob == nullptr)
        return;
    bool leave = false;
    if (!EnterModel(leave))
        return;
    const int32_t p = GetProgramIndex();
    frequencyKnob->SetValue(model->GetParameter(FrequencyRecord(selectedPoint), p, false));
    widthKnob->SetValue(model->GetParameter(WidthRecord(selectedPoint), p, false));
    gainKnob->SetValue(model->GetParameter(GainRecord(selectedPoint), p, false));
    LeaveModel(leave);
    // The response follows whatever the refresh was for (a preset, a knob).
    display->Invalidate(0);
}

bool MasterEqEditForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = MasterPage::OnControlEvent(controlId, eventId, payload);
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return answer;
    // The same knob writes a different parameter for each point: with selectedPoint 2 the
    // frequency knob addresses T_Freq, with 0 it addresses B_Freq.
    const ParamBinding* record = controlId == FREQUENCY_KNOB ? &FrequencyRecord(selectedPoint)
                                 : controlId == WIDTH_KNOB   ? &WidthRecord(selectedPoint)
                                 : controlId == GAIN_KNOB    ? &GainRecord(selectedPoint)
                                                             : nullptr;
    if (record == nullptr)
        return answer;
    // A record was found, so controlId is one of the three knobs and GetKnob cannot return its
    // nullptr.
    ApplyPointValue(*record, GetKnob(controlId)->GetValue());
    return true;
}

bool MasterEqEditForm::OnEvent(uint32_t id, void* param)
{
    // The form window's capture loss ends a drag.
    if (id == UIA_Event::CONTROL_CHANGED && display != nullptr && GetCapturedControl() == display)
        EndDrag();
    return MasterPage::OnEvent(id, param);
}

void MasterEqEditForm::EndDrag()
{
    // Cleared first and in every case, so later mouse moves are ignored even when the capture
    // already belongs to another control.
    draggedPoint = -1;
    // A knob's own drag keeps its capture.
    if (GetCapturedControl() == display)
        ReleaseCapture();
}

bool MasterEqEditForm::ReadResponse(int32_t columns, int32_t height)
{
    Engine* engine = GetEngine();
    if (engine == nullptr)
        return false;
    bool leave = false;
    if (!TryEditor(GetEditor(), leave))
        return false;
    // columns must not exceed MAX_COLUMNS, the size of magnitudes and levels; Draw limits it
    // before calling. A negative result is taken as no response to show.
    bool shown = engine->GetFilterResponse(OUTPUT_INDEX, -1, EQ_SLOT, columns, magnitudes.data()) >= 0;
    std::array<double, POINTS> frequencies{};
    if (shown)
        for (size_t k = 0; k < frequencies.size(); ++k)
            frequencies[k] = engine->GetEngineParameter(OUTPUT_INDEX, FREQUENCY_TAGS[k], 1, 0, -1, -1).f;
    // Only a lock taken above is released; without an editor leave is false and GetEditor() is
    // null. The loops below work on copied values and need no lock.
    if (leave)
        GetEditor()->Unlock();
    if (!shown)
        return false;
    for (size_t i = 0; i < static_cast<size_t>(columns); ++i)
        levels[i] = eqdisplay::LevelOf(magnitudes[i]);
    for (size_t k = 0; k < frequencies.size(); ++k)
    {
        // The column also serves as an index into levels, which puts each marker on the curve at
        // its own frequency. It therefore has to lie within the columns just read.
        markerX[k] = eqdisplay::MarkerColumn(frequencies[k], columns);
        markerY[k] = eqdisplay::MarkerHeight(levels[static_cast<size_t>(markerX[k])], height);
    }
    return true;
}

bool MasterEqEditForm::Draw(UIA_PixelSurface& surface, const GP_Region& region)
{
    const bool answer = MasterPage::Draw(surface, region);
    if (display == nullptr || !IsShown())
        return answer;
    const GP_Rect rect = display->GetRect();
    // Leaves before the engine is read or locked when the repaint does not touch the display.
    if (rect.IsEmpty() || region.ClassifyRect(rect) == GP_Region::OUTSIDE)
        return answer;
    // Keeps a wide display within the fixed buffers that ReadResponse fills.
    const int32_t columns = std::min(rect.Width(), eqdisplay::MAX_COLUMNS);
    if (!ReadResponse(columns, rect.Height()))
        return answer;
    // Only the update region is drawn again, and never outside the display:
    // the translucent fill must not pile up on pixels that were not redrawn.
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    const std::span<const double> shownLevels(levels.data(), static_cast<size_t>(columns));
    region.ForEachRect([&](const GP_Rect& part) {
        GP_Rect clip = part.Intersection(rect);
        // A clip already set on the surface still applies, so each part is cut down to it as well.
        if (saved.clipOn)
            clip = clip.Intersection(saved.clipRect);
        if (clip.IsEmpty())
            return;
        surface.SetClipRect(clip);
        eqdisplay::Draw(surface, rect, shownLevels, markerX, markerY, selectedPoint);
    });
    // The loop leaves the clip at the last part drawn, so the state found on entry is put back for
    // whatever draws next.
    saved.Restore();
    return answer;
}

// Works in two passes around each marker's anchor, its column from the left edge and its height up
// from the bottom. The first pass stores the offset from the pointer to the nearest anchor, the
// second adds it and looks for the marker hit. With left 10, bottom 110 and a marker at (50, 40)
// the anchor is (60, 70); a press at (64, 75) stores (-4, -5) and tests exactly (60, 70). The
// caller must have checked display.
void MasterEqEditForm::Press(int32_t x, int32_t y, uint32_t modifiers)
{
    const GP_Rect rect = display->GetRect();
    // The offsets stay 0 for a press outside the display, so such a press is tested where it
    // really is and not pulled to a marker.
    grabOffsetX = 0;
    grabOffsetY = 0;
    if (!rect.IsEmpty() && rect.Contains(x, y))
    {
        // The nearest marker anchor; an earlier point wins a tie.
        int64_t nearest = INT64_MAX;
        for (size_t k = 0; k < POINTS; ++k)
        {
            const int64_t dx = static_cast<int64_t>(rect.left) + markerX[k] - x;
            const int64_t dy = static_cast<int64_t>(rect.bottom) - markerY[k] - y;
            // The distance is cut to a whole number, so near-equal distances count as ties:
            // offsets (3, 4) and (3, 5) both give 5.
            const auto d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            if (d < nearest)
            {
                nearest = d;
                grabOffsetX = static_cast<int32_t>(dx);
                grabOffsetY = static_cast<int32_t>(dy);
            }
        }
    }
    const int64_t px = static_cast<int64_t>(x) + grabOffsetX;
    const int64_t py = static_cast<int64_t>(y) + grabOffsetY;
    for (int32_t k = 0; k < POINTS; ++k)
    {
        const int64_t left = static_cast<int64_t>(rect.left) + markerX[static_cast<size_t>(k)];
        const int64_t top = static_cast<int64_t>(rect.bottom) - markerY[static_cast<size_t>(k)];
        // The box extends right and down from the anchor and includes its left and top edges, so a
        // point moved exactly onto the anchor is a hit.
        if (px < left || px >= left + eqdisplay::MARKER_SIZE || py < top || py >= top + eqdisplay::MARKER_SIZE)
            continue;
        SetCapture(display);
        const bool changed = selectedPoint != k;
        draggedPoint = k;
        selectedPoint = k;
        // Has to follow the assignment of selectedPoint, since Refresh uses it to choose the
        // values loaded into the knobs.
        Refresh();
        if (changed)
            InvalidateAll();
        if ((modifiers & UIA_Modifier::CTRL) != 0)
        {
            if (PlayerUIModel* model = GetModel())
                model->SetParameter(GainRecord(k), GetProgramIndex(), 0.0f);
            RefreshBinding(GainRecord(k));
            display->Invalidate(0);
            EndDrag();
        }
    }
}

bool MasterEqEditForm::HandleMouse(uint32_t id, void* param)
{
    const bool answer = MasterPage::HandleMouse(id, param);
    if (display == nullptr || param == nullptr)
        return answer;
    if (id == UIA_Event::MOUSE_MOVE)
    {
        // Moves count only during a drag that Press began.
        if (draggedPoint < 0)
            return answer;
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        const GP_Rect rect = display->GetRect();
        const double width = rect.Width();
        const double height = rect.Height();
        if (width <= 0.0 || height <= 0.0)
            return answer;
        // Adding the grab offset keeps the marker at the same distance from the pointer as when it
        // was pressed, so it does not jump at the first move.
        const double ax = static_cast<double>(move->x) + grabOffsetX;
        const double ay = static_cast<double>(move->y) + grabOffsetY;
        // Pointer positions left of or below the display count as its edge. With width 200, a
        // point 53 right of the left edge gives (53 - 3) / 200 = 0.25 as the frequency value.
        const double px = std::max(ax - rect.left, 0.0) - 3.0;
        const double py = std::max(rect.bottom - ay, 0.0);
        // During a drag selectedPoint equals draggedPoint, because Press sets both together.
        ApplyPointValue(FrequencyRecord(selectedPoint), static_cast<float>(std::clamp(px / width, 0.0, 1.0)));
        // Maps the height to -1..1 with 0 in the middle. With height 100, a point 47 above the
        // bottom gives 2 * 50 / 100 - 1 = 0, and one 72 above gives 0.5.
        ApplyPointValue(GainRecord(selectedPoint),
                        static_cast<float>(std::clamp(2.0 * (py + 3.0) / height - 1.0, -1.0, 1.0)));
        return answer;
    }
    if (id != UIA_Event::MOUSE_BUTTON)
        return answer;
    const auto* button = static_cast<const UIA_MouseButtonEvent*>(param);
    // Button 1 with an action other than 2 is a press; every other button event falls through and
    // ends the drag.
    if (button->button == 1 && button->action != 2)
    {
        Press(button->x, button->y, button->modifiers);
        return answer;
    }
    EndDrag();
    return answer;
}
