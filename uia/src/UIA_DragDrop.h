#pragma once

// In-process drag and drop: one drag at a time, carried from window to window
// and control to control through the framework's own events.
//
//   1300 drag over   to the controller under the mouse at each move, with the
//                    live UIA_DragInfo: a receiver that accepts writes itself
//                    into target and may set a cursor;
//   1301 drop        to the accepting target, a copy of the info without cursor;
//   1302             to the drag's owner just before the drop (UIA_DragNote): it
//                    may replace the payload and set the flag;
//   1303             to a receiver that stopped being the target;
//   1304             when the drag is over: to the controller under the mouse,
//                    the source and the owner, each once.
//
// Kinds: 0 the starter drives the whole drag (files dropped from the
// desktop); 1 follows a held mouse button and ends at a move with no button
// down; 2 and 3 as 1, and the source captures the mouse and only mouse events
// of the source's window drive the drag. The view router
// (UIA_View::RouteEvent) offers mouse events here first during a drag; Esc
// ends a drag unseen, and keys and commands wait until the drop.
//
// Type ids have one bit each. RegisterType gives every distinct name its own
// bit, the same bit to the same name, never 0x8000 (UIA_DRAG_TYPE_FILES, the
// files dropped from the desktop); registering more names than there are
// bits is a programming error and fatal.
//
// The cursor table (UIA_GetCursor) is loaded by Init at the layer's start-up.
//
// GUI thread only: the drag state is process-wide and unlocked.

#include "platform/window/PF_WindowTypes.h"

#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_Rect.h"

#include <cstdint>
#include <string>
#include <vector>

class UIA_EventReceiver;
class UIA_WindowController;

// The type of files dropped from the desktop.
inline constexpr uint32_t UIA_DRAG_TYPE_FILES = 0x8000;

// The framework's system cursors.
enum class UIA_CursorId
{
    ARROW,
    CROSS,
    HAND,
    IBEAM,
    NO_ENTRY,
    SIZE_ALL,
    SIZE_NESW,
    SIZE_NS,
    SIZE_NWSE,
    SIZE_WE,
    UP_ARROW,
    WAIT,
    NONE, // no cursor
    COUNT
};
// The cursor of the table; none before Init and for NONE.
platform::CursorHandle UIA_GetCursor(UIA_CursorId id);

// What a drag carries: deleted through this base when the drag owns it.
class UIA_DragPayload
{
public:
    virtual ~UIA_DragPayload() = default;
};

// The payload of files dropped from the desktop: paths in the order given.
class UIA_FileList : public UIA_DragPayload
{
public:
    std::vector<GP_Path> paths;
};

// Filled by whoever starts a drag; Start copies it.
struct UIA_DragDescriptor
{
    uint32_t kind = 0;
    uint32_t typeId = 0;
    UIA_WindowController* source = nullptr; // may be null
    void* context = nullptr;                // the starter's; never read
    UIA_EventReceiver* owner = nullptr;     // may be null
    int32_t startX = 0;
    int32_t startY = 0;
    UIA_DragPayload* payload = nullptr;
    bool ownsPayload = false;             // deleted when the drag ends
    platform::CursorHandle dragCursor;    // while a target accepts; none: the hand
    platform::CursorHandle refusedCursor; // while nothing accepts; none: no entry
};

// The record of 1300 and 1301.
struct UIA_DragInfo
{
    uint32_t typeId = UIA_DRAG_TYPE_FILES;
    UIA_DragPayload* payload = nullptr;
    uint8_t flag = 0;
    int32_t x = 0; // client coordinates of the window that reported the move
    int32_t y = 0;
    UIA_EventReceiver* target = nullptr;
    platform::CursorHandle cursor;
};

// The record of 1302, 1303 and 1304.
struct UIA_DragNote
{
    uint32_t typeId = 0;
    UIA_DragPayload* payload = nullptr;
    uint8_t flag = 0;
};

class UIA_DragDrop
{
public:
    static constexpr uint32_t KIND_STARTER = 0;
    static constexpr uint32_t KIND_BUTTON = 1;
    static constexpr uint32_t KIND_CAPTURE = 2;
    static constexpr uint32_t KIND_CAPTURE_TOO = 3;

    // Loads the cursor table; a second call before Exit does nothing. True.
    static bool Init();
    static void Exit();

    // The type id of the name: the one it got before, else the next free bit.
    static void RegisterType(uint32_t& typeId, const char* name);
    static bool HasTypes();
    static void SetTypeId(uint32_t& holder, uint32_t value) { holder = value; }

    // Begins a drag, replacing one that runs without ending it.
    static void Start(const UIA_DragDescriptor& descriptor);
    // A mouse event of controller's window during a drag; true when the drag
    // took it.
    static bool RouteMouse(UIA_WindowController* controller, uint32_t id, void* record);
    // One drag-over step at a point of controller's window; answers whether a
    // receiver accepted. False for a controller without a window.
    static bool Move(UIA_WindowController* controller, int32_t x, int32_t y);
    // Drops on the target; false when there is none (nothing sent).
    static bool Drop(UIA_WindowController* controller);
    // Sends 1304; false for a controller without a window.
    static bool NotifyFinished(UIA_WindowController* controller);
    // Ends (or cancels) the drag: releases the capture, puts the cursors back
    // and deletes an owned payload.
    static void End();

    static bool IsActive();
    static bool IsDropped();
    static bool IsButtonDrag();
    // The live drag info and the copied descriptor.
    static const UIA_DragInfo& GetInfo();
    static const UIA_DragDescriptor& GetDescriptor();

    // Files dropped on controller's window at point: a drag of type 0x8000
    // carrying their paths (folders as folders, files with their detected
    // types) is started there, moved to the point, dropped when a receiver
    // accepts, and ended.
    static void DropFiles(UIA_WindowController* controller, const std::vector<std::string>& names,
                          const GP_Point& point);

    // A receiver is going away: the drag forgets it wherever it holds it.
    static void Forget(const UIA_EventReceiver* receiver);
};
