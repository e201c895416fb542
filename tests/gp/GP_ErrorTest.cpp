/*
 * Exercises fatal errors, message boxes, out-of-memory reports and debug printing by putting test
 * code where the platform would show a box or print a line. GP_Error ends the process, so its
 * tests run in death-test children and check the exit code and error output. The box tests keep a
 * BoxRecorder alive around the call, which answers through its responder and stores the request
 * for later checks. Application name, memory reserve and debug sink are process-wide, so tests
 * that change them put them back before they end.
 */
#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Memory.h"
#include "gp/src/Common/GP_MessageBox.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using platform::BoxButton;

namespace
{
// Records every box and presses a chosen button (or the default one).
struct BoxRecorder
{
    // Requests in the order shown; the tests check the size before they index.
    std::vector<platform::MessageBoxRequest> boxes;
    // NONE stands for "press the default button", so tests of the default leave it alone.
    BoxButton press = BoxButton::NONE;
    // The lambda holds this, so the recorder must stay where it was built. Being the last member,
    // the responder is destroyed first, before the vector it writes to.
    platform::ScopedMessageBoxResponder responder{[this](const platform::MessageBoxRequest& box) {
        boxes.push_back(box);
        // defaultButton is an index into box.buttons, not an answer code.
        return press != BoxButton::NONE ? press : box.buttons[box.defaultButton];
    }};
};
} // namespace

TEST(GP_ErrorDeath, ShowsFileLineAndMessageThenExitsWithOne)
{
    // With a null message the report is just file and line. The pattern may match anywhere in the
    // child's error output, so text in front of it does no harm.
    EXPECT_EXIT(GP_Error("a", 7, nullptr), testing::ExitedWithCode(1), "Error a:7");
    // A message follows the position after one blank line.
    EXPECT_EXIT(GP_Error("a", 7, "b"), testing::ExitedWithCode(1), "Error a:7\n\nb");
}

TEST(GP_ErrorDeath, FlushesBufferedFileOutputBeforeExiting)
{
    // The death-test child runs this body again, so the file name must not be
    // random: both processes compute the same one.
    const char* root = std::getenv("QUAVERLY_TEST_TMP");
    // The variable wins over the system's temporary folder; .string() gives both branches a common
    // type.
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    std::string file = (base / "gp-error-flush.txt").string();
    // Removes what an earlier run may have left, so the text read below can only come from this
    // one.
    std::filesystem::remove(file);
    // The stream is neither flushed nor closed here, so the text still sits in the stdio buffer
    // when GP_Error is called. An exit that skipped the stdio cleanup would leave the file empty.
    EXPECT_EXIT(
        {
            std::FILE* f = std::fopen(file.c_str(), "w");
            std::fputs("buffered text", f);
            GP_Error("flush", 1, nullptr);
        },
        testing::ExitedWithCode(1), "Error flush:1");
    // The child has ended by now, so the parent reads the final contents.
    EXPECT_EQ(testsupport::ReadFileBytes(file), "buffered text");
    std::filesystem::remove(file);
}

// The pattern is anchored at both ends and allows one bracketed prefix and one line, so a report
// from the second thread would break the match.
TEST(GP_ErrorDeath, SecondFatalErrorWhileBoxIsOpenShowsNoBox)
{
    // The responder of the first box raises a second fatal error on another
    // thread and keeps the box open a while; only the first report appears.
    EXPECT_EXIT(
        {
            platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) {
                std::thread second([] { GP_Error("second", 2, nullptr); });
                // Destroying a joinable std::thread calls std::terminate, which would end the
                // child without exit code 1.
                second.detach();
                // Gives the second thread time to reach GP_Error while this box still counts as
                // open.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return BoxButton::OK;
            });
            GP_Error("first", 1, nullptr);
        },
        testing::ExitedWithCode(1), "^\\[[^]]*\\] Error first:1\n$");
}

// The default answer selects its button if the set has one, otherwise the first button is the
// default. YES_NO with CANCEL has no such button, so index 0 is chosen and pressing it answers
// YES. The unknown sets 9 and -1 fall back to a lone OK button.
TEST(GP_MessageBox, DefaultButtonFollowsSetAndDefaultAnswer)
{
    struct Case
    {
        // A plain integer, so that values outside the named sets can be passed too.
        int32_t set;
        int32_t defaultAnswer;
        std::vector<BoxButton> buttons;
        // Position in buttons: NO in a YES_NO box is 1 here, although its answer code is 3.
        size_t defaultButton;
        int32_t answer; // what pressing the default button answers
    };
    const Case cases[] = {
        {GP_BUTTONS_OK, GP_ANSWER_CANCEL, {BoxButton::OK}, 0, GP_ANSWER_OK},
        {GP_BUTTONS_OK_CANCEL, GP_ANSWER_NONE, {BoxButton::OK, BoxButton::CANCEL}, 0, GP_ANSWER_OK},
        {GP_BUTTONS_OK_CANCEL, GP_ANSWER_CANCEL, {BoxButton::OK, BoxButton::CANCEL}, 1, GP_ANSWER_CANCEL},
        {GP_BUTTONS_YES_NO, GP_ANSWER_NO, {BoxButton::YES, BoxButton::NO}, 1, GP_ANSWER_NO},
        {GP_BUTTONS_YES_NO, GP_ANSWER_CANCEL, {BoxButton::YES, BoxButton::NO}, 0, GP_ANSWER_YES},
        {GP_BUTTONS_YES_NO_CANCEL, GP_ANSWER_CANCEL, {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL}, 2,
         GP_ANSWER_CANCEL},
        {GP_BUTTONS_YES_NO_CANCEL, GP_ANSWER_NO, {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL}, 1, GP_ANSWER_NO},
        {GP_BUTTONS_RETRY_CANCEL, GP_ANSWER_CANCEL, {BoxButton::RETRY, BoxButton::CANCEL}, 1, GP_ANSWER_CANCEL},
        {GP_BUTTONS_ABORT_RETRY_IGNORE, GP_ANSWER_RETRY, {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE}, 1,
         GP_ANSWER_RETRY},
        {GP_BUTTONS_ABORT_RETRY_IGNORE, GP_ANSWER_IGNORE, {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE},
         2, GP_ANSWER_IGNORE},
        {GP_BUTTONS_ABORT_RETRY_IGNORE, GP_ANSWER_ABORT, {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE},
         0, GP_ANSWER_ABORT},
        {9, GP_ANSWER_CANCEL, {BoxButton::OK}, 0, GP_ANSWER_OK},
        {-1, GP_ANSWER_NONE, {BoxButton::OK}, 0, GP_ANSWER_OK},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case, so that boxes[0] belongs to this call.
        BoxRecorder recorder;
        int32_t answer = GP_MessageBox("question", c.set, c.defaultAnswer);
        SCOPED_TRACE(testing::Message() << "set " << c.set << " default " << c.defaultAnswer);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].buttons, c.buttons);
        EXPECT_EQ(recorder.boxes[0].defaultButton, c.defaultButton);
        EXPECT_EQ(answer, c.answer);
    }
}

