// The header form loaded from the module's own resources into a real editor
// over a real engine, with a content folder on disk: the preset menu, save,
// delete and new through the switches and the keyboard as the host delivers
// them, the message boxes answered by script.

#include "VODivevoUI/Forms/HeaderForm.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "platform/kernel/PF_Module.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using platform::BoxButton;

struct RegisteredTypes
{
    RegisteredTypes()
    {
        static const bool registered = []
        {
            // The program's one module entry (another test file of this
            // program defines it), through which the GUI library opens the
            // program's resources.
            UIA_GetAppEntry()->SetModuleHandle(platform::CurrentModule());
            Kelt_RegisterControlTypes();
            RegisterPlayerForms();
            return true;
        }();
        (void)registered;
    }
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below the folder, for checking that nothing was written.
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    return files;
}

// The content folder lives in a temporary directory for the fixture's life;
// it holds the default multi "GM" and an empty "Presets" folder.
struct ContentFolder
{
    ContentFolder()
    {
        fs::create_directories(dir / "Content" / "Default");
        fs::create_directories(dir / "Content" / "Presets");
        Settings::Values().contentDir = (dir / "Content").string() + "/";
    }
    ~ContentFolder() { Settings::Values().contentDir = previous; }

    testsupport::TempDir dir;
    std::string previous = Settings::Values().contentDir;
};

class Header : public testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetSampleRate(44100);
        // The default multi: the engine's multi as it starts, saved where
        // the player looks for it.
        ASSERT_EQ(engine.SavePatchFromSlot(-1,
                                           PlayerUIModel::GetPresetPath("GM", PlayerUIModel::PATH_DEFAULT),
                                           Path(), PatchSaveOptions()),
                  0);
        engine.rack.name = String();
        engine.AttachUiService(&editor);
        model().SetChoiceSettleMs(0);
        editor.OnEngineRefresh();
        auto* area =
            dynamic_cast<SubFormControl_Kelt*>(editor.GetMainForm()->FindControl(MainForm::HEADER_AREA));
        ASSERT_NE(area, nullptr);
        header = dynamic_cast<HeaderForm*>(area->GetContentForm());
        ASSERT_NE(header, nullptr);
    }

    void TearDown() override { engine.DetachUiService(false); }

    PlayerUIModel& model() { return *editor.GetModel(); }
    fs::path Presets() const { return content.dir / "Content" / "Presets"; }
    void WritePreset(const std::string& name, const std::string& bytes)
    {
        content.dir.WriteFile("Content/Presets/" + name + ".zqm", bytes);
    }

    std::vector<std::string> MenuItems() const
    {
        std::vector<std::string> items;
        for (const auto& item : header->GetPresetMenu()->GetMenu().GetItems())
            items.push_back(item.text);
        return items;
    }
    bool Listed(const std::string& name) const
    {
        const auto items = MenuItems();
        return std::find(items.begin(), items.end(), name) != items.end();
    }

    bool Mouse(int32_t x, int32_t y, uint32_t action)
    {
        UIA_MouseButtonEvent e{x, y, 0, 1, action};
        return editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
    }
    // A click on a control of the header; the header lies at the window's
    // top left, so its coordinates are the window's.
    void Click(int32_t id)
    {
        const GP_Rect r = header->FindControl(id)->GetRect();
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 2);
    }
    // One block through the engine, which takes up its offline request.
    void RenderBlock()
    {
        std::vector<float> left(64), right(64);
        float* outputs[32] = {left.data(), right.data()};
        GP_Lock lock(engine.engineLock);
        engine.RenderBlock(outputs, 0, 64, 1);
    }
    void Type(const std::string& name) { header->GetNameField()->SetTextFromString(name); }
    void Tick()
    {
        UIA_TimerEvent timer{};
        editor.HandleEvent(UIA_Event::TIMER, &timer);
    }
    bool CtrlKey(uint32_t code)
    {
        UIA_KeyDownEvent key{code | HeaderForm::CTRL_BIT, code, 1};
        return editor.HandleEvent(UIA_Event::KEY_DOWN, &key);
    }

    // Records every message box and answers it with the next scripted
    // answer (the box's default button when the script has run out).
    struct Boxes
    {
        explicit Boxes(std::vector<BoxButton> script = {})
            : answers(std::move(script)),
              responder(
                  [this](const platform::MessageBoxRequest& box)
                  {
                      seen.push_back(box);
                      if (next < answers.size())
                          return answers[next++];
                      return box.buttons.empty() ? BoxButton::NONE : box.buttons[box.defaultButton];
                  })
        {
        }
        std::vector<BoxButton> answers;
        size_t next = 0;
        std::vector<platform::MessageBoxRequest> seen;
        platform::ScopedMessageBoxResponder responder;
    };

    RegisteredTypes types;
    ContentFolder content;
    Engine engine;
    PlayerEditor editor;
    HeaderForm* header = nullptr;
};

