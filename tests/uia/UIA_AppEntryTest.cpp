/*
 * Checks the module entry from outside: who is handed it, how an application is installed and
 * released, how shell targets are opened, how version and form resources are read, and how the
 * layer starts and stops. Most tests act on the one TheEntry() object, whose onInit hook and
 * module handle outlive a test, so a test that sets one clears it at its end. The ModuleEntry
 * fixture runs AppInit before the body, then DeleteApplication and AppExit after it. Installed
 * applications that live on the stack are released in the body, so that TearDown finds none to
 * delete.
 */
#include "tests/uia/UIA_TestEntry.h"

#include "uia/src/UIA_Init.h"

#include "gp/src/Common/GP_Init.h"
#include "gp/src/Common/GP_ResourceDataStream.h"
#include "platform/resources/PF_Resources.h"
#include "platform/user/PF_MessageBox.h"
#include "platform/user/PF_Shell.h"
#include "tests/support/BuildMismatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
class RecordingApp : public UIA_Application
{
public:
    bool Init() override
    {
        ++inits;
        return initAnswer;
    }
    void Exit(bool initResult) override
    {
        // Logged before the base runs, so the list shows the order and the argument of the Exit
        // calls.
        exits.push_back(initResult);
        UIA_Application::Exit(initResult);
    }
    void OnShellOpen(const char* text, bool opening) override
    {
        // Building a std::string needs a non-null text, so this relies on ShellOpen(nullptr) being
        // refused before the application is told.
        shellTexts.push_back(text);
        EXPECT_TRUE(opening);
    }
    bool initAnswer = true;
    int inits = 0;
    std::vector<bool> exits;
    std::vector<std::string> shellTexts;
};

// Starts the module entry and takes it down again after the test.
class ModuleEntry : public testing::Test
{
protected:
    void SetUp() override
    {
        // A hook left over from another test could make AppInit fail or throw.
        TheEntry().onInit = nullptr;
        ASSERT_TRUE(TheEntry().AppInit());
    }
    void TearDown() override
    {
        TheEntry().DeleteApplication();
        TheEntry().AppExit();
    }
};
} // namespace

TEST(UIA_AppEntry, ExportedEntryAnswersTheModuleEntryForRequestsUpToZero)
{
    // The second argument alone decides: 0, -1 and INT32_MIN get the entry, 1 gets null, and the
    // first argument may be 12345 or 0.
    EXPECT_EQ(OVUIAEntry(12345, 0), &TheEntry());
    EXPECT_EQ(OVUIAEntry(0, -1), &TheEntry());
    EXPECT_EQ(OVUIAEntry(0, INT32_MIN), &TheEntry());
    EXPECT_EQ(OVUIAEntry(0, 1), nullptr);
}

TEST(UIA_AppEntry, TheFirstEntryStaysTheModuleEntry)
{
    TestModuleEntry second;
    EXPECT_EQ(UIA_GetAppEntry(), &TheEntry());
}

TEST_F(ModuleEntry, SecondApplicationIsRefused)
{
    // On the heap because it stays installed until TearDown calls DeleteApplication; the refused
    // one can live on the stack.
    auto* first = new RecordingApp;
    RecordingApp second;
    EXPECT_TRUE(TheEntry().SetApplication(first));
    EXPECT_FALSE(TheEntry().SetApplication(&second));
    EXPECT_EQ(second.inits, 0);
    EXPECT_EQ(UIA_GetApplication(), first);
}

TEST_F(ModuleEntry, ApplicationWhoseInitFailsStaysInstalled)
{
    RecordingApp app;
    app.initAnswer = false;
    EXPECT_FALSE(TheEntry().SetApplication(&app));
    // Exit(false) has already run inside SetApplication, although the application stays installed.
    // The release below adds true, because AppInit succeeded in SetUp.
    EXPECT_EQ(app.exits, std::vector<bool>{false});
    EXPECT_EQ(UIA_GetApplication(), &app);
    EXPECT_EQ(TheEntry().ReleaseApplication(), &app);
    EXPECT_EQ(app.exits, (std::vector<bool>{false, true})); // with the entry's init result
    EXPECT_EQ(TheEntry().ReleaseApplication(), nullptr);
    EXPECT_EQ(app.GetEntry(), nullptr);
}

