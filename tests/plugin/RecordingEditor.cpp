/*
 * Draws a plain keyboard picture in a GUI form and logs the events that reach it, so that tests
 * can see what the shell delivered. The editor's constructor builds one form around one panel; the
 * panel turns each timer, mouse and key event into a log entry in the editor and marks only the
 * changed area for repainting. The editor's tick count and the panel's list of presses are the
 * state the next drawing reads. The panel keeps a reference to its editor, so the form has to go
 * before the editor does. A scope object makes the shell create these editors by swapping one
 * hook.
 */
#include "tests/plugin/RecordingEditor.h"

#include "kelt/src/Controls/Control_Kelt.h"
#include "plugin/ShellEditor.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

namespace plugintest
{

namespace
{
constexpr uint32_t BACKGROUND = 0xFF1E2329;
constexpr uint32_t BAND = 0xFF2F3B48;
constexpr uint32_t LANE = 0xFF24303B;
constexpr uint32_t MARKER = 0xFF4FA3D9;
constexpr uint32_t WHITE_KEY = 0xFFF2F2F2;
constexpr uint32_t BLACK_KEY = 0xFF111111;
constexpr uint32_t PRESS_MARK = 0xFFE0A030;
constexpr int32_t BAND_HEIGHT = 48;
constexpr int32_t LANE_TOP = 16;
constexpr int32_t LANE_HEIGHT = 16;
constexpr int32_t MARKER_STEP = 16;
constexpr int32_t MARKER_SIZE = 12;
constexpr int32_t KEYBOARD_TOP = 300;
constexpr int32_t OCTAVES = 5;
// 35 keys of 18 pixels take 630 of the 640 pixels, which leaves a margin of 5 on each side.
constexpr int32_t WHITE_KEYS = 7 * OCTAVES;
constexpr int32_t KEY_WIDTH = 18;
constexpr int32_t BLACK_WIDTH = 11;
constexpr int32_t BLACK_HEIGHT = 56;
constexpr int32_t MARK_SIZE = 5;
// Dirty bits of the panel: the lane, and the press marks.
constexpr uint32_t DIRTY_LANE = 0x10000;
// Each flag is a bit of its own, so one request can carry both. Neither may be part of ALL_DIRTY,
// or GetDirtyRegion would pass the request to the base class.
constexpr uint32_t DIRTY_MARKS = 0x20000;

// The panel that draws the picture and records the events for its window.
class RecordingPanel : public Control_Kelt
{
public:
    explicit RecordingPanel(RecordingEditor& owner) : owner(owner)
    {
        rect = GP_Rect{0, 0, RecordingEditor::WIDTH, RecordingEditor::HEIGHT};
        transparent = false;
        id = 1;
    }

    void SetContainer(Form_Kelt* form) override
    {
        // The base attaches the panel before the timer is requested; detaching goes the other way
        // round.
        Control_Kelt::SetContainer(form);
        // A second call while the timer runs must not start another one, or ticks would be counted
        // twice.
        if (!ticking)
            StartTimer(0, 0);
        ticking = true;
    }
    void DetachContainer() override
    {
        if (ticking)
            StopTimer(0);
        ticking = false;
        Control_Kelt::DetachContainer();
    }

    bool GetDirtyRegion(GP_Region& region, uint32_t mask) override
    {
        // A full repaint, or a request without bits, gets the base class's answer; only the
        // panel's own bits are narrowed down below.
        if ((mask & ALL_DIRTY) != 0 || mask == 0)
            return Control_Kelt::GetDirtyRegion(region, mask);
        region.SetEmpty();
        GP_Region part;
        if ((mask & DIRTY_LANE) != 0)
        {
            part.SetRect(GP_Rect{0, LANE_TOP, RecordingEditor::WIDTH, LANE_TOP + LANE_HEIGHT});
            GP_Region::Union(region, region, part);
        }
        if ((mask & DIRTY_MARKS) != 0)
            for (const GP_Point& p : newMarks)
            {
                // The square reaches 5 pixels each way and so covers the 5-pixel mark: for x = 100
                // it spans 95 to 105, while the mark fills 98 to 102.
                part.SetRect(GP_Rect{p.x - MARK_SIZE, p.y - MARK_SIZE, p.x + MARK_SIZE, p.y + MARK_SIZE});
                GP_Region::Union(region, region, part);
            }
        // Asking uses the new marks up, so a second query no longer reports them. The full list
        // still draws them.
        newMarks.clear();
        return !region.IsEmpty();
    }

