/*
 * Checks how the install and content folders are kept as text in the settings and read back as
 * folder paths, and what the helpers built on them answer. The tests write text straight into
 * Settings::Values() or go through the setters, then compare the path the getters build. That
 * state outlives a single test, so a fixture resets it before and after. Refusals are caught by a
 * scripted message box, and the category check runs on a real temporary directory.
 */
#include "engine/content/InstallFolders.h"

#include "engine/content/Settings.h"

#include "platform/user/PF_MessageBox.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace contenttest;
using testsupport::TempDir;

namespace
{
// gtest runs TearDown even after a fatal assertion, so a test that stops halfway leaves no folder
// text behind for the next one.
class InstallFolders : public testing::Test
{
protected:
    void SetUp() override { Settings::ResetToDefaults(); }
    void TearDown() override { Settings::ResetToDefaults(); }
};
} // namespace

TEST_F(InstallFolders, FolderTextsGiveFolderPaths)
{
    struct Case
    {
        const char* text;
        const char* windows; // expected Windows text, or null
        const char* native;  // expected native text, or null
    };
    const Case cases[] = {
        {"C:\\Lib", "C:\\Lib\\", nullptr},
        {"C:\\Lib\\", "C:\\Lib\\", nullptr},
        {"/opt/Quaverly", nullptr, "/opt/Quaverly/"},
        {"/opt/Quaverly/", nullptr, "/opt/Quaverly/"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        Settings::Values().installDir = c.text;
        Settings::Values().contentDir = c.text;
        for (const Path& folder : {GetInstallFolder(), GetContentFolder()})
        {
            EXPECT_FALSE(folder.IsFile()) << c.text;
            // A null column leaves that form unchecked. The empty row fills both, so an unset
            // folder must give empty text in either form.
            if (c.windows != nullptr)
                EXPECT_EQ(WinText(folder), c.windows) << c.text;
            if (c.native != nullptr)
                EXPECT_EQ(Native(folder), c.native) << c.text;
        }
    }
    Settings::Values().installDir = "C:\\Lib";
    EXPECT_EQ(WinText(GetDefaultFolder()), "C:\\Lib\\default\\");
    Settings::Values().installDir = "/opt/Quaverly";
    EXPECT_EQ(Native(GetDefaultFolder()), "/opt/Quaverly/default/");
}

TEST_F(InstallFolders, SettingAFolderStoresTextThatReadsBack)
{
    Path posix;
    posix.ParseNative("/home/me/Quaverly Data/");
    ASSERT_TRUE(SetInstallFolder(posix));
    EXPECT_EQ(Settings::Values().installDir, "/home/me/Quaverly Data/");
    EXPECT_TRUE(GetInstallFolder().Equals(posix));

    ASSERT_TRUE(SetContentFolder(Win("D:\\Library\\")));
    EXPECT_EQ(Settings::Values().contentDir, "D:\\Library\\");
    EXPECT_TRUE(GetContentFolder().Equals(Win("D:\\Library\\")));

    // An empty path is accepted and clears the setting, which is how a folder gets unset.
    ASSERT_TRUE(SetContentFolder(Path()));
    EXPECT_EQ(Settings::Values().contentDir, "");
}

TEST_F(InstallFolders, AFolderTooLongForTheStoreIsRefusedNotCut)
{
    std::vector<std::string> messages;
    // The responder stays in place until the test ends and answers OK, so a refusal can be counted
    // without a user.
    platform::ScopedMessageBoxResponder user(
        [&](const platform::MessageBoxRequest& box)
        {
            messages.push_back(box.text);
            return platform::BoxButton::OK;
        });
    // Both folders go through the same store; each names itself in its refusal.
    const struct
    {
        bool (*set)(const Path&);
        Path (*get)();
        std::string SettingsValues::*text;
        const char* name;
    } folders[] = {{&SetInstallFolder, &GetInstallFolder, &SettingsValues::installDir, "installation"},
                   {&SetContentFolder, &GetContentFolder, &SettingsValues::contentDir, "content"}};
    for (const auto& f : folders)
    {
        messages.clear();
        Settings::Values().*f.text = "/kept/";
        Path fits;
        fits.ParseNative(("/" + std::string(253, 'f') + "/").c_str()); // 255 characters
        EXPECT_TRUE(f.set(fits)) << f.name;
        EXPECT_TRUE(messages.empty()) << f.name;
        Path tooLong;
        // One more character, 254 + 2 = 256, is refused, which puts the longest accepted text at
        // 255.
        tooLong.ParseNative(("/" + std::string(254, 'f') + "/").c_str());
        EXPECT_FALSE(f.set(tooLong)) << f.name;
        ASSERT_EQ(messages.size(), 1u) << f.name;
        EXPECT_NE(messages[0].find(std::string("The ") + f.name + " folder cannot be stored"),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(Settings::Values().*f.text, "/" + std::string(253, 'f') + "/")
            << "nothing is cut: " << f.name;
        EXPECT_TRUE(f.get().Equals(fits)) << "the stored folder is unchanged: " << f.name;
        // A Windows folder counts its text the same way.
        std::string windows = "D:\\" + std::string(260, 'w') + "\\";
        EXPECT_FALSE(f.set(Win(windows.c_str()))) << f.name;
        EXPECT_EQ(messages.size(), 2u) << f.name;
        EXPECT_TRUE(f.get().Equals(fits)) << f.name;
    }
}

TEST_F(InstallFolders, LibraryCategoryFolders)
{
    TempDir dir;
    Path base = FolderPath(dir.Path());
    EXPECT_FALSE(HasLibraryCategoryFolders(&base));
    // A plain file with the category name must not count: the check has to look at the type of the
    // entry as well as its name.
    dir.WriteFile("15 - Multis", "a file, not a folder");
    EXPECT_FALSE(HasLibraryCategoryFolders(&base));
    std::filesystem::remove(dir / "15 - Multis");
    std::filesystem::create_directory(dir / "15 - Multis");
    EXPECT_TRUE(HasLibraryCategoryFolders(&base));

    EXPECT_FALSE(HasLibraryCategoryFolders(nullptr)) << "no content folder set";
    Settings::Values().contentDir = dir.Path().string();
    EXPECT_TRUE(HasLibraryCategoryFolders(nullptr));
}

TEST_F(InstallFolders, DefaultVolumeGain)
{
    // The gain halves for every 600 units, so it equals 2^(-volume/600): 1200 gives 2^-2 = 0.25
    // and -600 gives 2.
    const std::pair<int32_t, double> cases[] = {{0, 1.0}, {600, 0.5}, {1200, 0.25}, {-600, 2.0}};
    for (const auto& [volume, gain] : cases)
    {
        Settings::Values().defaultVolume = volume;
        EXPECT_DOUBLE_EQ(GetDefaultVolumeGain(), gain) << volume;
    }
}