TEST(PresetNames, SortWithoutCaseAndPrefixesFirst)
{
    std::vector<std::string> names{"bass", "Alpha", "alp"};
    HeaderForm::SortPresetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"alp", "Alpha", "bass"}));
    struct Case
    {
        const char* a;
        const char* b;
        bool less;
    };
    // "[" lies between the upper and lower case letters: only a comparison
    // that maps A..Z to a..z puts it first.
    for (const Case& c :
         {Case{"", "a", true}, Case{"a", "", false}, Case{"a[", "aZ", true}, Case{"B", "a", false},
          Case{"Alpha", "ALPHA", false}, Case{"ALPHA", "alphabet", true}})
        EXPECT_EQ(HeaderForm::PresetNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(PresetNames, NamesThatAreNotOneFileInTheFolderAreRefused)
{
    const std::string longest(HeaderForm::MAX_NAME_BYTES, 'a');
    for (const std::string& name :
         {std::string(""),        std::string("   "),        std::string("../evil"),
          std::string(".."),      std::string("a..b"),       std::string("a/b"),
          std::string("a\\b"),    std::string("C:x"),        std::string("tab\tname"),
          std::string("del\x7F"), std::string("what?"),      std::string("star*"),
          std::string("<tag>"),   std::string("pipe|"),      std::string("say \"hi\""),
          std::string("dot."),    std::string("blank "),     std::string("CON"),
          std::string("com1"),    std::string("nul.backup"), std::string("Lpt9 "),
          longest + "a"})
        EXPECT_FALSE(HeaderForm::PresetNameProblem(name).empty()) << "'" << name << "'";
    for (const std::string& name :
         {std::string("My Preset"), std::string("v1.2"), std::string(" lead"), std::string("COM10"),
          std::string("console"), std::string("Café"), longest})
        EXPECT_EQ(HeaderForm::PresetNameProblem(name), "") << "'" << name << "'";
}

TEST_F(Header, ListsThePresetsOfTheFolderSortedWithoutCase)
{
    // Written after the first refresh: the menu shows them at the next build.
    for (const char* name : {"bass", "Alpha", "alp"})
        WritePreset(name, "x");
    content.dir.WriteFile("Content/Presets/notes.txt", "x");
    content.dir.WriteFile("Content/Presets/LOUD.ZQM", "x");
    fs::create_directories(Presets() / "folder.zqm");
    EXPECT_TRUE(MenuItems().empty());
    header->BuildPresetMenu();
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"alp", "Alpha", "bass", "LOUD"}));

    // A folder that cannot be listed leaves the menu as it was.
    fs::remove_all(Presets());
    header->BuildPresetMenu();
    EXPECT_EQ(MenuItems().size(), 4u);
}

TEST_F(Header, TheNameFieldShowsTheMultiAfterARefreshFromTheEngine)
{
    EXPECT_EQ(header->GetNameField()->GetText(), "New Preset");
    Type("typed");
    editor.Refresh();
    EXPECT_EQ(header->GetNameField()->GetText(), "typed") << "an ordinary refresh keeps what was typed";
    engine.rack.name = String("Evening");
    editor.OnEngineRefresh();
    EXPECT_EQ(header->GetNameField()->GetText(), "Evening");
}

TEST_F(Header, SavingANewNameWritesTheFileAndListsItWithoutAsking)
{
    Boxes boxes;
    Type("Evening");
    Click(HeaderForm::SAVE_SWITCH);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(fs::is_regular_file(Presets() / "Evening.zqm"));
    EXPECT_GT(fs::file_size(Presets() / "Evening.zqm"), 0u);
    EXPECT_TRUE(Listed("Evening"));
    EXPECT_EQ(model().GetPresetName(), "Evening");
}

