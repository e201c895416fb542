/*
 * Tests dialogs from the template bytes up to their closing, in modal and modeless form. A modal
 * OpenDialog returns only when the dialog is gone, so those tests act from inside: a handler waits
 * for WINDOW_CREATED, then posts messages, starts a timer or closes the dialog, and the checks
 * follow after the call. Modeless dialogs return at once and are driven directly with SendMessage
 * or IsDialogMessage. The Dialogs fixture registers a dialog resource and points the shared module
 * entry at the module that holds it. Expected sizes follow from base units of 8 by 16 pixels,
 * where one dialog unit is 2 pixels each way.
 */
#include "tests/uia/UIA_WindowFixture.h"

#include "uia/src/UIA_AppSupport.h"
#include "uia/src/UIA_Dialog.h"
#include "uia/src/UIA_Timer.h"

#include "platform/resources/PF_Resources.h"
#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace uiatest;

namespace
{
uint32_t Read32(const uint8_t* p)
{
    // The lowest byte comes first. The top byte is cast before the shift because a value such as
    // 0x80 would otherwise be moved into the sign bit of an int.
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

int16_t Read16(const uint8_t* p)
{
    // Signed, since template coordinates can be negative: FF FF reads as -1.
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

struct Template
{
    uint32_t style;
    int16_t x, y, cx, cy;
};

Template Parse(const uint8_t* t)
{
    // Style takes bytes 0 to 3, the extended style 4 to 7 and the control count 8 and 9, so the
    // four coordinates start at 10. Empty menu and class fields fill 18 to 21, which puts the
    // title at 22, the offset the tests below read from.
    return Template{Read32(t), Read16(t + 10), Read16(t + 12), Read16(t + 14), Read16(t + 16)};
}

// A dialog resource: WS_POPUP | WS_CAPTION | WS_SYSMENU, 80 x 40 dialog
// units, titled "Res".
const unsigned char RESOURCE_TEMPLATE[] = {
    0x00, 0x00, 0xC8, 0x80, // style 0x80C80000
    0,    0,    0,    0,    // extended style
    0,    0,                // controls
    0,    0,    0,    0,    // x, y
    80,   0,    40,   0,    // width, height
    0,    0,    0,    0,    // menu, class
    'R',  0,    'e',  0,    's', 0, 0, 0,
};
constexpr uint16_t RESOURCE_ID = 701;

class Dialogs : public Windows
{
protected:
    void SetUp() override
    {
        Windows::SetUp();
        previousModule = TheEntry().GetModuleHandle();
        // Resource dialogs are looked up through the entry's module, so it has to be the one the
        // registrar below uses.
        TheEntry().SetModuleHandle(platform::CurrentModule());
    }
    void TearDown() override
    {
        // The windows go first, while the module handle they were made with is still set.
        Windows::TearDown();
        TheEntry().SetModuleHandle(previousModule);
    }

    platform::ModuleHandle previousModule = nullptr;
    const platform::ResourceEntry entries[1] = {
        {platform::DIALOG_RESOURCE_TYPE, RESOURCE_ID, RESOURCE_TEMPLATE, sizeof RESOURCE_TEMPLATE}};
    // Must stay declared after entries, since members are initialised in that order and this one
    // takes the array.
    platform::ResourceRegistrar resources{platform::CurrentModule(), entries, 1};
};

// Lets the dialog's loop see a key message for its window.
void PostKey(platform::WindowHandle window, uint32_t virtualKey)
{
    // Posted, not sent: the key waits in the queue until the dialog's loop runs, after the
    // WINDOW_CREATED handler has returned.
    platform::PostMessage(window, platform::WM_KEYDOWN, virtualKey, 1);
}
} // namespace

TEST_F(Dialogs, ModeZeroOpensModalAndBothModesAreRefused)
{
    RecordingListener listener;
    uint32_t modeInside = 0;
    listener.handler = [&](uint32_t id, void*)
    {
        if (id == UIA_Event::WINDOW_CREATED)
        {
            modeInside = listener.GetMode();
            // Without this key the modal loop would have no reason to end and OpenDialog would not
            // return.
            PostKey(listener.GetHandle(), platform::VK_ESCAPE);
        }
        return false;
    };
    UIA_WindowSpec spec;
    EXPECT_TRUE(listener.OpenDialog(spec, 0));
    EXPECT_EQ(modeInside, UIA_Listener::MODE_MODAL);
    EXPECT_EQ(listener.GetWindow(), nullptr) << "the dialog is gone when the call returns";

    RecordingListener both;
    // 3 sets the modal and the modeless bit together. The refusal comes before any event reaches
    // the listener.
    EXPECT_FALSE(both.OpenDialog(spec, 3));
    EXPECT_EQ(both.GetWindow(), nullptr);
    EXPECT_TRUE(both.events.empty());

    RecordingController notAListener;
    EXPECT_FALSE(notAListener.OpenDialog(spec, 0));
}

TEST_F(Dialogs, TemplateInDialogUnits)
{
    uint8_t buffer[UIA_DIALOG_TEMPLATE_BYTES];
    UIA_WindowSpec plain;
    UIA_BuildDialogTemplate(buffer, plain);
    Template t = Parse(buffer);
    // With no flags given, the template asks for centring, a caption and a modal frame, at 100 by
    // 100 units.
    EXPECT_EQ(t.style, platform::DS_CENTER | platform::WS_CAPTION | platform::DS_MODALFRAME);
    EXPECT_EQ((std::vector<int16_t>{t.x, t.y, t.cx, t.cy}), (std::vector<int16_t>{0, 0, 100, 100}));
    EXPECT_EQ(Read16(buffer + 22), 0) << "no title: a single 0";

    UIA_WindowSpec placed; // base units 8 and 16 (the window system's defaults)
    placed.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN;
    // Pixels become units by x * 4 / 8 and y * 8 / 16, rounded down: 40 and 80 give 20 and 40, the
    // width 163 gives 81 and the height 97 gives 48.
    placed.rect = GP_Rect{40, 80, 40 + 163, 80 + 97};
    placed.styleFlags = 0x08 | 0x02 | 0x10;
    placed.SetTitle("H\xE9");
    UIA_BuildDialogTemplate(buffer, placed);
    t = Parse(buffer);
    EXPECT_EQ(t.style, platform::WS_POPUP | platform::WS_THICKFRAME | platform::WS_SYSMENU)
        << "centring removed";
    EXPECT_EQ((std::vector<int16_t>{t.x, t.y, t.cx, t.cy}), (std::vector<int16_t>{20, 40, 81, 48}));
    // The character 0xE9 must widen to 0x00E9; sign extension of a plain char would give 0xFFE9.
    EXPECT_EQ((std::vector<int16_t>{Read16(buffer + 22), Read16(buffer + 24), Read16(buffer + 26)}),
              (std::vector<int16_t>{'H', static_cast<int16_t>(0xE9), 0}));

    UIA_WindowSpec frameless;
    frameless.styleFlags = 0x80;
    UIA_BuildDialogTemplate(buffer, frameless);
    // Compared with the plain template above, the modal frame is missing while centring and the
    // caption stay.
    EXPECT_EQ(Parse(buffer).style, platform::DS_CENTER | platform::WS_CAPTION);

    RecordingController parent;
    Open(parent, GP_Rect{100, 50, 400, 300});
    UIA_WindowSpec relative;
    relative.flags = UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::PARENT_GIVEN;
    relative.parent = &parent;
    // The position is taken relative to the parent's corner at 100, 50. That leaves 40 and 80
    // pixels, which are 20 and 40 units.
    relative.rect = GP_Rect{140, 130, 140, 130};
    UIA_BuildDialogTemplate(buffer, relative);
    t = Parse(buffer);
    EXPECT_EQ((std::vector<int16_t>{t.x, t.y}), (std::vector<int16_t>{20, 40}));

    UIA_WindowSpec longTitle;
    longTitle.SetTitle(std::string(400, 'x').c_str());
    UIA_BuildDialogTemplate(buffer, longTitle);
    // Units 0 to 254 hold the 255 characters that are kept, so index 254 is the last x and index
    // 255 the terminator.
    EXPECT_EQ(Read16(buffer + 22 + 2 * 254), 'x');
    EXPECT_EQ(Read16(buffer + 22 + 2 * 255), 0) << "at most 255 units and the terminator";
}

TEST_F(Dialogs, APlainModalDialogIsCentredAndAHundredUnitsSquare)
{
    RecordingListener listener;
    GP_Rect outer, client;
    listener.handler = [&](uint32_t id, void*)
    {
        if (id == UIA_Event::WINDOW_CREATED)
        {
            // Measured here because the window no longer exists once OpenDialog returns.
            platform::GetWindowRect(listener.GetHandle(), outer);
            platform::GetClientRect(listener.GetHandle(), client);
            listener.CloseDialog();
        }
        return false;
    };
    UIA_WindowSpec spec;
    ASSERT_TRUE(listener.OpenDialog(spec, UIA_Listener::MODE_MODAL));
    EXPECT_EQ(client, (GP_Rect{0, 0, 200, 200})) << "100 units of 8/4 and 16/8 pixels";
    const GP_Rect work = platform::GetWorkArea();
    // The middle of the outer window, frame included, is compared with the middle of the work
    // area.
    EXPECT_EQ(outer.left + outer.Width() / 2, work.left + work.Width() / 2);
    EXPECT_EQ(outer.top + outer.Height() / 2, work.top + work.Height() / 2);
}

TEST_F(Dialogs, EscAsksToCancelAndCloseFlagsOneKeepsItUntilTheCloseButton)
{
    RecordingListener listener;
    listener.SetCloseFlags(UIA_Listener::ALLOW_CLOSE);
    std::vector<uint32_t> requests;
    listener.handler = [&](uint32_t id, void*)
    {
        if (id == UIA_Event::WINDOW_CREATED)
        {
            // Both messages are queued in this order. Esc only raises a cancel request under these
            // close flags, so the dialog is still there to receive the close command.
            PostKey(listener.GetHandle(), platform::VK_ESCAPE);
            platform::PostMessage(listener.GetHandle(), platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
        }
        if (id == UIA_Event::DIALOG_CANCEL_REQUEST || id == UIA_Event::CLOSE_REQUEST ||
            id == UIA_Event::WINDOW_DESTROYED)
            requests.push_back(id);
        return false;
    };
    UIA_WindowSpec spec;
    ASSERT_TRUE(listener.OpenDialog(spec, 0));
    EXPECT_EQ(requests, (std::vector<uint32_t>{UIA_Event::DIALOG_CANCEL_REQUEST, UIA_Event::CLOSE_REQUEST,
                                               UIA_Event::WINDOW_DESTROYED}))
        << "the dialog outlived Esc and went with the close button";
}

TEST_F(Dialogs, AnUnansweredRequestLeavesTheDialogOpen)
{
    // A listener that answers neither request.
    struct Deaf : UIA_Listener
    {
        bool OnEvent(uint32_t id, void* param) override
        {
            if (id == UIA_Event::CLOSE_REQUEST || id == UIA_Event::DIALOG_CANCEL_REQUEST)
            {
                ++requests;
                // Returns without calling the base class, so the request stays unanswered and the
                // window must remain.
                return false;
            }
            if (id == UIA_Event::WINDOW_CREATED)
            {
                PostKey(GetHandle(), platform::VK_ESCAPE);
                platform::PostMessage(GetHandle(), platform::WM_CLOSE, 0, 0);
                // The tick is the way out of this dialog: as both requests go unanswered, nothing
                // else would end the modal loop.
                timer = StartTimer(0, 0);
            }
            if (id == UIA_Event::TIMER)
            {
                // Read before CloseDialog, to show that the window outlived the requests.
                openAtTick = platform::IsWindow(GetHandle());
                StopTimer(timer);
                CloseDialog();
            }
            return UIA_Listener::OnEvent(id, param);
        }
        int requests = 0;
        bool openAtTick = false;
        UIA_TimerEntry* timer = nullptr;
    };
    // Lets the timer period pass on a simulated clock, with no real waiting.
    platform::ScopedVirtualClock clock;
    Deaf listener;
    UIA_WindowSpec spec;
    ASSERT_TRUE(listener.OpenDialog(spec, 0));
    EXPECT_EQ(listener.requests, 2);
    EXPECT_TRUE(listener.openAtTick);
}

TEST_F(Dialogs, TheModalLoopRunsTimerTicksOnAVirtualClock)
{
    platform::ScopedVirtualClock clock;
    const uint32_t start = clock.Now();
    RecordingListener listener;
    int ticks = 0;
    UIA_TimerEntry* timer = nullptr;
    listener.handler = [&](uint32_t id, void*)
    {
        if (id == UIA_Event::WINDOW_CREATED)
            timer = listener.StartTimer(0, 0);
        if (id == UIA_Event::TIMER && ++ticks == 3)
            listener.CloseDialog();
        // Stopping the timer as the window goes leaves the application's timer list empty, which
        // the last check of this test looks at.
        if (id == UIA_Event::WINDOW_DESTROYED)
            listener.StopTimer(timer);
        return false;
    };
    UIA_WindowSpec spec;
    ASSERT_TRUE(listener.OpenDialog(spec, 0));
    EXPECT_EQ(ticks, 3);
    // Three periods of 40 ms make at least 120 ms. The upper bound of 400 ms leaves room for some
    // extra steps of the clock but not for a runaway loop.
    EXPECT_GE(clock.Now() - start, 3u * 40u) << "three ticks of the 40 ms period passed on the clock";
    EXPECT_LT(clock.Now() - start, 10u * 40u);
    EXPECT_EQ(installed.app.GetFirstTimer(), nullptr);
}

TEST_F(Dialogs, TheOwnerIsDisabledWhileAModalDialogRuns)
{
    RecordingController owner;
    Open(owner, GP_Rect{10, 10, 410, 310});
    RecordingListener listener;
    // Starts as true, so the test also fails if the handler never runs.
    bool enabledInside = true;
    listener.handler = [&](uint32_t id, void*)
    {
        if (id == UIA_Event::WINDOW_CREATED)
        {
            enabledInside = platform::IsWindowEnabled(owner.GetHandle());
            listener.CloseDialog();
        }
        return false;
    };
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::PARENT_GIVEN;
    spec.parent = &owner;
    ASSERT_TRUE(listener.OpenDialog(spec, 0));
    EXPECT_FALSE(enabledInside);
    // The owner must be usable again as soon as the call returns.
    EXPECT_TRUE(platform::IsWindowEnabled(owner.GetHandle()));
    EXPECT_EQ(listener.GetParent(), &owner);
}

TEST_F(Dialogs, AModelessDialogComesFromItsResourceAndLivesUntilClosed)
{
    // On the heap because the test deletes it halfway, while its dialog is still open.
    auto* listener = new RecordingListener;
    std::vector<uint32_t> sizes;
    listener->handler = [&](uint32_t id, void* param)
    {
        if (id == UIA_Event::SIZE_CHANGED)
            sizes.push_back(*static_cast<uint32_t*>(param));
        return false;
    };
    UIA_WindowSpec spec; // no resource flag: a modeless dialog always comes from the resource
    spec.resourceId = RESOURCE_ID;
    spec.flags = UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::TITLE_GIVEN;
    // The rectangle is empty, but only the position flag is set, so the size still comes from the
    // resource.
    spec.rect = GP_Rect{33, 44, 33, 44};
    spec.SetTitle("Mixer");
    ASSERT_TRUE(listener->OpenDialog(spec, UIA_Listener::MODE_MODELESS));
    const platform::WindowHandle h = listener->GetHandle();
    ASSERT_TRUE(h);
    EXPECT_TRUE(platform::IsWindowVisible(h));
    EXPECT_EQ(platform::GetWindowText(h), "Mixer");
    GP_Rect outer, client;
    platform::GetWindowRect(h, outer);
    platform::GetClientRect(h, client);
    EXPECT_EQ((GP_Point{outer.left, outer.top}), (GP_Point{33, 44}));
    EXPECT_EQ(client, (GP_Rect{0, 0, 160, 80})) << "80 x 40 units";
    const auto& open = installed.app.GetSupport()->GetDialogs();
    EXPECT_NE(std::find(open.begin(), open.end(), h), open.end());
    EXPECT_FALSE(listener->OpenDialog(spec, UIA_Listener::MODE_MODELESS)) << "a listener opens once";

    // Sent, not posted, so each size event has been recorded when the call returns. The list
    // holding just these two also shows that opening reported no size.
    platform::SendMessage(h, platform::WM_SIZE, platform::SIZE_MINIMIZED, 0);
    platform::SendMessage(h, platform::WM_SIZE, platform::SIZE_MAXIMIZED, 0);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0, 0})) << "a dialog's size event always says 0";
    EXPECT_FALSE(listener->GetWindow()->IsMaximized());

