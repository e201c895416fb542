// The desktop's dialogs through zenity: argument vectors, answers and the
// conditions under which zenity is asked, with a stand-in zenity on PATH
// that records its arguments and answers as scripted.

#include "platform/user/PF_DesktopDialogs.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using platform::BoxButton;
using platform::MessageBoxRequest;

// A file that doesn't exist gives an empty list, because the first read fails. Tests use this to
// show that zenity was never started.
std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A zenity on PATH that writes each argument on a line of args.txt, prints
// the file answer.txt and exits with the code in status.txt.
class FakeZenity : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path script = dir / "zenity";
        {
            // The inner block closes the file before it is ever run; a script still open for
            // writing may be incomplete or refused by the system.
            std::ofstream out(script);
            // Quoting "$@" keeps each argument whole, spaces included. The redirection truncates
            // args.txt, so it holds the arguments of the latest call only.
            out << "#!/bin/sh\n"
                << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args.txt").string()
                << "'\n"
                << "cat '" << (dir / "answer.txt").string() << "' 2>/dev/null\n"
                << "exit $(cat '" << (dir / "status.txt").string() << "')\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        setenv("PATH", (dir.Path().string() + ":" + savedPath).c_str(), 1);
        Script("", 0);
        platform::SetDesktopDialogsEnabled(true);
    }
    void TearDown() override
    {
        // Switched off before PATH is restored, so a later dialog can't start an installed zenity.
        platform::SetDesktopDialogsEnabled(false);
        setenv("PATH", savedPath.c_str(), 1);
    }
    void Script(const std::string& answer, int status)
    {
        dir.WriteFile("answer.txt", answer);
        dir.WriteFile("status.txt", std::to_string(status));
    }
    std::vector<std::string> Arguments() const { return Lines(dir / "args.txt"); }

    testsupport::TempDir dir;
    std::string savedPath;
};

MessageBoxRequest YesNoCancel()
{
    // The quotes and $(true) would be altered by a shell, so they reveal whether the text ever
    // passes through one. The 0 after the buttons is the index of the default, YES.
    return MessageBoxRequest{"Caption",
                             "Save \"song\" $(true) now?",
                             {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL},
                             0,
                             platform::BoxIcon::QUESTION};
}
} // namespace

TEST_F(FakeZenity, MessageBoxesAskZenityWithAnArgumentVector)
{
    struct Case
    {
        const char* output;
        int status;
        BoxButton answer;
    };
    // Exit code 0 means the OK button, here Yes. Code 1 is ambiguous and the output settles it:
    // "No" is the extra button, nothing is Cancel. Another code, such as 5, gives NONE.
    for (const Case& c : {Case{"", 0, BoxButton::YES}, Case{"No\n", 1, BoxButton::NO},
                          Case{"", 1, BoxButton::CANCEL}, Case{"", 5, BoxButton::NONE}})
    {
        Script(c.output, c.status);
        EXPECT_EQ(platform::ShowMessageBox(YesNoCancel()), c.answer) << c.output << c.status;
    }
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--question", "--ok-label=Yes", "--cancel-label=Cancel",
                                                     "--extra-button=No", "--title=Caption",
                                                     "--text=Save \"song\" $(true) now?", "--no-markup"}))
        << "the text arrives whole: no shell saw it";

    // The same code 1 with no output meant Cancel above; with OK as the only button it has to mean
    // OK.
    Script("", 1);
    MessageBoxRequest warning{"Caption", "Disk full", {BoxButton::OK}, 0, platform::BoxIcon::WARNING};
    EXPECT_EQ(platform::ShowMessageBox(warning), BoxButton::OK)
        << "closing a box with one button is that button";
    EXPECT_EQ(Arguments().front(), "--warning");
}

