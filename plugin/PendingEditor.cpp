/*
 * Paints a plain picture into the form window's surface and answers UIA events against it. The
 * constructor draws the whole picture once; later changes go straight into the same pixels, and
 * InvalidateRect then asks the host to show the changed part. OnEvent logs the events it knows in
 * a bounded list, and its result tells the sender whether the event counts as handled.
 */
#include "plugin/PendingEditor.h"

#include "uia/src/UIA_Events.h"

namespace placeholder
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
constexpr int32_t WHITE_KEYS = 7 * OCTAVES;
constexpr int32_t KEY_WIDTH = 18;
constexpr int32_t BLACK_WIDTH = 11;
constexpr int32_t BLACK_HEIGHT = 56;
constexpr int32_t MARK_SIZE = 5;
} // namespace

PlayerEditorWindow::PlayerEditorWindow() : FormWindow(WIDTH, HEIGHT)
{
    Draw();
}

void PlayerEditorWindow::Draw()
{
    surface.FillRect(0, 0, WIDTH, HEIGHT, BACKGROUND);
    surface.FillRect(0, 0, WIDTH, BAND_HEIGHT, BAND);
    // Centres the keyboard: 35 white keys of 18 pixels take 630 of the 640, so left is 5. The 8 is
    // the margin below the keys, which makes them 92 high.
    const int32_t left = (WIDTH - WHITE_KEYS * KEY_WIDTH) / 2;
    const int32_t keyHeight = HEIGHT - KEYBOARD_TOP - 8;
    for (int32_t k = 0; k < WHITE_KEYS; ++k)
        surface.FillRect(left + k * KEY_WIDTH, KEYBOARD_TOP, KEY_WIDTH - 1, keyHeight, WHITE_KEY);
    for (int32_t k = 0; k < WHITE_KEYS; ++k)
    {
        const int32_t step = k % 7; // a black key after C, D, F, G and A
        if (step == 2 || step == 6)
            continue;
        // Centres the black key on the one-pixel gap after white key k: for k = 0 the gap is at x
        // = 22 and the key covers 17 to 27. The last white key has step 6, so no black key sticks
        // out on the right.
        surface.FillRect(left + (k + 1) * KEY_WIDTH - BLACK_WIDTH / 2 - 1, KEYBOARD_TOP, BLACK_WIDTH,
                         BLACK_HEIGHT, BLACK_KEY);
    }
    DrawTickMarker();
}

void PlayerEditorWindow::DrawTickMarker()
{
    // With one step kept free at either side there are 38 positions: x runs from 16 to 608 and is
    // back at 16 on tick 38. Filling the lane first wipes the previous marker.
    const int32_t positions = (WIDTH - 2 * MARKER_STEP) / MARKER_STEP;
    surface.FillRect(0, LANE_TOP, WIDTH, LANE_HEIGHT, LANE);
    surface.FillRect(MARKER_STEP + (ticks % positions) * MARKER_STEP,
                     LANE_TOP + (LANE_HEIGHT - MARKER_SIZE) / 2, MARKER_SIZE, MARKER_SIZE, MARKER);
}

void PlayerEditorWindow::Record(const Event& event)
{
    if (events.size() >= EVENT_LOG)
        events.erase(events.begin());
    events.push_back(event);
}

void PlayerEditorWindow::UpdateLayout(int32_t)
{
    ++layouts;
}

void PlayerEditorWindow::DrawOver(UIA_DrawContext&)
{
    ++drawOvers;
    drawOverDepth = GetPaintDepth();
}

bool PlayerEditorWindow::OnEvent(uint32_t id, void* param)
{
    // Tested ahead of the switch because the mouse and key cases read through param; a timer event
    // without one is not counted either.
    if (param == nullptr)
        return false;
    switch (id)
    {
    case UIA_Event::TIMER:
        ++ticks;
        Record(Event{id, 0, 0, 0, 0});
        DrawTickMarker();
        InvalidateRect(GP_Rect{0, LANE_TOP, WIDTH, LANE_TOP + LANE_HEIGHT});
        return true;
    case UIA_Event::MOUSE_BUTTON:
    {
        const auto* e = static_cast<const UIA_MouseButtonEvent*>(param);
        Record(Event{id, e->x, e->y, e->button, e->action});
        if (e->action == 1 || e->action == 3)
        {
            // The mark is centred on the point: a press at x = 100 fills 98 to 102. The
            // invalidated rectangle is wider than that, so it covers the mark whole.
            surface.FillRect(e->x - MARK_SIZE / 2, e->y - MARK_SIZE / 2, MARK_SIZE, MARK_SIZE, PRESS_MARK);
            InvalidateRect(GP_Rect{e->x - MARK_SIZE, e->y - MARK_SIZE, e->x + MARK_SIZE, e->y + MARK_SIZE});
        }
        return true;
    }
    case UIA_Event::MOUSE_MOVE:
    {
        const auto* e = static_cast<const UIA_MouseMoveEvent*>(param);
        Record(Event{id, e->x, e->y, e->modifiers, 0});
        return true;
    }
    case UIA_Event::MOUSE_WHEEL:
    {
        const auto* e = static_cast<const UIA_MouseWheelEvent*>(param);
        // The unsigned field holds a negative delta modulo 2^32, so -120 is logged as 4294967176.
        Record(Event{id, e->x, e->y, static_cast<uint32_t>(e->delta), e->modifiers});
        return true;
    }
    case UIA_Event::KEY_DOWN:
    {
        const auto* e = static_cast<const UIA_KeyDownEvent*>(param);
        Record(Event{id, 0, 0, e->keyCode, e->firstPress});
        return takesKeys;
    }
    case UIA_Event::KEY_UP:
    {
        const auto* e = static_cast<const UIA_KeyUpEvent*>(param);
        Record(Event{id, 0, 0, e->keyCode, 0});
        return false;
    }
    case UIA_Event::CHARACTER:
        Record(Event{id, 0, 0, static_cast<const UIA_CharacterEvent*>(param)->character, 0});
        return false;
    default:
        return false;
    }
}

PlayerEditorWindow* CreatePlayerEditor()
{
    return new PlayerEditorWindow();
}

} // namespace placeholder
