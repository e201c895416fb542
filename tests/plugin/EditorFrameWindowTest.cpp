/*
 * Tests how an editor's frame window handles focus and files dropped by the host. A watching
 * editor counts what the window routes to it and takes the file drags. The fixture opens that
 * editor in an adopted host window, so no display is needed, and the tests then call the frame
 * window or its listener directly and read the counters.
 */
#include "tests/plugin/EditorFixture.h"

#include "plugin/EditorFrameWindow.h"
#include "tests/plugin/RecordingEditor.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include "platform/window/PF_Window.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace plugintest;

// An editor that counts the focus losses and file drops its window routes.
class WatchingEditor : public PluginEditor
{
public:
    explicit WatchingEditor(PluginBase* effect) : PluginEditor(effect, 0, new plugintest::RecordingEditor) {}
    void CreateContent() override {}
    bool OnWindowEvent(uint32_t id, void* param) override
    {
        // The loss is only counted here; it falls through to the base class, which still handles
        // it.
        if (id == UIA_Event::FOCUS_LOST)
            ++focusLosses;
        if (id == UIA_Event::DRAG_OVER)
        {
            auto* info = static_cast<UIA_DragInfo*>(param);
            ++dragOvers;
            dragType = info->typeId;
            // The payload is checked by its type, so paths stays 0 for a drag that carries no file
            // list.
            if (auto* files = dynamic_cast<UIA_FileList*>(info->payload))
                paths = files->paths.size();
            // Taking the drag means naming a target as well as returning true; the drop is then
            // counted below.
            info->target = &GetWindowListener();
            return true;
        }
        if (id == UIA_Event::DROP)
        {
            ++drops;
            return true;
        }
        return PluginEditor::OnWindowEvent(id, param);
    }
    int focusLosses = 0;
    int dragOvers = 0;
    int drops = 0;
    uint32_t dragType = 0;
    size_t paths = 0;
};

class EditorFrameWindowTest : public EditorWindows
{
protected:
    // The order matters: the editor needs its effect, and the host window must be adopted before
    // Open looks it up by its native id.
    void SetUp() override
    {
        EditorWindows::SetUp();
        effect = std::make_unique<BareEffect>();
        editor = new WatchingEditor(effect.get());
        HostWindow(0x4343);
        ASSERT_EQ(editor->Open(NativeParent(0x4343)), 1);
        window = editor->GetWindowListener().GetFrameWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The effect owns the editor, so this destroys both while the window system and the
        // application layer are still up. The two raw pointers dangle from here on.
        effect.reset();
        EditorWindows::TearDown();
    }
    std::unique_ptr<BareEffect> effect;
    WatchingEditor* editor = nullptr;
    EditorFrameWindow* window = nullptr;
};

TEST_F(EditorFrameWindowTest, FocusLostWhileTheFocusEditIsMadeKeepsItAndALaterLossGivesItUp)
{
    // The window itself gets the focus first and the counter is cleared, so that a loss counted
    // afterwards can only come from making the edit.
    platform::SetFocus(editor->GetWindowListener().GetHandle());
    editor->focusLosses = 0;
    editor->GetWindowListener().SetFocus();
    EXPECT_TRUE(window->HasFocusEdit());
    EXPECT_EQ(editor->focusLosses, 0) << "the loss the edit itself caused was swallowed";
    EXPECT_EQ(window->GetFocusChangeCount(), 0);

    // Key input ends: the edit goes.
    EXPECT_TRUE(editor->GetWindowListener().ReleaseFocus());
    EXPECT_FALSE(window->HasFocusEdit());

    // A real focus loss reaches the editor and gives the edit up.
    editor->GetWindowListener().SetFocus();
    ASSERT_TRUE(window->HasFocusEdit());
    // Routed straight to the window, with no edit being made, so this loss is not swallowed.
    window->RouteEvent(UIA_Event::FOCUS_LOST, nullptr, false);
    EXPECT_EQ(editor->focusLosses, 1);
    EXPECT_FALSE(window->HasFocusEdit());
}

TEST_F(EditorFrameWindowTest, ThreeFilesDroppedByTheHostAreOneFileDragOfThreePaths)
{
    uint32_t type = 0;
    // With another type registered, the drag must still carry the type for files.
    UIA_DragDrop::RegisterType(type, "Quaverly.Test.Item");
    const std::vector<std::string> names{"/tmp/a.mid", "/tmp/b.mid", "/tmp/c.wav"};
    EXPECT_TRUE(window->OnFilesDropped(names, EditorFrameWindow::DROP_FILE_NAMES, GP_Point{20, 20}));
    EXPECT_EQ(editor->dragOvers, 1);
    EXPECT_EQ(editor->dragType, UIA_DRAG_TYPE_FILES);
    EXPECT_EQ(editor->paths, 3u);
    EXPECT_EQ(editor->drops, 1);
    EXPECT_FALSE(UIA_DragDrop::IsActive());

    EXPECT_FALSE(window->OnFilesDropped(names, 1, GP_Point{20, 20})) << "another kind does nothing";
    // An empty list is refused before a drag begins, so the count of drag-overs stays at 1.
    EXPECT_FALSE(window->OnFilesDropped({}, EditorFrameWindow::DROP_FILE_NAMES, GP_Point{20, 20}));
    EXPECT_EQ(editor->dragOvers, 1);
}

} // namespace
