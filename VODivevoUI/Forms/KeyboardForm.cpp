/*
 * Turns mouse gestures on the keys and wheels into engine events, and engine state back into wheel
 * positions. OnControlEvent takes the mouse record out of a notification, works out note and
 * velocity, and posts them for the selected program; the entry in sounding lets the release find
 * its note again. OnEvent brings the wheels in line with the engine on each tick, except for a
 * wheel whose held flag is set. OnLoaded must have found the controls before either direction
 * works.
 */
#include "VODivevoUI/Forms/KeyboardForm.h"

#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int32_t MAX_SHIFT = 3;
// These kinds travel in the same argument of PostMidiEvent as a note number, so they start just
// above the notes 0 to 127.
constexpr int32_t KIND_PITCH_BEND = 128;
constexpr int32_t KIND_MODULATION = 129;

// The mouse record a switch or selector notification carries; null when it
// came from something else.
const UIA_MouseButtonEvent* MouseOf(void* payload)
{
    if (payload == nullptr)
        return nullptr;
    // Every notification record starts with the source event and its record.
    const auto* notify = static_cast<const SwitchNotify_Kelt*>(payload);
    if (notify->sourceEvent != UIA_Event::MOUSE_BUTTON || notify->sourceRecord == nullptr)
        return nullptr;
    return static_cast<const UIA_MouseButtonEvent*>(notify->sourceRecord);
}
} // namespace

// Control ids do not follow the order of the keys, hence the search: id 7 is key 0 and id 33 is
// key 7.
int32_t KeyboardForm::KeyIndexOf(int32_t controlId)
{
    for (int32_t i = 0; i < KEYS; ++i)
        if (KEY_IDS[static_cast<size_t>(i)] == controlId)
            return i;
    return -1;
}

// f runs from 0 at the bottom to 1 at the top, and the velocity falls with its square. On a key
// from 0 to 100, a hit at 50 gives f = 0.5, 126 x 0.775 = 97.65, cut to 97, plus 1 = 98. The ends
// overshoot to 133 and -5 and are limited to 127 and 1, so a hit never yields 0, which would end
// the note. A key without height gives 127.
int32_t KeyboardForm::VelocityAt(int32_t y, int32_t top, int32_t bottom)
{
    if (bottom <= top)
        return 127;
    // A hit outside the key (a drag beyond its ends) counts as its nearer
    // end, so the curve neither turns back nor leaves the integer range.
    const double f = std::clamp(static_cast<double>(bottom) - y, 0.0, static_cast<double>(bottom) - top) /
                     (static_cast<double>(bottom) - top);
    const auto v = static_cast<int32_t>(126.0 * (1.1 * (1.0 - f * f) - 0.05));
    return std::clamp(v + 1, 1, 127);
}

int32_t KeyboardForm::SelectedProgram() const
{
    return GetModel() == nullptr ? -1 : PlayerUIModel::ProgramIndexOfChannel(GetModel()->GetSelectedChannel());
}

void KeyboardForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    const char* selectorType = SelectorControl_Kelt::GetTypeNameStatic();
    octaveLabel =
        static_cast<LabelControl_Kelt*>(RequireControl(OCTAVE_LABEL, LabelControl_Kelt::GetTypeNameStatic()));
    octaveUp = static_cast<SwitchControl_Kelt*>(RequireControl(OCTAVE_UP, switchType));
    octaveDown = static_cast<SwitchControl_Kelt*>(RequireControl(OCTAVE_DOWN, switchType));
    octaveUp->AddListener(this);
    octaveDown->AddListener(this);
    for (int32_t i = 0; i < KEYS; ++i)
    {
        auto* key = static_cast<SwitchControl_Kelt*>(RequireControl(KEY_IDS[static_cast<size_t>(i)], switchType));
        key->AddListener(this);
        key->SetMode(1);
        // The position in keys matches the one in KEY_IDS and is also the key's distance in
        // semitones from the lowest note.
        keys[static_cast<size_t>(i)] = key;
    }
    pitchWheel = static_cast<SelectorControl_Kelt*>(RequireControl(PITCH_WHEEL, selectorType));
    modWheel = static_cast<SelectorControl_Kelt*>(RequireControl(MOD_WHEEL, selectorType));
    pitchWheel->AddListener(this);
    modWheel->AddListener(this);
    pitchWheel->SetValue(0.0f);
}

