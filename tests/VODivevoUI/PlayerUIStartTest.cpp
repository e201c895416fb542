// The player user interface's module start and exit: what it registers
// with the GUI library, the settings it switches off, and the process-wide
// services it starts and stops (the volume list, the sequencer module).

#include "VODivevoUI/Forms/PlayerUI.h"

#include "VODivevoUI/Forms/BaseForm.h"
#include "VODivevoUI/Forms/KeyboardForm.h"
#include "engine/content/Settings.h"
#include "gp/src/Common/GP_Volumes.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Menus/PopupMenu_Kelt.h"
#include "seq/src/SeqInit.h"
#include "tests/support/TempDir.h"

#include "platform/kernel/PF_Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
// A drive table of a fixed disk and a removable stick, and the settings the
// start changes, put back afterwards.
class PlayerUIStart : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SEQ_IsInitialised());
        ASSERT_FALSE(GP_Volumes::IsInitialised());
        savedKeyboard = Settings::Values().catchHostKeyboard;
        savedOutputs = Settings::Values().outputsVisible;
        for (char c = 'A'; c <= 'Z'; ++c)
            platform::RemoveDrive(c);
        platform::SetDrive('C', dir.Path().string(), platform::DriveType::FIXED);
        std::filesystem::create_directories(dir / "stick");
        platform::SetDrive('E', (dir / "stick").string(), platform::DriveType::REMOVABLE);
    }
    void TearDown() override
    {
        if (SEQ_IsInitialised() || GP_Volumes::IsInitialised())
            ExitPlayerUI();
        platform::ResetDrives();
        Settings::Values().catchHostKeyboard = savedKeyboard;
        Settings::Values().outputsVisible = savedOutputs;
    }

    testsupport::TempDir dir;
    bool savedKeyboard = false;
    bool savedOutputs = false;
};
} // namespace

TEST_F(PlayerUIStart, RegistersTheControlsAndFormsAndSwitchesTheHostKeyboardOff)
{
    Settings::Values().catchHostKeyboard = true;
    Settings::Values().outputsVisible = true;
    InitPlayerUI();

    for (const char* type : {"StackedSubForm", "EasySubForm", "ProgressBar"})
    {
        std::unique_ptr<Control_Kelt> made(Control_Kelt::CreateByTypeName(type));
        EXPECT_NE(made, nullptr) << type;
    }
    std::unique_ptr<Form_Kelt> keyboard(Form_Kelt::CreateFormByClassName("Keyboard"));
    EXPECT_NE(dynamic_cast<KeyboardForm*>(keyboard.get()), nullptr);
    // Forms of later parts are plain player forms until then.
    std::unique_ptr<Form_Kelt> header(Form_Kelt::CreateFormByClassName("Header"));
    EXPECT_NE(dynamic_cast<BaseForm*>(header.get()), nullptr);

    const PopupMenu_Kelt::Style& style = PopupMenu_Kelt::GetDefaultStyle();
    EXPECT_EQ(style.fontId, 2u);
    EXPECT_EQ(style.background, 0xFF382F19u);
    EXPECT_EQ(style.highlight, 0xFF604F2Fu);

    EXPECT_FALSE(Settings::Values().catchHostKeyboard) << "the player takes no keys from the host";
    EXPECT_FALSE(Settings::Values().outputsVisible);
    EXPECT_TRUE(SEQ_IsInitialised());

    ExitPlayerUI();
    EXPECT_FALSE(SEQ_IsInitialised());
}

TEST_F(PlayerUIStart, TheVolumeListFollowsTheDrivesWhileTheInterfaceRuns)
{
    InitPlayerUI();
    ASSERT_TRUE(GP_Volumes::IsInitialised());
    GP_Volume volume;
    ASSERT_TRUE(GP_Volumes::Find("E:", volume));

    // A stick pulled while the player runs leaves the list at once.
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_REMOVAL, GP_Volume{"E:", GP_Volume::REMOVABLE, 'E'});
    EXPECT_FALSE(GP_Volumes::Find("E:", volume));
    EXPECT_TRUE(GP_Volumes::Find("C:", volume));
    // A drive that arrives is listed.
    std::filesystem::create_directories(dir / "card");
    platform::SetDrive('G', (dir / "card").string(), platform::DriveType::REMOVABLE);
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_ARRIVAL, GP_Volume{"G:", GP_Volume::REMOVABLE, 'G'});
    EXPECT_TRUE(GP_Volumes::Find("G:", volume));

    ExitPlayerUI();
    EXPECT_FALSE(GP_Volumes::IsInitialised()) << "the exit releases the list";
    // Released, the list is built on demand and no longer follows device
    // events.
    ASSERT_TRUE(GP_Volumes::Find("G:", volume));
    GP_Volumes::OnDeviceChange(GP_Volumes::DEVICE_REMOVAL, GP_Volume{"G:", GP_Volume::REMOVABLE, 'G'});
    EXPECT_TRUE(GP_Volumes::Find("G:", volume));
}