TEST_F(FakeZenity, AResponderOrNoDisplayLeaveZenityAlone)
{
    Script("", 0);
    {
        // The responder answers before zenity is considered, even though dialogs are enabled. It
        // applies only inside this block.
        platform::ScopedMessageBoxResponder responder([](const MessageBoxRequest&) { return BoxButton::NO; });
        EXPECT_EQ(platform::ShowMessageBox(YesNoCancel()), BoxButton::NO);
    }
    EXPECT_TRUE(Arguments().empty());
    platform::SetDesktopDialogsEnabled(false);
    EXPECT_EQ(platform::ShowMessageBox(YesNoCancel()), BoxButton::YES) << "the default button";
    EXPECT_TRUE(Arguments().empty());
}

TEST_F(FakeZenity, FileDialogsOfferThePreselectedFilterFirstAndTellTheChosenOne)
{
    platform::FileDialogRequest save;
    save.mode = platform::FileDialogMode::SAVE;
    save.title = "Save as";
    // The answer's filter index counts in this order, whatever order zenity is given.
    save.filters = {
        {"MIDI File (*.mid)", "*.mid"}, {"WAV File (*.wav)", "*.wav"}, {"All Files (*.*)", "*.*"}};
    save.filterIndex = 1;
    save.initialFolder = "/music";
    save.fileName = "take";
    save.overwritePrompt = true;
    struct Case
    {
        const char* chosen;
        size_t filter;
    };
    // The extension of the chosen file picks the filter: ".MID" matches "*.mid" regardless of
    // case, and ".txt" fits only "*.*", index 2. A name without an extension keeps the preselected
    // filter, index 1.
    for (const Case& c : {Case{"/music/song\n", 1}, Case{"/music/song.wav\n", 1},
                          Case{"/music/song.MID\n", 0}, Case{"/music/notes.txt\n", 2}})
    {
        Script(c.chosen, 0);
        const platform::FileDialogAnswer answer = platform::ShowFileDialog(save);
        EXPECT_TRUE(answer.confirmed);
        // The path comes back without the newline zenity prints, so it is added again for the
        // comparison.
        EXPECT_EQ(answer.path + "\n", c.chosen);
        EXPECT_EQ(answer.filterIndex, c.filter) << c.chosen;
    }
    // The list starts at the preselected filter and wraps round: indexes 1, 2, 0. Folder and file
    // name are joined into one --filename argument.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                                     "--title=Save as", "--filename=/music/take",
                                                     "--file-filter=WAV File (*.wav) | *.wav",
                                                     "--file-filter=All Files (*.*) | *.*",
                                                     "--file-filter=MIDI File (*.mid) | *.mid"}));
    Script("", 1);
    EXPECT_FALSE(platform::ShowFileDialog(save).confirmed) << "cancelled";

    platform::FileDialogRequest folder;
    folder.mode = platform::FileDialogMode::FOLDER;
    // A folder dialog passes its prompt as the window title.
    folder.prompt = "Pick the content folder";
    folder.selectedFolder = "/data";
    Script("/data/content\n", 0);
    EXPECT_EQ(platform::ShowFileDialog(folder).path, "/data/content");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--directory",
                                                     "--title=Pick the content folder", "--filename=/data"}));
}

TEST(PF_DesktopDialogs, RunProgramCollectsOutputAndExitCode)
{
    std::string output;
    int code = -1;
    // The result says whether the program could be run, not whether it succeeded: exit code 3
    // still returns true.
    ASSERT_TRUE(platform::RunProgram({"sh", "-c", "printf 'a b'; exit 3"}, output, code));
    EXPECT_EQ(output, "a b");
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(platform::RunProgram({"no-such-program-of-quaverly"}, output, code));
    EXPECT_FALSE(platform::IsProgramOnPath("no-such-program-of-quaverly"));
    EXPECT_TRUE(platform::IsProgramOnPath("sh"));
    // The shell may well exist at that path, but a name containing a slash is not looked up.
    EXPECT_FALSE(platform::IsProgramOnPath("/bin/sh")) << "a name, not a path";
}