TEST_F(ModuleEntry, ShellOpenPassesTheTextAsOneArgumentAndNeverThroughAShell)
{
    RecordingApp app;
    TheEntry().SetApplication(&app);
    std::vector<std::string> opened;
    // The handler holds a reference to the local list, so the previous one must be restored before
    // the test ends.
    auto previous = platform::SetShellOpenHandler([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    EXPECT_FALSE(TheEntry().ShellOpen(nullptr));
    EXPECT_TRUE(TheEntry().ShellOpen(""));
    EXPECT_TRUE(TheEntry().ShellOpen("https://example.org/a b; rm -rf ~"));
    platform::SetShellOpenHandler(previous);
    EXPECT_EQ(opened, (std::vector<std::string>{"", "https://example.org/a b; rm -rf ~"}));
    // Two texts, not three: the null call reached neither the handler nor the application.
    EXPECT_EQ(app.shellTexts, opened);
    // The real opener refuses a text that would pass for an option.
    EXPECT_FALSE(platform::ShellOpen("--help"));
    TheEntry().ReleaseApplication();
}

namespace
{
const unsigned char VERSION_TEXT[] = "2.0.9";
const unsigned char FORM[] = {0x01, 0x00, 0x00, 0x00};
// The size 6 is the five characters of the text plus its terminator.
const platform::ResourceEntry VERSION_TABLE[] = {{platform::VERSION_RESOURCE_TYPE, 1, VERSION_TEXT, 6}};
const platform::ResourceEntry FORM_TABLE[] = {{"FRM", 100, FORM, 4}};
} // namespace

TEST_F(ModuleEntry, FileVersionAndResources)
{
    UIA_SetModuleHandle(platform::CurrentModule());
    std::string text = "Version ";
    // A missing resource answers false but still appends a placeholder to the caller's text. As
    // the call appends, the text is reset before the next try.
    EXPECT_FALSE(TheEntry().GetFileVersion(text));
    EXPECT_EQ(text, "Version ?.??.???");
    {
        platform::ResourceRegistrar table(platform::CurrentModule(), VERSION_TABLE, 1);
        text = "Version ";
        EXPECT_TRUE(TheEntry().GetFileVersion(text));
        EXPECT_EQ(text, "Version 2.0.9");
    }
    platform::ResourceRegistrar forms(platform::CurrentModule(), FORM_TABLE, 1);
    EXPECT_EQ(TheEntry().OpenResource(101, "FRM", 1), nullptr);
    std::unique_ptr<GP_ResourceDataStream> stream(TheEntry().OpenResource(100, "FRM", 2));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetByteOrder(), 2);
    // Byte order 2 takes the first byte as the highest, so 01 00 00 00 reads as 0x01000000 and not
    // as 1.
    EXPECT_EQ(stream->ReadUInt32(), 0x01000000u);
    UIA_SetModuleHandle(nullptr);
}

TEST(UIA_ProcessAttach, OutOfMemoryDuringStartUpIsReportedAndAnswersFalse)
{
    std::vector<std::string> boxes;
    platform::ScopedMessageBoxResponder responder([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return platform::BoxButton::OK;
    });
    TheEntry().onInit = []() -> bool { throw std::bad_alloc(); };
    EXPECT_FALSE(UIA_ProcessAttach());
    // Also answers false, but without a message box: the list compared at the end holds only the
    // out-of-memory text.
    TheEntry().onInit = []() -> bool { throw std::runtime_error("no settings"); };
    EXPECT_FALSE(UIA_ProcessAttach());
    TheEntry().onInit = [] { return true; };
    EXPECT_TRUE(UIA_ProcessAttach());
    // Compared as a difference because the shared entry also counts the exits of other tests.
    int exitsBefore = TheEntry().exitCalls;
    UIA_ProcessDetach();
    EXPECT_EQ(TheEntry().exitCalls, exitsBefore + 1);
    EXPECT_TRUE(TheEntry().lastExitResult);
    EXPECT_EQ(boxes, std::vector<std::string>{"Out of memory:\nCannot initialize application!\n"});
    TheEntry().onInit = nullptr;
}

TEST(UIA_Startup, RightVersionsStartTheLayer)
{
    EXPECT_TRUE(UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS));
    Exit_UIA();
}

TEST(UIA_StartupDeath, VersionMismatchesAreFatalAtTheirLines)
{
    // Each row has one wrong value, the GP flags in the first two and the UIA version in the
    // third. The patterns name places in UIA_Init.cpp, so moving those checks means changing the
    // patterns too.
    ExpectBuildMismatchesFatal(
        {
            {UIA_VERSION, 0x00070031, "UIA_Init\\.cpp:194"},
            {UIA_VERSION, 0x00060030, "UIA_Init\\.cpp:191"},
            {0x02030002, GP_BUILD_FLAGS, "UIA_Init\\.cpp:188"},
        },
        UIA_Startup);
}