// The expected answers are written as numbers on purpose: renumbering the answer constants makes
// this test fail.
TEST(GP_MessageBox, PressedButtonsMapToAnswerCodes)
{
    struct Case
    {
        int32_t set;
        BoxButton press;
        int32_t answer;
    };
    const Case cases[] = {
        {GP_BUTTONS_ABORT_RETRY_IGNORE, BoxButton::RETRY, 5}, {GP_BUTTONS_ABORT_RETRY_IGNORE, BoxButton::ABORT, 4},
        {GP_BUTTONS_ABORT_RETRY_IGNORE, BoxButton::IGNORE, 6}, {GP_BUTTONS_YES_NO_CANCEL, BoxButton::NO, 3},
        {GP_BUTTONS_YES_NO_CANCEL, BoxButton::YES, 2},         {GP_BUTTONS_OK_CANCEL, BoxButton::CANCEL, 1},
        // A button the box does not have means the box was not shown: 0.
        {GP_BUTTONS_YES_NO, BoxButton::RETRY, 0},
    };
    for (const Case& c : cases)
    {
        BoxRecorder recorder;
        // Must be set before the call, as the responder reads it when the box comes up.
        recorder.press = c.press;
        EXPECT_EQ(GP_MessageBox("q", c.set, GP_ANSWER_NONE), c.answer) << "set " << c.set;
    }
}

TEST(GP_MessageBox, CaptionIsTheApplicationNameCutTo255)
{
    BoxRecorder recorder;
    std::string longName(300, 'n');
    // Index 254 holds the last character that survives the cut. Keeping one fewer would lose the
    // x, keeping one more would add an n after it.
    longName[254] = 'x';
    GP_SetAppName(longName.c_str());
    GP_MessageBox("t", GP_BUTTONS_OK, GP_ANSWER_NONE);
    // Null brings back the default caption, which also leaves the name as other tests expect it.
    GP_SetAppName(nullptr);
    GP_MessageBox("t", GP_BUTTONS_OK, GP_ANSWER_NONE);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].caption, longName.substr(0, 255));
    EXPECT_EQ(recorder.boxes[1].caption, "Orvale");
}

TEST(GP_OutOfMemory, TextWithAndWithoutContext)
{
    BoxRecorder recorder;
    EXPECT_EQ(GP_OutOfMemory(nullptr), 0);
    EXPECT_EQ(GP_OutOfMemory("Cannot process GUI event!"), 0);
    std::string huge(5000, 'c');
    GP_OutOfMemory(huge.c_str());
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[0].text, "Out of memory!");
    EXPECT_EQ(recorder.boxes[1].text, "Out of memory:\nCannot process GUI event!\n");
    // The limit covers the whole text: the 15 characters of the heading and its line break count
    // too, so at most 2032 of the 5000 fit.
    EXPECT_EQ(recorder.boxes[2].text.size(), 2047u);
    EXPECT_EQ(recorder.boxes[0].buttons, std::vector<BoxButton>{BoxButton::OK});
}

TEST(GP_OutOfMemory, ReserveIsGivenBackOnceThenAllocationsFail)
{
    // The reserve is memory held back for the first failed allocation. GP_NewHandler answers 1
    // when it could free it and a retry makes sense, 0 when nothing is left to free.
    GP_SetMemoryReserve(64);
    ASSERT_TRUE(GP_HasMemoryReserve());
    EXPECT_EQ(GP_NewHandler(1 << 20), 1); // retry after freeing the reserve
    EXPECT_FALSE(GP_HasMemoryReserve());
    EXPECT_EQ(GP_NewHandler(1 << 20), 0); // nothing left: the allocation fails
    GP_SetMemoryReserve(0);
    EXPECT_FALSE(GP_HasMemoryReserve());
}

TEST(GP_DebugPrint, FormatsAndCutsTo511Characters)
{
    std::vector<std::string> lines;
    // The sink writes to a local vector, so it must be replaced before the vector goes. That
    // happens ahead of the first ASSERT, whose early return would otherwise skip it.
    auto previous = platform::SetDebugOutputSink([&](const std::string& t) { lines.push_back(t); });
    GP_DebugPrint("unknown DriveType: %d\n", 9);
    GP_DebugPrint("%s", std::string(2000, 'x').c_str());
    platform::SetDebugOutputSink(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "unknown DriveType: 9\n");
    EXPECT_EQ(lines[1].size(), 511u);
}