    void DrawContent(UIA_PixelSurface& surface) override
    {
        // Everything is redrawn from the current state, back to front: later rectangles cover
        // earlier ones, so the black keys must follow the white ones.
        surface.FillRect(0, 0, RecordingEditor::WIDTH, RecordingEditor::HEIGHT, BACKGROUND);
        surface.FillRect(0, 0, RecordingEditor::WIDTH, BAND_HEIGHT, BAND);
        const int32_t left = (RecordingEditor::WIDTH - WHITE_KEYS * KEY_WIDTH) / 2;
        const int32_t keyHeight = RecordingEditor::HEIGHT - KEYBOARD_TOP - 8;
        // One pixel less than the key's pitch leaves a dark line between neighbours.
        for (int32_t k = 0; k < WHITE_KEYS; ++k)
            surface.FillRect(left + k * KEY_WIDTH, KEYBOARD_TOP, KEY_WIDTH - 1, keyHeight, WHITE_KEY);
        for (int32_t k = 0; k < WHITE_KEYS; ++k)
        {
            const int32_t step = k % 7; // a black key after C, D, F, G and A
            if (step == 2 || step == 6)
                continue;
            // Centres the black key on the gap between two white ones: for k = 0 the gap is at x =
            // 22 and the key covers 17 to 27.
            surface.FillRect(left + (k + 1) * KEY_WIDTH - BLACK_WIDTH / 2 - 1, KEYBOARD_TOP, BLACK_WIDTH,
                             BLACK_HEIGHT, BLACK_KEY);
        }
        // (640 - 32) / 16 = 38 positions, from x = 16 to 608; tick 38 starts again at 16.
        const int32_t positions = (RecordingEditor::WIDTH - 2 * MARKER_STEP) / MARKER_STEP;
        surface.FillRect(0, LANE_TOP, RecordingEditor::WIDTH, LANE_HEIGHT, LANE);
        surface.FillRect(MARKER_STEP + (owner.GetTicks() % positions) * MARKER_STEP,
                         LANE_TOP + (LANE_HEIGHT - MARKER_SIZE) / 2, MARKER_SIZE, MARKER_SIZE, MARKER);
        for (const GP_Point& p : marks)
            surface.FillRect(p.x - MARK_SIZE / 2, p.y - MARK_SIZE / 2, MARK_SIZE, MARK_SIZE, PRESS_MARK);
    }