void KeyboardForm::Refresh()
{
    BaseForm::Refresh();
    if (octaveLabel == nullptr)
        return;
    char text[16];
    // The format supplies the minus sign itself, so only positive shifts need a sign added: "+2",
    // "0", "-1".
    std::snprintf(text, sizeof text, "%s%d", octaveShift >= 1 ? "+" : "", octaveShift);
    octaveLabel->SetText(text);
    // A switch is set while a step in its direction is left; at a shift of 3 the upper one goes to
    // 0.
    octaveUp->SetState(octaveShift < MAX_SHIFT ? 1 : 0);
    octaveDown->SetState(octaveShift > -MAX_SHIFT ? 1 : 0);
}

bool KeyboardForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool handled = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != ControlListener_Kelt::CHANGED)
        return handled;
    Engine* engine = GetEngine();
    const int32_t p = SelectedProgram();
    const UIA_MouseButtonEvent* mouse = MouseOf(payload);
    if (const int32_t i = KeyIndexOf(controlId); i >= 0)
    {
        if (mouse == nullptr)
            return true;
        // Action 2 is the release. A record for another button also counts as not pressed and ends
        // the key's note.
        const bool pressed = mouse->button == 1 && mouse->action != 2;
        Sounding& held = sounding[static_cast<size_t>(i)];
        if (!pressed)
        {
            // The release ends what the press started.
            if (engine != nullptr && held.note >= 0)
                engine->PostMidiEvent(held.programIndex, held.note, 0, false);
            held = Sounding{};
            return true;
        }
        // This test stands after the release branch, so a held note can still be ended when no
        // program is selected any more.
        if (engine == nullptr || p < 0)
            return true;
        const int32_t note = LOWEST_NOTE + i + 12 * octaveShift;
        // With a shift of 3, key 55 reaches 36 + 55 + 36 = 127 and the keys above it stay silent.
        // Without the limit, key 56 would send 128, which is the pitch bend kind.
        if (note < 0 || note > 127)
            return true;
        SwitchControl_Kelt* key = keys[static_cast<size_t>(i)];
        // The mouse record is in the form's coordinates, as the key's rectangle.
        const int32_t velocity = VelocityAt(mouse->y, key->GetRect().top, key->GetRect().bottom);
        // A further press record may come before the release. The earlier note has to end first,
        // because its entry is about to be overwritten and nothing else remembers it.
        if (held.note >= 0)
            engine->PostMidiEvent(held.programIndex, held.note, 0, false);
        engine->PostMidiEvent(p, note, velocity, false);
        held = Sounding{p, note};
        return true;
    }
    if (controlId == OCTAVE_UP || controlId == OCTAVE_DOWN)
    {
        if (controlId == OCTAVE_UP && octaveShift < MAX_SHIFT)
            ++octaveShift;
        else if (controlId == OCTAVE_DOWN && octaveShift > -MAX_SHIFT)
            --octaveShift;
        Refresh();
        return true;
    }
    if (controlId == PITCH_WHEEL)
    {
        if (mouse != nullptr)
        {
            // On release the wheel goes back to 0 before its value is read below, so the event
            // posted is a bend of 0 and not the last dragged position.
            pitchWheelHeld = mouse->button == 1 && mouse->action != 2;
            if (!pitchWheelHeld)
                pitchWheel->SetValue(0.0f);
        }
        // The fraction is cut off: a wheel at 0.5 sends 4095, at -1 it sends -8191.
        if (engine != nullptr && p >= 0)
            engine->PostMidiEvent(p, KIND_PITCH_BEND, static_cast<int32_t>(8191.0f * pitchWheel->GetValue()), false);
        return true;
    }
    if (controlId == MOD_WHEEL)
    {
        // Unlike the pitch wheel, this one keeps its position when released; 0.5 sends 63.
        if (mouse != nullptr)
            modWheelHeld = mouse->button == 1 && mouse->action != 2;
        if (engine != nullptr && p >= 0)
            engine->PostMidiEvent(p, KIND_MODULATION, static_cast<int32_t>(127.0f * modWheel->GetValue()), false);
        return true;
    }
    return handled;
}

bool KeyboardForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    if (id != UIA_Event::TIMER || pitchWheel == nullptr)
        return answer;
    float modulation = 0.0f;
    float bend = 0.0f;
    Engine* engine = GetEngine();
    // Channel state is read by slot, whereas events are posted by program index; the two come from
    // different mappings of the selected channel and must not be swapped. Without a slot both
    // wheels go to 0.
    const int32_t slot = GetModel() == nullptr ? -1 : PlayerUIModel::SlotOfChannel(GetModel()->GetSelectedChannel());
    if (engine != nullptr && slot >= 0)
        engine->GetMidiChannelState(slot, modulation, bend);
    // Without the held flags, a tick during a drag would pull the wheel away from the mouse to the
    // engine's value.
    if (!modWheelHeld)
        modWheel->SetValue(modulation);
    if (!pitchWheelHeld)
        pitchWheel->SetValue(bend);
    return answer;
}
