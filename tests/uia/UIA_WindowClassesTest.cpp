/*
 * Tests the registration of the framework's window classes, the title buffer of a window
 * specification, and start-up and shut-down as a whole. Class names are formatted first, since
 * registration and the tests' lookups go by name. Registration and start-up are all or nothing: a
 * foreign class that already holds one of the names makes them fail, and the steps already taken
 * must be undone. The window system and the framework's own record of registration are shared by
 * the whole process, so the tests reset them.
 */
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Gdi.h"
#include "uia/src/UIA_Init.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

#include "tests/uia/UIA_TestEntry.h"

#include "gp/src/Common/GP_Init.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// Clears both the window system and the framework's registration before and after each test, so
// that a foreign class left by one test cannot make the next registration fail.
class WindowClasses : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::ResetWindowSystem();
        UIA_UnregisterWindowClasses();
    }
    void TearDown() override
    {
        UIA_UnregisterWindowClasses();
        platform::ResetWindowSystem();
    }
    // Asks the window system by name, not the framework, so it also answers true when a foreign
    // class holds the name.
    static bool Registered(uint32_t kind)
    {
        return platform::IsClassRegistered(UIA_GetWindowClassName(kind), TheEntry().GetModuleHandle());
    }
};

// A procedure that belongs to the test, for a class the framework did not register.
intptr_t Foreign(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    return platform::DefWindowProc(w, m, wp, lp);
}
} // namespace

TEST_F(WindowClasses, NamesCarryTheModuleHandle)
{
    UIA_FormatWindowClassNames();
    char expected[64];
    // The handle's low 32 bits are written as eight upper-case hex digits: 0x400000 gives
    // QVFramelessWindow00400000.
    std::snprintf(expected, sizeof expected, "QVFramelessWindow%08X",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TheEntry().GetModuleHandle())));
    EXPECT_STREQ(UIA_GetWindowClassName(UIA_WINDOW_KIND_FRAMELESS), expected);
    // 7 is no known kind; name, class procedure and default procedure fall back to those of the
    // normal kind.
    EXPECT_STREQ(UIA_GetWindowClassName(7), UIA_GetWindowClassName(UIA_WINDOW_KIND_NORMAL));
    EXPECT_EQ(UIA_GetWindowClassProc(7), UIA_GetWindowClassProc(UIA_WINDOW_KIND_NORMAL));
    EXPECT_EQ(UIA_GetDefaultWindowProc(7), &platform::DefWindowProc);
    EXPECT_EQ(UIA_GetDefaultWindowProc(UIA_WINDOW_KIND_MDI_CHILD), &platform::DefMDIChildProc);
}

TEST_F(WindowClasses, RegisteredOnceAndUndoneWhenOneFails)
{
    ASSERT_TRUE(UIA_RegisterWindowClasses());
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
        EXPECT_TRUE(Registered(kind));
    EXPECT_TRUE(UIA_RegisterWindowClasses()) << "a second call registers nothing and answers true";
    UIA_UnregisterWindowClasses();
    for (uint32_t kind = 0; kind < UIA_WINDOW_KIND_COUNT; ++kind)
        EXPECT_FALSE(Registered(kind));

    // Someone else holds the third name: the first two are taken back, the
    // foreign class stays.
    UIA_FormatWindowClassNames();
    // The foreign class needs the same name and the same module, or the two would not collide.
    platform::WindowClassSpec foreign;
    foreign.name = UIA_GetWindowClassName(UIA_WINDOW_KIND_FRAMELESS);
    foreign.module = TheEntry().GetModuleHandle();
    foreign.proc = &Foreign;
    ASSERT_NE(platform::RegisterClass(foreign), 0);
    EXPECT_FALSE(UIA_RegisterWindowClasses());
    EXPECT_FALSE(UIA_WindowClassesRegistered());
    EXPECT_FALSE(Registered(UIA_WINDOW_KIND_NORMAL));
    EXPECT_FALSE(Registered(UIA_WINDOW_KIND_MDI_CHILD));
    // True only because of the foreign class: undoing a failed registration must not remove a
    // class that the framework did not make.
    EXPECT_TRUE(Registered(UIA_WINDOW_KIND_FRAMELESS));
    EXPECT_FALSE(Registered(UIA_WINDOW_KIND_HOST_CHILD));
}

