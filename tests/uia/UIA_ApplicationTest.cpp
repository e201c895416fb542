/*
 * Tests how an application answers events: the quit command with its veto, events it leaves alone,
 * exceptions thrown by handlers, and the key table. Commands go through HandleEvent, which calls
 * the virtual OnEvent; App overrides that to count quit queries, to veto or to throw, and passes
 * the rest to the base. The one module entry that other test files reach through TheEntry() is
 * also defined here. InstalledApp puts an application into that entry for the length of a scope,
 * while other tests use an application that is not installed at all.
 */
#include "tests/uia/UIA_TestEntry.h"

#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_WindowController.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Built during static initialisation, whose order between source files is not fixed, so
// initialisers of globals elsewhere must not call TheEntry().
TestModuleEntry entry;

class Controller : public UIA_WindowController
{
public:
    void Close() override { ++closed; }
    int closed = 0;
};

class App : public UIA_Application
{
public:
    bool OnEvent(uint32_t id, void* param) override
    {
        if (id == UIA_Event::QUIT_QUERY)
        {
            ++quitQueries;
            // The query carries a bool that already means yes. A veto overwrites it with false;
            // otherwise it stays untouched, and the return value is true in both cases.
            if (veto)
                *static_cast<bool*>(param) = false;
            return true;
        }
        if (id == 777)
            throw std::bad_alloc();
        if (id == 778)
            throw std::runtime_error("handler broke");
        if (id == 779)
            throw 5;
        return UIA_Application::OnEvent(id, param);
    }
    void MapKey(uint32_t key, int32_t command) { keyCommands[key] = command; }
    bool veto = false;
    int quitQueries = 0;
};

bool Command(UIA_Application& app, int32_t code)
{
    // Lives only for this call, so a handler must not keep the pointer.
    UIA_CommandEvent command{code};
    return app.HandleEvent(UIA_Event::COMMAND, &command);
}
} // namespace

TestModuleEntry& TheEntry()
{
    return entry;
}

TEST(UIA_Application, QuitWithoutVetoIsGranted)
{
    InstalledApp<App> installed;
    Controller controller;
    installed.app.SetMainController(&controller);
    EXPECT_TRUE(Command(installed.app, UIA_Command::QUIT));
    EXPECT_EQ(installed.app.quitQueries, 1);
    EXPECT_TRUE(installed.app.IsQuitRequested());
    // A granted quit sets the flag and also closes the main controller, exactly once.
    EXPECT_EQ(controller.closed, 1);

    UIA_Application plain; // no handler of 10002 at all, no controller
    EXPECT_TRUE(Command(plain, UIA_Command::QUIT));
    EXPECT_TRUE(plain.IsQuitRequested());
}

TEST(UIA_Application, VetoedQuitChangesNothingAndStillAnswersTrue)
{
    InstalledApp<App> installed;
    Controller controller;
    installed.app.SetMainController(&controller);
    installed.app.veto = true;
    EXPECT_TRUE(Command(installed.app, UIA_Command::QUIT));
    EXPECT_FALSE(installed.app.IsQuitRequested());
    EXPECT_EQ(controller.closed, 0);
}

TEST(UIA_Application, OtherEventsAreNotHandledByTheBase)
{
    UIA_Application app;
    EXPECT_FALSE(Command(app, 30001));
    int dummy = 0;
    for (uint32_t id : {UIA_Event::TIMER, UIA_Event::MOUSE_BUTTON, UIA_Event::APP_ACTIVATED, UIA_Event::CREATE_PLUGIN})
        EXPECT_FALSE(app.HandleEvent(id, &dummy)) << id;
    EXPECT_FALSE(app.IsQuitRequested());
}

TEST(UIA_Application, ExceptionsInEventHandlingAnswerFalse)
{
    App app;
    std::vector<std::string> boxes;
    platform::ScopedMessageBoxResponder responder([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return platform::BoxButton::OK;
    });
    std::string debug;
    // The sink writes to a local string, so the previous one is put back before the string goes
    // away.
    auto previous = platform::SetDebugOutputSink([&](const std::string& t) { debug += t; });
    int dummy = 0;
    EXPECT_FALSE(app.HandleEvent(777, &dummy));
    EXPECT_FALSE(app.HandleEvent(778, &dummy));
    EXPECT_FALSE(app.HandleEvent(779, &dummy));
    platform::SetDebugOutputSink(previous);
    // Three exceptions but one box: only bad_alloc is shown to the user. The text of the
    // runtime_error goes to the debug output, and the thrown int just answers false.
    EXPECT_EQ(boxes, std::vector<std::string>{"Out of memory:\nCannot process GUI event!\n"});
    EXPECT_NE(debug.find("handler broke"), std::string::npos);
    // The application is still usable.
    EXPECT_TRUE(Command(app, UIA_Command::QUIT));
}

TEST(UIA_Application, KeypadKeysShareTheirTwinsCommand)
{
    App app;
    app.MapKey(UIA_Modifier::CTRL | 0x51, 30002);
    EXPECT_EQ(app.LookUpKeyCommand(UIA_Modifier::CTRL | 0x51), 30002);
    // The lookup ignores the keypad bit, so this finds the entry stored for CTRL and 0x51. Other
    // modifiers still count: SHIFT with 0x51 gives 0, which means no command.
    EXPECT_EQ(app.LookUpKeyCommand(UIA_Modifier::CTRL | UIA_Modifier::KEYPAD | 0x51), 30002);
    EXPECT_EQ(app.LookUpKeyCommand(UIA_Modifier::SHIFT | 0x51), 0);
    app.Exit(true); // empties the table
    EXPECT_EQ(app.LookUpKeyCommand(UIA_Modifier::CTRL | 0x51), 0);
}

TEST(UIA_Application, CurrentApplicationFollowsInstallation)
{
    // Holds only if earlier tests took their application out again, as InstalledApp does at the
    // end of its scope.
    EXPECT_EQ(UIA_GetApplication(), nullptr);
    {
        InstalledApp<App> installed;
        EXPECT_EQ(UIA_GetApplication(), &installed.app);
        EXPECT_EQ(installed.app.GetEntry(), &TheEntry());
    }
    EXPECT_EQ(UIA_GetApplication(), nullptr);
    UIA_Application app;
    app.SetName("Quaverly");
    EXPECT_STREQ(app.GetName(), "Quaverly");
    // A null name is turned into an empty one, so GetName can still be read as a string.
    app.SetName(nullptr);
    EXPECT_STREQ(app.GetName(), "");
    EXPECT_EQ(app.GetTickPeriod(), 40);
}