    delete listener; // closes the still open dialog
    EXPECT_FALSE(platform::IsWindow(h));
    EXPECT_TRUE(installed.app.GetSupport()->GetDialogs().empty());
}

TEST_F(Dialogs, EscClosesAModelessDialogAndAnOwnedListenerGoesWithIt)
{
    bool gone = false;
    struct Owned : RecordingListener
    {
        explicit Owned(bool& gone) : gone(gone) {}
        ~Owned() override { gone = true; }
        // Refers to a flag outside the listener, since the listener itself cannot be asked after
        // its deletion.
        bool& gone;
    };
    auto* listener = new Owned(gone);
    // From here the window decides the listener's lifetime, so the test must not delete it.
    listener->SetDeleteWithWindow(true);
    UIA_WindowSpec spec;
    spec.resourceId = RESOURCE_ID;
    ASSERT_TRUE(listener->OpenDialog(spec, UIA_Listener::MODE_MODELESS));
    // Kept aside because the listener is gone by the time the window is checked.
    const platform::WindowHandle h = listener->GetHandle();
    // No modal loop runs here, so the key is handed to the dialog code directly.
    platform::Msg esc{h, platform::WM_KEYDOWN, platform::VK_ESCAPE, 1, 0, {}};
    EXPECT_TRUE(platform::IsDialogMessage(h, esc));
    EXPECT_FALSE(platform::IsWindow(h));
    EXPECT_TRUE(gone);
}

TEST_F(Dialogs, ADialogThatCannotBeMadeAnswersFalse)
{
    RecordingListener modeless, modal;
    UIA_WindowSpec spec;
    spec.resourceId = 9999;
    EXPECT_FALSE(modeless.OpenDialog(spec, UIA_Listener::MODE_MODELESS));
    EXPECT_EQ(modeless.GetWindow(), nullptr);
    // A modal dialog uses the resource only with this flag; without it the unknown id would not
    // matter.
    spec.flags = UIA_WindowSpec::FROM_RESOURCE;
    EXPECT_FALSE(modal.OpenDialog(spec, UIA_Listener::MODE_MODAL));
    EXPECT_EQ(modal.GetWindow(), nullptr);
    // A failed attempt must not leave its listener marked as the one being created.
    EXPECT_EQ(UIA_GetCreatingDialog(), nullptr);
    // Now the id exists, so the mode is the only thing left to refuse.
    spec.resourceId = RESOURCE_ID;
    EXPECT_FALSE(modeless.OpenDialog(spec, 0x1 | 0x2)) << "mode refused before anything is made";
}