TEST_F(WindowClasses, AFramelessWindowIsAllClientArea)
{
    ASSERT_TRUE(UIA_RegisterWindowClasses());
    for (uint32_t kind : {UIA_WINDOW_KIND_NORMAL, UIA_WINDOW_KIND_FRAMELESS})
    {
        // Both kinds get the same style and an outer size of 200 by 100, so a difference in the
        // client area comes from the class alone. No UIA_Window object is involved.
        platform::WindowHandle w =
            platform::CreateWindowEx(0, UIA_GetWindowClassName(kind), "", platform::WS_OVERLAPPEDWINDOW, 10,
                                     10, 200, 100, {}, {}, TheEntry().GetModuleHandle(), nullptr);
        ASSERT_TRUE(w);
        platform::Rect client;
        platform::GetClientRect(w, client);
        if (kind == UIA_WINDOW_KIND_FRAMELESS)
            EXPECT_EQ(client, (platform::Rect{0, 0, 200, 100}));
        else
            EXPECT_LT(client.Height(), 100);
        platform::DestroyWindow(w);
    }
}

// The capacity counts the terminating zero: 31 characters need 32, and 40 need 41. Ten characters
// fit into the 32 already there, so the buffer stays.
TEST(UIA_WindowSpec, SetTitleReusesABufferThatIsLargeEnough)
{
    UIA_WindowSpec spec;
    EXPECT_STREQ(spec.GetTitle(), "");
    spec.SetTitle(std::string(31, 'x').c_str());
    EXPECT_EQ(spec.GetTitleCapacity(), 32u);
    EXPECT_EQ(spec.flags & UIA_WindowSpec::TITLE_GIVEN, UIA_WindowSpec::TITLE_GIVEN);
    const char* buffer = spec.GetTitle();
    spec.SetTitle("ten chars!");
    // Compares the pointers, not the text: an equal address proves that nothing was allocated
    // anew.
    EXPECT_EQ(spec.GetTitle(), buffer);
    EXPECT_STREQ(spec.GetTitle(), "ten chars!");
    spec.SetTitle(std::string(40, 'y').c_str());
    EXPECT_EQ(spec.GetTitleCapacity(), 41u) << "a new buffer of exactly the length";
    spec.SetTitle(nullptr);
    // A null title reads back as an empty string, not as a null pointer.
    EXPECT_STREQ(spec.GetTitle(), "");
}

// Runs without the fixture, so it resets the window system itself at the start and at the end; the
// last reset also removes the foreign class.
TEST(UIA_Startup, StartsTheWindowServicesAndExitUndoesThem)
{
    platform::ResetWindowSystem();
    ASSERT_TRUE(UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS));
    EXPECT_TRUE(UIA_GetDefaultFont().GetHandle());
    EXPECT_TRUE(UIA_IsGdiStarted());
    EXPECT_TRUE(UIA_WindowClassesRegistered());
    EXPECT_TRUE(platform::IsClassRegistered(UIA_GetWindowClassName(0), TheEntry().GetModuleHandle()));
    EXPECT_TRUE(UIA_GetCursor(UIA_CursorId::ARROW));
    Exit_UIA();
    EXPECT_FALSE(UIA_GetDefaultFont().GetHandle());
    EXPECT_FALSE(UIA_IsGdiStarted());
    EXPECT_FALSE(UIA_WindowClassesRegistered());
    EXPECT_FALSE(platform::IsClassRegistered(UIA_GetWindowClassName(0), TheEntry().GetModuleHandle()));
    EXPECT_FALSE(UIA_GetCursor(UIA_CursorId::ARROW));

    // A step that fails makes the start-up fail and undoes the others.
    platform::WindowClassSpec foreign;
    // Start-up has not run again at this point, so the names are formatted here before one is
    // taken for the foreign class.
    UIA_FormatWindowClassNames();
    foreign.name = UIA_GetWindowClassName(UIA_WINDOW_KIND_HOST_CHILD);
    foreign.module = TheEntry().GetModuleHandle();
    foreign.proc = &platform::DefWindowProc;
    ASSERT_NE(platform::RegisterClass(foreign), 0);
    EXPECT_FALSE(UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS));
    // The graphics services and the default font must be down again, although it was a window
    // class that failed.
    EXPECT_FALSE(UIA_IsGdiStarted());
    EXPECT_FALSE(UIA_GetDefaultFont().GetHandle());
    platform::ResetWindowSystem();
}
