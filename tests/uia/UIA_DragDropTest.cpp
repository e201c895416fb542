/*
 * Tests the drag-and-drop state that UIA_DragDrop keeps for the whole process, so one drag at a
 * time is followed from Start through Move to Drop, End or Esc. Receivers play source, target and
 * owner and log the events they get, while a RecordingView linked to a receiver stands for its
 * window and records cursor, captures and releases. Mouse events go in through RouteMouse or a
 * view's RouteEvent, whose answer tells whether the drag consumed them. The fixture resets the
 * window system and loads the cursors around each test, but registered type ids stay.
 */
#include "tests/uia/UIA_TestView.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A controller that records events (with the drag records they carried) and
// may accept drags.
class Receiver : public UIA_WindowController
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        events.push_back(id);
        // Accepting takes all three steps: name the target, give a cursor, which may be empty, and
        // return true. This path leaves before the handler, so an accepting receiver's handler
        // does not see DRAG_OVER.
        if (id == UIA_Event::DRAG_OVER && accepts)
        {
            auto* info = static_cast<UIA_DragInfo*>(param);
            info->target = this;
            info->cursor = cursor;
            return true;
        }
        if (id == UIA_Event::DROP)
            dropped = *static_cast<UIA_DragInfo*>(param);
        if (handler)
            return handler(id, param);
        return false;
    }
    int Count(uint32_t id) const { return static_cast<int>(std::count(events.begin(), events.end(), id)); }

    bool accepts = false;
    platform::CursorHandle cursor;
    std::vector<uint32_t> events;
    UIA_DragInfo dropped;
    std::function<bool(uint32_t, void*)> handler;
};

// A payload that tells when it is deleted.
class Payload : public UIA_DragPayload
{
public:
    explicit Payload(bool* deleted) : deleted(deleted) {}
    ~Payload() override { *deleted = true; }
    // Points to a flag owned by the test, which has to outlive the payload.
    bool* deleted;
};

class DragDrop : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::ResetWindowSystem();
        UIA_DragDrop::Init();
    }
    void TearDown() override
    {
        // End comes first, so a drag that a test left running is finished before Exit empties the
        // cursor table.
        UIA_DragDrop::End();
        UIA_DragDrop::Exit();
        platform::ResetWindowSystem();
    }
    static void Release(int32_t x, int32_t y, Receiver& at)
    {
        // The last value tells a release, 2, from a press, which is 1 in the capture test below.
        UIA_MouseButtonEvent up{x, y, 0, 1, 2};
        UIA_DragDrop::RouteMouse(&at, UIA_Event::MOUSE_BUTTON, &up);
    }
    static bool MoveOver(Receiver& at, int32_t x, int32_t y)
    {
        UIA_MouseMoveEvent move{x, y, 0};
        return UIA_DragDrop::RouteMouse(&at, UIA_Event::MOUSE_MOVE, &move);
    }

    // A descriptor of the kind from the source, with default cursors.
    static UIA_DragDescriptor Drag(uint32_t kind, UIA_WindowController* source, uint32_t typeId)
    {
        // Owner and payload keep their defaults, so tests that need them fill them in before
        // Start.
        UIA_DragDescriptor d;
        d.kind = kind;
        d.typeId = typeId;
        d.source = source;
        return d;
    }

    platform::CursorHandle Hand() const { return UIA_GetCursor(UIA_CursorId::HAND); }
    platform::CursorHandle NoEntry() const { return UIA_GetCursor(UIA_CursorId::NO_ENTRY); }
};
} // namespace

