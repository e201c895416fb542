/*
 * Checks what the player's about dialog shows on its first page and where the library version line
 * comes from. Each test gets a fresh fixture that registers control types where needed, feeds the
 * dialog a version resource and a settings store, and takes all of it down afterwards in reverse.
 * A test builds a dialog, hands it the resource container through Setup, and then reads label
 * texts by control id. Values that feed a label must be stored before the dialog's Setup.
 */
#include "VODivevoUI/Dialogs/AboutDialog.h"

#include "tests/support/ConfigDir.h"

#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "plugin/PluginModule.h"

#include "engine/samples/ExtensionModules.h"

#include "gp/src/Common/GP_Region.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "platform/kernel/PF_Module.h"
#include "platform/registry/PF_Registry.h"
#include "platform/resources/PF_Resources.h"
#include "uia/src/UIA_AppEntry.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Holds five characters plus the terminator; the resource entry below passes a size of 5, so the
// resource data ends at the "9" without a zero byte.
const unsigned char FILE_VERSION[] = "2.0.9";

// The player's about dialog over the about resources the test program
// links, with a VERSION resource of the test program and a settings store
// in a folder of its own.
class PlayerAboutDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Acquired before any dialog work and given back last in TearDown, so that the container
        // is released while the node pool still exists.
        ASSERT_TRUE(GP_AcquireRegionNodePool());
        // The module entry the resources are found through.
        GetPluginModule();
        UIA_SetModuleHandle(platform::CurrentModule());
        // The program's other suites keep the types the module registered.
        if (!Registered("SubForm"))
            Kelt_RegisterControlTypes();
        if (!Registered("AboutContentSubForm"))
            AboutDialog_Kelt::RegisterTypes();
        // Fatal on failure, because each dialog of the tests takes its pictures and fonts from
        // this container.
        ASSERT_TRUE(container.Init(PlayerAboutDialog::PICTURE_MAP, PlayerAboutDialog::FONT_MAP));
        // The library version test writes a machine-scope value, which needs this hive open for
        // writing.
        platform::SetMachineHiveWritable(true);
        ASSERT_EQ(GP_CreateSettingsStore("Quaverly"), 1);
    }
    void TearDown() override
    {
        GP_ReleaseSettingsStore();
        container.Release();
        GP_ReleaseRegionNodePool();
    }
    // Finds out whether a type name is known by creating a control of it; the probe is destroyed
    // at once, and null means that the type still has to be registered.
    static bool Registered(const char* typeName)
    {
        std::unique_ptr<Control_Kelt> probe(Control_Kelt::CreateByTypeName(typeName));
        return probe != nullptr;
    }
    std::string Label(PlayerAboutDialog& dialog, int32_t id)
    {
        Form_Kelt* page = dialog.GetShownPage();
        auto* label = dynamic_cast<LabelControl_Kelt*>(page != nullptr ? page->FindControl(id) : nullptr);
        return label != nullptr ? label->GetPanel().GetText() : "<none>";
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    testsupport::ConfigDir config;
    ResourceContainer_Kelt container;
    const platform::ResourceEntry version{platform::VERSION_RESOURCE_TYPE, 1, FILE_VERSION, 5};
    // Takes the address of the entry above, so the entry has to be declared first, to be built
    // before the registrar and destroyed after it.
    platform::ResourceRegistrar registrar{platform::CurrentModule(), &version, 1};
};

TEST_F(PlayerAboutDialogTest, FirstPageShowsTheVersions)
{
    // The dashes expected below stand for modules that are not loaded; a loaded one would make the
    // version lines differ.
    ASSERT_FALSE(StreamingModuleLoaded());
    ASSERT_FALSE(ConvolutionModuleLoaded());
    PlayerAboutDialog dialog;
    dialog.Setup(&container);
    ASSERT_EQ(dialog.GetShownPage()->GetResourceId(), PlayerAboutDialog::VERSION_PAGE);
    EXPECT_EQ(Label(dialog, 16), "2.0.9");
    EXPECT_EQ(Label(dialog, 18), "QSX version: -");
    EXPECT_EQ(Label(dialog, 20), "VOV version: -");
    EXPECT_EQ(Label(dialog, 21), "Library Version: -");
    auto* text = dynamic_cast<TextEditControl_Kelt*>(dialog.GetShownPage()->FindControl(18000));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetBarColour(), 0xFFFFFFFFu);
}

TEST_F(PlayerAboutDialogTest, LibraryVersionComesFromTheUserThenTheMachine)
{
    GP_SettingsStore* store = GP_GetSettingsStore();
    ASSERT_TRUE(store->SetString("ContentVersion", "1.4", GP_SettingsStore::SCOPE_MACHINE));
    {
        // This dialog ends with the block, and the user value is then read by a new dialog in its
        // own Setup.
        PlayerAboutDialog dialog;
        dialog.Setup(&container);
        EXPECT_EQ(Label(dialog, 21), "Library Version: 1.4");
    }
    // The machine value 1.4 stays in place, so reading 1.5 below proves that the user scope goes
    // first.
    ASSERT_TRUE(store->SetString("ContentVersion", "1.5", GP_SettingsStore::SCOPE_USER));
    PlayerAboutDialog dialog;
    dialog.Setup(&container);
    EXPECT_EQ(Label(dialog, 21), "Library Version: 1.5");
    // The other pages keep their texts.
    dialog.ShowPage(3);
    EXPECT_EQ(dialog.GetShownPage()->GetResourceId(), 10104);
}

} // namespace
