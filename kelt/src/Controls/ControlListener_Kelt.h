#pragma once

// What a control tells the parties that watch it (forms of the player, lists,
// menus). Notification payloads begin with {uint32 source event id, pointer
// to that event's record}, followed by the control class's own fields.
//
// Event ids: 100001 the user changed the control; 100002 the focus changed
// ({int32 0, int32 0, bool focused}); 100003 a point ({int32 x, int32 y});
// 100004 an edit begins ({uint32 source event, pointer to its record});
// 100005 an edit ends (the same record); 100101 a menu closes or is about
// to open. GUI thread only.

#include <cstdint>

class ControlListener_Kelt
{
public:
    static constexpr uint32_t CHANGED = 100001;
    static constexpr uint32_t FOCUS_CHANGED = 100002;
    static constexpr uint32_t POINT = 100003;
    static constexpr uint32_t FOCUS_MOVED = 100004;
    static constexpr uint32_t EDIT_BEGAN = 100004;
    static constexpr uint32_t EDIT_ENDED = 100005;
    static constexpr uint32_t MENU_EVENT = 100101;

    virtual ~ControlListener_Kelt() = default;
    // True when the listener handled the event.
    virtual bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) = 0;
};

// The payload of 100002.
struct ControlFocusRecord_Kelt
{
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    bool focused = false;
};

// The payload of 100004 as the form window sends it to the controls: the
// control that now holds the focus, or none.
struct ControlFocusMoveRecord_Kelt
{
    class Control_Kelt* focus = nullptr;
};

// The payload of 100004 and 100005 sent by the edit controls to their
// listeners.
struct EditNotify_Kelt
{
    uint32_t sourceEvent = 0;
    void* sourceRecord = nullptr;
};