TEST_F(DragDrop, TypeIdsAreBitsOnePerName)
{
    // Ids last for the whole process, so the exact bits 1, 2 and 4 are checked only if nothing was
    // registered before.
    const bool fresh = !UIA_DragDrop::HasTypes();
    uint32_t a = 0, b = 0, c = 0, again = 0;
    UIA_DragDrop::RegisterType(a, "test.TypeA");
    UIA_DragDrop::RegisterType(b, "test.TypeB");
    UIA_DragDrop::RegisterType(c, "test.TypeC");
    UIA_DragDrop::RegisterType(again, "test.TypeA");
    EXPECT_TRUE(UIA_DragDrop::HasTypes());
    if (fresh)
    {
        EXPECT_EQ(a, 0x1u);
        EXPECT_EQ(b, 0x2u);
        EXPECT_EQ(c, 0x4u);
    }
    EXPECT_EQ(again, a) << "the same name keeps its id";
    // Subtracting 1 flips the lowest set bit and those below it, so the result is 0 for a single
    // bit: 4 & 3 is 0, but 6 & 5 is 4.
    for (uint32_t id : {a, b, c})
        EXPECT_EQ(id & (id - 1), 0u) << "one bit";
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    // Registering every remaining name never hands out the files type, and
    // running out of bits is fatal rather than a shared id.
    EXPECT_DEATH(
        {
            std::vector<uint32_t> ids;
            for (int i = 0; i < 40; ++i)
            {
                // Forty names are more than 32 bits can hold, so the loop has to run out. It does
                // so in a child process, and the ids used up there do not reach other tests.
                uint32_t id = 0;
                UIA_DragDrop::RegisterType(id, ("test.Many" + std::to_string(i)).c_str());
                // An abort here dies without the expected text, so the death test fails although
                // the process ended.
                if (id == UIA_DRAG_TYPE_FILES)
                    std::abort();
            }
        },
        "No drag-and-drop type id is left");
}

TEST_F(DragDrop, LeavingATargetTellsItAndShowsTheRefusedCursor)
{
    Receiver source, a, empty;
    // A receiver counts as having a window only through its view, and moves over one without a
    // view are skipped.
    RecordingView sourceView(&source), aView(&a), emptyView(&empty);
    a.accepts = true;
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_CAPTURE, &source, 0x2);
    UIA_DragDrop::Start(d);
    EXPECT_EQ(sourceView.cursor, Hand()) << "the source shows the drag cursor";
    EXPECT_EQ(sourceView.captures, 1);

    EXPECT_TRUE(UIA_DragDrop::Move(&a, 3, 4));
    EXPECT_EQ(aView.cursor, Hand()) << "a target that gives no cursor gets the drag cursor";
    EXPECT_EQ(UIA_DragDrop::GetInfo().target, &a);

    // One refused move has four effects: it answers false, tells the old target that the drag
    // left, shows the refused cursor here and gives the old target its own cursor back.
    EXPECT_FALSE(UIA_DragDrop::Move(&empty, 1, 1));
    EXPECT_EQ(a.Count(UIA_Event::DRAG_LEFT), 1);
    EXPECT_EQ(emptyView.cursor, NoEntry());
    EXPECT_EQ(aView.cursor, platform::CursorHandle{}) << "A shows its own cursor again";

    EXPECT_TRUE(UIA_DragDrop::Move(&a, 2, 2)) << "A may accept again";
    EXPECT_EQ(a.Count(UIA_Event::DRAG_OVER), 2);

    // A target with a cursor of its own shows that one.
    a.cursor = UIA_GetCursor(UIA_CursorId::CROSS);
    UIA_DragDrop::Move(&a, 2, 2);
    EXPECT_EQ(aView.cursor, a.cursor);
}

TEST_F(DragDrop, EscapeEndsTheDragUnseenAndFreesAnOwnedPayload)
{
    Receiver source, a, owner;
    RecordingView sourceView(&source), aView(&a);
    a.accepts = true;
    bool deleted = false;
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_CAPTURE, &source, 0x1);
    d.owner = &owner;
    d.payload = new Payload(&deleted);
    // Hands the payload to the drag, which must delete it even though nothing was dropped.
    d.ownsPayload = true;
    UIA_DragDrop::Start(d);
    UIA_DragDrop::Move(&a, 1, 1);
    UIA_KeyDownEvent esc{UIA_KEY_ESCAPE, 1, 1};
    // True means the key was consumed, and the zero KEY_DOWN counts below show that no receiver
    // saw it.
    EXPECT_TRUE(sourceView.RouteEvent(UIA_Event::KEY_DOWN, &esc, true));
    EXPECT_FALSE(UIA_DragDrop::IsActive());
    for (const Receiver* r : {&source, &a, &owner})
    {
        EXPECT_EQ(r->Count(UIA_Event::DROP), 0);
        // Even the current target is not told that the drag left, unlike when the mouse moves on
        // to another window.
        EXPECT_EQ(r->Count(UIA_Event::DRAG_LEFT), 0);
        EXPECT_EQ(r->Count(UIA_Event::DRAG_FINISHED), 0);
        EXPECT_EQ(r->Count(UIA_Event::KEY_DOWN), 0);
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(sourceView.cursor, platform::CursorHandle{}) << "the source's own cursor again";
    EXPECT_EQ(aView.cursor, platform::CursorHandle{});
    EXPECT_EQ(sourceView.releases, 1) << "the capture is given back";
}