TEST_F(Header, AMissingPresetsFolderIsCreatedAndAFailedSaveSaysSo)
{
    Boxes boxes;
    fs::remove_all(Presets());
    Type("Fresh");
    Click(HeaderForm::SAVE_SWITCH);
    EXPECT_TRUE(fs::is_regular_file(Presets() / "Fresh.zqm"));
    EXPECT_TRUE(Listed("Fresh"));
    EXPECT_TRUE(boxes.seen.empty());

    // A file where the folder should be: nothing can be saved there.
    fs::remove_all(Presets());
    content.dir.WriteFile("Content/Presets", "not a folder");
    Type("Lost");
    Click(HeaderForm::SAVE_SWITCH);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].text.find("\"Lost\" could not be saved"), std::string::npos)
        << boxes.seen[0].text;
    EXPECT_TRUE(Listed("Fresh")) << "the menu stays as it was";
    EXPECT_EQ(ReadFile(Presets()), "not a folder");
}

TEST_F(Header, SavingOverAPresetAsksFirst)
{
    struct Case
    {
        BoxButton answer;
        bool kept;
    };
    for (const Case& c : {Case{BoxButton::NO, true}, Case{BoxButton::YES, false}})
    {
        WritePreset("bass", "keep me");
        Boxes boxes({c.answer});
        Type("bass");
        Click(HeaderForm::SAVE_SWITCH);
        ASSERT_EQ(boxes.seen.size(), 1u);
        const platform::MessageBoxRequest& box = boxes.seen[0];
        EXPECT_EQ(box.text, HeaderForm::OVERWRITE_QUESTION);
        ASSERT_EQ(box.buttons.size(), 2u);
        EXPECT_EQ(box.buttons[box.defaultButton], BoxButton::NO);
        EXPECT_EQ(ReadFile(Presets() / "bass.zqm") == "keep me", c.kept);
        EXPECT_EQ(header->IsFocusNamePending(), c.kept);

        // After No the next tick clicks into the name field, which then
        // takes the keyboard with the name still there.
        EXPECT_FALSE(editor.HasKeyboardControl());
        Tick();
        EXPECT_EQ(editor.HasKeyboardControl(), c.kept);
        EXPECT_EQ(header->GetNameField()->GetState() != TextEditControl_Kelt::STATE_IDLE, c.kept);
        EXPECT_EQ(header->GetNameField()->GetText(), "bass");
        EXPECT_FALSE(header->IsFocusNamePending());
        header->GetNameField()->CommitEdit();
    }
}

TEST_F(Header, DeletingTheLoadedPresetLoadsTheDefaultMulti)
{
    {
        Boxes none;
        Type("Evening");
        Click(HeaderForm::SAVE_SWITCH);
        ASSERT_TRUE(none.seen.empty());
    }
    ASSERT_EQ(model().GetPresetName(), "Evening");

    // Answered No, nothing happens.
    {
        Boxes boxes({BoxButton::NO});
        Click(HeaderForm::DELETE_SWITCH);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, "Delete preset \"Evening\"?");
        EXPECT_EQ(boxes.seen[0].buttons[boxes.seen[0].defaultButton], BoxButton::NO);
        EXPECT_TRUE(fs::exists(Presets() / "Evening.zqm"));
        EXPECT_EQ(model().GetPresetName(), "Evening");
    }
    {
        Boxes boxes({BoxButton::YES});
        Click(HeaderForm::DELETE_SWITCH);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_FALSE(fs::exists(Presets() / "Evening.zqm"));
        EXPECT_FALSE(Listed("Evening"));
        EXPECT_EQ(model().GetPresetName(), "New Preset");
        EXPECT_EQ(header->GetNameField()->GetText(), "New Preset");
    }
    // A preset that is not there is not asked about.
    {
        Boxes boxes;
        Type("Nowhere");
        Click(HeaderForm::DELETE_SWITCH);
        EXPECT_TRUE(boxes.seen.empty());
    }
}

TEST_F(Header, TypedNamesOutsideThePresetsFolderAreRefusedWithAMessage)
{
    // A file beside the presets folder that a name with ".." would reach.
    content.dir.WriteFile("Content/victim.zqm", "keep me");
    const std::vector<std::string> before = FilesBelow(content.dir.Path());
    for (const char* name : {"../victim", "", "a/b", "CON", "what?"})
        for (int32_t id : {HeaderForm::SAVE_SWITCH, HeaderForm::DELETE_SWITCH})
        {
            Boxes boxes({BoxButton::YES, BoxButton::YES});
            Type(name);
            Click(id);
            ASSERT_EQ(boxes.seen.size(), 1u) << name << " " << id;
            EXPECT_EQ(boxes.seen[0].buttons.size(), 1u) << "a message, not a question";
            EXPECT_EQ(boxes.seen[0].text, HeaderForm::PresetNameProblem(name));
        }
    EXPECT_EQ(FilesBelow(content.dir.Path()), before);
    EXPECT_EQ(ReadFile(content.dir / "Content" / "victim.zqm"), "keep me");
}

