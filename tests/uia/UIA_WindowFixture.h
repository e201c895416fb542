#pragma once

// A clean window system with the framework's window classes registered and
// an application installed, and a controller that records what its window
// reports: the tests of windows and dialogs drive real window-system
// windows through it.

#include "tests/uia/UIA_TestEntry.h"

#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_KeyNames.h"
#include "uia/src/UIA_Listener.h"
#include "uia/src/UIA_Window.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowController.h"
#include "uia/src/UIA_WindowSpec.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace uiatest
{

// One event as the controller saw it; the record's words are copied for
// the events whose records are plain values.
struct SeenEvent
{
    uint32_t id;
    std::vector<uint32_t> words;
};

class RecordingController : public UIA_WindowController
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        SeenEvent seen{id, {}};
        size_t count = 0;
        switch (id)
        {
        case UIA_Event::MOUSE_BUTTON:
            count = 5;
            break;
        case UIA_Event::MOUSE_MOVE:
            count = 3;
            break;
        case UIA_Event::MOUSE_WHEEL:
            count = 4;
            break;
        case UIA_Event::KEY_DOWN:
            count = 2;
            break;
        case UIA_Event::KEY_UP:
        case UIA_Event::SIZE_CHANGED:
        case UIA_Event::COMMAND:
        case UIA_Event::MENU_ITEM_STATE:
        case UIA_Event::MENU_OPENING:
            count = id == UIA_Event::KEY_UP ? 2 : 1;
            break;
        default:
            break;
        }
        if (param != nullptr)
        {
            const auto* words = static_cast<const uint32_t*>(param);
            seen.words.assign(words, words + count);
            if (id == UIA_Event::KEY_DOWN)
                seen.words.push_back(static_cast<const UIA_KeyDownEvent*>(param)->firstPress);
        }
        events.push_back(seen);
        return handler ? handler(id, param) : false;
    }

    std::vector<uint32_t> Ids() const
    {
        std::vector<uint32_t> ids;
        for (const SeenEvent& e : events)
            ids.push_back(e.id);
        return ids;
    }
    std::vector<SeenEvent> Of(uint32_t id) const
    {
        std::vector<SeenEvent> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [id](const SeenEvent& e) { return e.id == id; });
        return out;
    }
    int Count(uint32_t id) const { return static_cast<int>(Of(id).size()); }

    std::vector<SeenEvent> events;
    std::function<bool(uint32_t, void*)> handler;
};

// An application whose key-command map the tests fill.
class KeyApp : public UIA_Application
{
public:
    void MapKey(uint32_t keyCode, int32_t command) { keyCommands[keyCode] = command; }
};

// A listener that records like RecordingController.
class RecordingListener : public UIA_Listener
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        events.push_back(id);
        if (handler && handler(id, param))
            return true;
        return UIA_Listener::OnEvent(id, param);
    }
    std::vector<uint32_t> events;
    std::function<bool(uint32_t, void*)> handler;
};

class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
        ASSERT_TRUE(UIA_RegisterWindowClasses());
        UIA_InitKeyMaps();
        UIA_KeyNames::Init();
    }
    void TearDown() override
    {
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
    }

    // A visible window of the kind owned by the controller; asserts it exists.
    UIA_Window* Open(UIA_WindowController& controller, const GP_Rect& rect,
                     uint32_t style = platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE,
                     uint32_t kind = UIA_WINDOW_KIND_NORMAL,
                     uint32_t flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN)
    {
        UIA_WindowSpec spec;
        spec.flags = flags;
        spec.rect = rect;
        auto* window = new UIA_Window(&controller);
        window->Create(spec, kind, style, 0, true, platform::WindowHandle{});
        EXPECT_TRUE(controller.GetHandle()) << "the window was not made";
        return window;
    }

    InstalledApp<KeyApp> installed;
};

} // namespace uiatest
