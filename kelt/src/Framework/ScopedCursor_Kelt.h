#pragma once

// Mouse cursors by small ids, and a guard that shows one for its lifetime.
//
//   id  cursor
//   0   none (the pointer disappears)
//   1   arrow              7   cross
//   2   size NW-SE         8   (the module has none: empty)
//   3   size NE-SW         9   (the module has none: empty)
//   4   size N-S           10  hand for a control; empty globally
//   5   size W-E           11  wait
//   6   size all
//
// A guard without control sets the system cursor when the id differs from
// the current global id and puts the arrow back at its end (when the
// current id is not the arrow already), so nested guards of one id set the
// cursor once. A guard for a control asks the control's form to show the
// cursor while that control is the form's cursor control, and asks for the
// arrow at its end.
//
// GUI thread; the current id is a plain process-wide variable.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

class Control_Kelt;

// Fills the table; called once by the module's start-up (again: nothing new).
void LoadCursors();
// The table's entry for id 0..11 (empty for others).
platform::CursorHandle GetTableCursor_Kelt(int32_t id);
// The cursor a control shows for id 1..11 (empty for others).
platform::CursorHandle GetControlCursor_Kelt(int32_t id);
// The current global cursor id.
int32_t GetCurrentCursorId_Kelt();

class ScopedCursor
{
public:
    static constexpr int32_t COUNT = 12;
    static constexpr int32_t NONE = 0;
    static constexpr int32_t ARROW = 1;
    static constexpr int32_t WAIT = 11;

    explicit ScopedCursor(int32_t id, Control_Kelt* control = nullptr);
    ~ScopedCursor();
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;

private:
    Control_Kelt* control;
};