TEST_F(Header, AMenuChoiceLoadsThatPresetWhateverItsName)
{
    // Saved outside the header, under a name the name field would refuse.
    engine.rack.name = String("Night");
    ASSERT_TRUE(model().SavePreset("aux"));
    engine.rack.name = String();
    model().LoadDefaultMulti();
    header->BuildPresetMenu();
    ASSERT_EQ(MenuItems(), (std::vector<std::string>{"aux"}));

    // Open the menu on its arrow (the part the name field leaves), then
    // press the item.
    const GP_Rect button = header->GetPresetMenu()->GetRect();
    Mouse(button.right - 8, (button.top + button.bottom) / 2, 1);
    Mouse(button.right - 8, (button.top + button.bottom) / 2, 2);
    PopupMenu_Kelt& menu = header->GetPresetMenu()->GetMenu();
    ASSERT_TRUE(menu.IsOpen());
    const GP_Rect area = menu.GetItemArea();
    Mouse((area.left + area.right) / 2, area.top + menu.GetItemHeight() / 2, 1);
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(model().GetPresetName(), "aux");
    EXPECT_EQ(header->GetNameField()->GetText(), "aux");
}

TEST_F(Header, CtrlNAndCtrlSActLikeNewAndSave)
{
    Boxes boxes;
    Type("Keys");
    EXPECT_TRUE(CtrlKey(HeaderForm::KEY_S));
    EXPECT_TRUE(fs::is_regular_file(Presets() / "Keys.zqm"));
    EXPECT_TRUE(Listed("Keys"));
    EXPECT_EQ(model().GetPresetName(), "Keys");

    EXPECT_TRUE(CtrlKey(HeaderForm::KEY_N));
    EXPECT_EQ(model().GetPresetName(), "New Preset");
    EXPECT_EQ(header->GetNameField()->GetText(), "New Preset");

    // S without Ctrl saves nothing; neither does Ctrl+S while a name is
    // being typed.
    Type("Other");
    UIA_KeyDownEvent plain{HeaderForm::KEY_S, HeaderForm::KEY_S, 1};
    editor.HandleEvent(UIA_Event::KEY_DOWN, &plain);
    Click(HeaderForm::NAME_FIELD);
    ASSERT_TRUE(editor.HasKeyboardControl());
    CtrlKey(HeaderForm::KEY_S);
    EXPECT_FALSE(fs::exists(Presets() / "Other.zqm"));
    EXPECT_TRUE(boxes.seen.empty());
    header->GetNameField()->CommitEdit();
}

TEST_F(Header, SwitchesSetTheViewAndTheOfflineQuality)
{
    auto state = [&](int32_t id)
    { return static_cast<SwitchControl_Kelt*>(header->FindControl(id))->GetState(); };
    EXPECT_EQ(state(HeaderForm::PLAY_VIEW_SWITCH), 1);
    EXPECT_EQ(state(HeaderForm::MIX_VIEW_SWITCH), 0);
    Click(HeaderForm::MIX_VIEW_SWITCH);
    EXPECT_EQ(model().GetViewMode(), 1);
    EXPECT_EQ(state(HeaderForm::PLAY_VIEW_SWITCH), 0);
    EXPECT_EQ(state(HeaderForm::MIX_VIEW_SWITCH), 1);
    Click(HeaderForm::PLAY_VIEW_SWITCH);
    EXPECT_EQ(model().GetViewMode(), 0);
    EXPECT_EQ(state(HeaderForm::PLAY_VIEW_SWITCH), 1);

    ASSERT_TRUE(header->GetQualitySwitch()->IsVisible());
    Click(HeaderForm::QUALITY_SWITCH);
    RenderBlock();
    EXPECT_TRUE(engine.IsOffline());
    // The switch follows the engine on every tick.
    for (const bool offline : {false, true, false})
    {
        engine.SetOfflineMode(offline);
        RenderBlock();
        Tick();
        EXPECT_EQ(state(HeaderForm::QUALITY_SWITCH), offline ? 1 : 0);
    }
}

} // namespace