TEST_F(DragDrop, DropAsksTheOwnerThenTellsEveryoneOnce)
{
    Receiver source, target, owner;
    RecordingView sourceView(&source), targetView(&target);
    target.accepts = true;
    bool firstDeleted = false, secondDeleted = false;
    auto* second = new Payload(&secondDeleted);
    // The owner is asked before the target gets its drop, and may swap the payload. It deletes the
    // old one itself, because the drag then carries and later frees the new one.
    owner.handler = [&](uint32_t id, void* param)
    {
        if (id == UIA_Event::DROP_TO_OWNER)
        {
            auto* note = static_cast<UIA_DragNote*>(param);
            delete note->payload; // the owner replaces what is dropped
            note->payload = second;
            note->flag = 1;
            return true;
        }
        return false;
    };
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_BUTTON, &source, 0x4);
    d.owner = &owner;
    d.payload = new Payload(&firstDeleted);
    d.ownsPayload = true;
    UIA_DragDrop::Start(d);
    // A button drag looks at the real button state on a move. Without this press the next move
    // would end the drag, as the test after this one shows.
    platform::InjectMouseButton(5000, 5000, platform::MouseButton::LEFT, true); // the button is held
    EXPECT_TRUE(MoveOver(target, 7, 8));
    Release(7, 8, target);
    platform::InjectMouseButton(5000, 5000, platform::MouseButton::LEFT, false);

    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(target.Count(UIA_Event::DROP), 1);
    // Only the pointers are compared; the payload has been deleted by now and must not be read.
    EXPECT_EQ(target.dropped.payload, second);
    EXPECT_EQ(target.dropped.flag, 1);
    EXPECT_EQ(target.dropped.x, 7);
    // The drop record arrives with an empty cursor, although the drag showed one while moving.
    EXPECT_EQ(target.dropped.cursor, platform::CursorHandle{});
    // Target, source and owner are told once each that the drag is over.
    for (const Receiver* r : {&target, &source, &owner})
        EXPECT_EQ(r->Count(UIA_Event::DRAG_FINISHED), 1);
    EXPECT_FALSE(UIA_DragDrop::IsActive());
    EXPECT_TRUE(secondDeleted) << "the drag owned what it carried at its end";
}

TEST_F(DragDrop, AButtonDragEndsAtAMoveWithNoButtonDown)
{
    Receiver source, target;
    RecordingView sourceView(&source), targetView(&target);
    target.accepts = true;
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_BUTTON, &source, 0x1);
    UIA_DragDrop::Start(d);
    EXPECT_TRUE(UIA_DragDrop::IsButtonDrag());
    EXPECT_EQ(sourceView.captures, 0) << "kind 1 does not capture";
    // The button came up where no window of ours saw it.
    EXPECT_TRUE(MoveOver(target, 1, 1));
    EXPECT_FALSE(UIA_DragDrop::IsActive());
    EXPECT_EQ(target.Count(UIA_Event::DRAG_OVER), 0);
    EXPECT_EQ(target.Count(UIA_Event::DROP), 0);
}