    bool OnEvent(uint32_t eventId, void* param) override
    {
        using Event = RecordingEditor::Event;
        // The cases below read through param, so null is refused early. The timer is let through
        // because its case does not use it.
        if (param == nullptr && eventId != UIA_Event::TIMER)
            return false;
        switch (eventId)
        {
        case UIA_Event::TIMER:
            // Counted before the lane is invalidated, so the repaint shows the new position.
            owner.CountTick();
            owner.Record(Event{eventId, 0, 0, 0, 0});
            Invalidate(DIRTY_LANE);
            return true;
        case UIA_Event::MOUSE_BUTTON: {
            const auto* e = static_cast<const UIA_MouseButtonEvent*>(param);
            owner.Record(Event{eventId, e->x, e->y, e->button, e->action});
            if (e->action == 1 || e->action == 3)
            {
                // One list serves all later drawings, the other only the next dirty region.
                marks.push_back(GP_Point{e->x, e->y});
                newMarks.push_back(GP_Point{e->x, e->y});
                Invalidate(DIRTY_MARKS);
            }
            return true;
        }
        case UIA_Event::MOUSE_MOVE: {
            const auto* e = static_cast<const UIA_MouseMoveEvent*>(param);
            owner.Record(Event{eventId, e->x, e->y, e->modifiers, 0});
            return true;
        }
        case UIA_Event::MOUSE_WHEEL: {
            const auto* e = static_cast<const UIA_MouseWheelEvent*>(param);
            // The use of code and extra depends on the event: a move puts its modifiers in code,
            // while the wheel needs code for its delta and puts them in extra.
            owner.Record(Event{eventId, e->x, e->y, static_cast<uint32_t>(e->delta), e->modifiers});
            return true;
        }
        case UIA_Event::KEY_DOWN: {
            const auto* e = static_cast<const UIA_KeyDownEvent*>(param);
            owner.Record(Event{eventId, 0, 0, e->keyCode, e->firstPress});
            // The key is logged either way; the answer only decides whether it counts as handled.
            return owner.TakesKeys();
        }
        case UIA_Event::KEY_UP: {
            const auto* e = static_cast<const UIA_KeyUpEvent*>(param);
            owner.Record(Event{eventId, 0, 0, e->keyCode, 0});
            return false;
        }
        case UIA_Event::CHARACTER:
            owner.Record(Event{eventId, 0, 0, static_cast<const UIA_CharacterEvent*>(param)->character, 0});
            return false;
        default:
            return Control_Kelt::OnEvent(eventId, param);
        }
    }

private:
    RecordingEditor& owner;
    std::vector<GP_Point> marks;
    std::vector<GP_Point> newMarks;
    bool ticking = false;
};
} // namespace

RecordingEditor::RecordingEditor()
{
    // The window owns its forms, so the form allocated below is not deleted here.
    SetOwnsForms(true);
    auto* form = new Form_Kelt;
    form->SetSize(GP_Size{WIDTH, HEIGHT});
    form->GetBackground().SetColour(BACKGROUND);
    form->AddControl(new RecordingPanel(*this));
    form->OnLoaded();
    AppendForm(form, true);
    UpdateLayout(GetSurface(), false);
}

RecordingEditor::~RecordingEditor()
{
    // Done while the editor's members still exist, because the panel being removed refers to them.
    RemoveAll();
}

void RecordingEditor::Record(const Event& event)
{
    // When 256 events are held, the oldest makes room for the new one, so the log stays in order
    // of arrival.
    if (events.size() >= EVENT_LOG)
        events.erase(events.begin());
    events.push_back(event);
}

void RecordingEditor::OnPainted(void*)
{
    ++drawOvers;
    // Read during the call, since the depth describes the drawing in progress.
    drawOverDepth = GetBusyDepth();
}

ScopedRecordingEditors::ScopedRecordingEditors() : previous(GetPlayerUIHooks())
{
    // Starts from the installed hooks, so all but the editor's creation stay as they were.
    PlayerUIHooks hooks = previous;
    hooks.createEditor = [] {
        auto* editor = new RecordingEditor();
        // One object fills both roles, converted to a different base for each where the types ask
        // for it.
        return PlayerUIHooks::Editor{editor, editor};
    };
    SetPlayerUIHooks(hooks);
}

ScopedRecordingEditors::~ScopedRecordingEditors()
{
    // Puts back what was installed at construction, so nested scopes must end in reverse order.
    SetPlayerUIHooks(previous);
}

RecordingEditor* RecordingContent(const ShellEditor* editor)
{
    // The cast gives null for a window of another type as well as for no window.
    return editor == nullptr ? nullptr : dynamic_cast<RecordingEditor*>(editor->GetFormWindow());
}

} // namespace plugintest
