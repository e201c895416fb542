#pragma once

// The window system and the application layer's window classes for the
// editor tests, a bare plug-in effect for an editor to belong to, and a
// host callback that counts the host's idle calls and can call back into
// the editor while the host idles.

#include "plugin/PluginBase.h"
#include "plugin/PluginEditor.h"
#include "uia/src/UIA_Init.h"
#include "uia/src/UIA_WindowClasses.h"

#include "gp/src/Common/GP_Init.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <functional>

namespace plugintest
{

// What the editor tests' host does when the plug-in calls it.
struct EditorHostCalls
{
    int32_t idles = 0;
    std::function<void()> onIdle;
};

EditorHostCalls& EditorHost();
intptr_t EditorHostCallback(platform::vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float);

// A plug-in base without a processor, as an editor's effect.
class BareEffect : public PluginBase
{
public:
    BareEffect() : PluginBase(&EditorHostCallback, 1, 1) {}
    bool OpenInstance(void*) override { return true; }
    void CloseInstance() override {}
};

class EditorWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        EditorHost() = EditorHostCalls{};
        platform::ResetWindowSystem();
        ASSERT_TRUE(UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS));
    }
    void TearDown() override
    {
        platform::ResetWindowSystem();
        Exit_UIA();
        EditorHost() = EditorHostCalls{};
    }
};

// A host window the test stands in for: adopted under its native id, so
// the editor finds it without a display.
inline platform::WindowHandle HostWindow(uint64_t nativeId,
                                         const platform::Rect& screen = {100, 100, 1100, 900})
{
    return platform::AdoptForeignWindow(nativeId, screen);
}

inline void* NativeParent(uint64_t nativeId)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(nativeId));
}

} // namespace plugintest