TEST_F(DragDrop, ACapturingDragListensOnlyToItsSource)
{
    // Both capturing kinds have to behave alike, so the same steps run for each.
    for (uint32_t kind : {UIA_DragDrop::KIND_CAPTURE, UIA_DragDrop::KIND_CAPTURE_TOO})
    {
        Receiver source, other;
        RecordingView sourceView(&source), otherView(&other);
        other.accepts = true;
        UIA_DragDrop::Start(Drag(kind, &source, 0x1));
        UIA_MouseMoveEvent move{1, 1, 0};
        // False leaves the event to the window it belongs to. The single MOUSE_MOVE counted below
        // comes from the RouteEvent call, not from this one.
        EXPECT_FALSE(UIA_DragDrop::RouteMouse(&other, UIA_Event::MOUSE_MOVE, &move));
        EXPECT_FALSE(otherView.RouteEvent(UIA_Event::MOUSE_MOVE, &move, false));
        EXPECT_EQ(other.Count(UIA_Event::MOUSE_MOVE), 1)
            << "the other window's controller gets its own event";
        EXPECT_EQ(other.Count(UIA_Event::DRAG_OVER), 0);
        // Here false has another meaning: the source was asked through DRAG_OVER and did not
        // accept.
        EXPECT_FALSE(UIA_DragDrop::RouteMouse(&source, UIA_Event::MOUSE_MOVE, &move))
            << "nothing accepts there";
        EXPECT_EQ(source.Count(UIA_Event::DRAG_OVER), 1);
        UIA_MouseButtonEvent press{1, 1, 0, 1, 1};
        EXPECT_TRUE(UIA_DragDrop::RouteMouse(&source, UIA_Event::MOUSE_BUTTON, &press))
            << "presses are swallowed";
        EXPECT_TRUE(UIA_DragDrop::IsActive());
        EXPECT_EQ(sourceView.captures, 1);
        // Ended inside the loop, so the release can be counted and the next kind starts with no
        // drag running.
        UIA_DragDrop::End();
        EXPECT_EQ(sourceView.releases, 1);
    }
}

TEST_F(DragDrop, ControllersWithoutAWindowAreSkipped)
{
    // Has no view, so moving, dropping and the finish notice must all skip it without sending an
    // event.
    Receiver source, windowless;
    RecordingView sourceView(&source);
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_CAPTURE, &source, 0x1);
    UIA_DragDrop::Start(d);
    EXPECT_FALSE(UIA_DragDrop::Move(&windowless, 0, 0));
    EXPECT_FALSE(UIA_DragDrop::Drop(&windowless));
    EXPECT_FALSE(UIA_DragDrop::NotifyFinished(&windowless));
    EXPECT_TRUE(windowless.events.empty());
    EXPECT_FALSE(UIA_DragDrop::Drop(&source)) << "no target";
}

TEST_F(DragDrop, AReceiverDeletedDuringADragIsForgotten)
{
    Receiver source;
    RecordingView sourceView(&source);
    auto target = std::make_unique<Receiver>();
    // Held by pointer so that the link can be cut at a chosen moment, before the receiver is
    // deleted.
    auto targetView = std::make_unique<RecordingView>(target.get());
    target->accepts = true;
    UIA_DragDescriptor d = Drag(UIA_DragDrop::KIND_CAPTURE, &source, 0x1);
    UIA_DragDrop::Start(d);
    ASSERT_TRUE(UIA_DragDrop::Move(target.get(), 0, 0));
    targetView->Unlink();
    target.reset(); // its window closed while the mouse was over it
    // The drag must drop its pointer when the receiver dies; otherwise the next move would send
    // DRAG_LEFT to freed memory.
    EXPECT_EQ(UIA_DragDrop::GetInfo().target, nullptr);
    EXPECT_FALSE(UIA_DragDrop::Move(&source, 1, 1)); // no 1303 to a dead receiver
    EXPECT_FALSE(UIA_DragDrop::Drop(&source));
    UIA_DragDrop::End();
}

TEST_F(DragDrop, TheCursorTableHoldsTheSystemCursors)
{
    EXPECT_EQ(UIA_GetCursor(UIA_CursorId::ARROW), platform::LoadCursor(nullptr, platform::IDC_ARROW));
    EXPECT_EQ(UIA_GetCursor(UIA_CursorId::HAND), platform::LoadCursor(nullptr, platform::IDC_HAND));
    EXPECT_EQ(UIA_GetCursor(UIA_CursorId::WAIT), platform::LoadCursor(nullptr, platform::IDC_WAIT));
    EXPECT_FALSE(UIA_GetCursor(UIA_CursorId::NONE));
    UIA_DragDrop::Exit();
    // Exit empties the table, so cursors can be fetched only between Init and Exit. Init
    // afterwards fills it again and gives TearDown the state it expects.
    EXPECT_FALSE(UIA_GetCursor(UIA_CursorId::ARROW));
    UIA_DragDrop::Init();
    EXPECT_TRUE(UIA_GetCursor(UIA_CursorId::ARROW));
}
