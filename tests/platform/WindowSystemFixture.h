#pragma once

// A clean window system per test, one window class whose procedure records
// every message and lets the test answer some of them.

#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace wstest
{

struct Seen
{
    platform::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// What the recording procedure saw, and an optional answer: a handler that
// returns a value answers the message, one that returns nothing passes it on
// to the default procedure.
struct Recorder
{
    std::vector<Seen> seen;
    std::function<std::optional<intptr_t>(platform::WindowHandle, uint32_t, uintptr_t, intptr_t)> handler;

    // The messages of the ids given, in order (all when none).
    std::vector<uint32_t> Messages(platform::WindowHandle window, std::vector<uint32_t> only = {}) const
    {
        std::vector<uint32_t> out;
        for (const Seen& s : seen)
            if ((!window || s.window == window) &&
                (only.empty() || std::find(only.begin(), only.end(), s.message) != only.end()))
                out.push_back(s.message);
        return out;
    }
    const Seen* Last(uint32_t message) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
    int Count(platform::WindowHandle window, uint32_t message) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.window == window && s.message == message ? 1 : 0;
        return n;
    }
};

Recorder& Rec();
intptr_t RecordingProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline constexpr const char* CLASS = "RecordingWindow";
inline constexpr const char* DBL_CLASS = "RecordingWindowDbl";

class WindowSystem : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::ResetWindowSystem();
        Rec() = Recorder{};
        platform::GetHeadlessBackend().TakePuts();
        platform::WindowClassSpec spec;
        spec.name = CLASS;
        spec.module = platform::CurrentModule();
        spec.proc = &RecordingProc;
        spec.cursor = platform::LoadCursor(nullptr, platform::IDC_ARROW);
        spec.extraBytes = 16;
        ASSERT_NE(platform::RegisterClass(spec), 0);
        spec.name = DBL_CLASS;
        spec.style = platform::CS_DBLCLKS;
        ASSERT_NE(platform::RegisterClass(spec), 0);
    }
    void TearDown() override
    {
        Rec().handler = nullptr;
        platform::ResetWindowSystem();
    }

    // A visible top-level window whose client area is the given screen
    // rectangle (no frame).
    platform::WindowHandle TopLevel(const platform::Rect& r, const char* cls = CLASS)
    {
        return platform::CreateWindowEx(0, cls, "top", platform::WS_POPUP | platform::WS_VISIBLE, r.left,
                                        r.top, r.Width(), r.Height(), {}, {}, platform::CurrentModule(),
                                        nullptr);
    }
    platform::WindowHandle Child(platform::WindowHandle parent, const platform::Rect& r,
                                 const char* cls = CLASS)
    {
        return platform::CreateWindowEx(0, cls, "child", platform::WS_CHILD | platform::WS_VISIBLE, r.left,
                                        r.top, r.Width(), r.Height(), parent, {}, platform::CurrentModule(),
                                        nullptr);
    }
};

} // namespace wstest
