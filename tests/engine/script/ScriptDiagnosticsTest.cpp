/*
 * Checks how script warnings and errors become text and how that text reaches its reader. Run-time
 * warnings go to the engine's message object, where a later text replaces an earlier one and Take
 * hands it over once. Compile messages stay in the program with the scanner's line: the first
 * warning is kept, while a later error overwrites an earlier one. The last two tests drive
 * ScriptMessageText alone, one of them with a writer on a second thread.
 */
#include "engine/script/ScriptDiagnostics.h"

#include "ScriptTestEngine.h"
#include "engine/script/ScriptMessageText.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/support/AllocTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using scripttest::BoundProgram;

namespace
{
std::string TakeMessage(ScriptMessageText& message)
{
    char text[ScriptMessageText::CAPACITY];
    return message.Take(text) ? std::string(text) : std::string("<unchanged>");
}

TEST(ScriptDiagnostics, ARunTimeWarningIsCutToTheMessageLength)
{
    BoundProgram b;
    const std::string warning(300, 'w');
    ScriptWarning(b.program, warning.c_str());
    EXPECT_TRUE(b.engine.message.HasChanged());
    const std::string shown = TakeMessage(b.engine.message);
    // The prefix takes 16 characters, so 239 of the 300 fit within 255.
    EXPECT_EQ(shown, "SCRIPT WARNING: " + warning.substr(0, 239));
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_FALSE(b.engine.message.HasChanged()) << "the user interface took it";
    EXPECT_EQ(TakeMessage(b.engine.message), "<unchanged>");
}

TEST(ScriptDiagnostics, RunTimeWarningsAllocateNothing)
{
    BoundProgram b;
    // This call comes before the count is read, so allocations made once on first use are not
    // charged to the calls below.
    ScriptWarningFormat(b.program, "warm up %d", 1);
    const size_t before = testsupport::RealtimeAllocationCount();
    {
        // The scope closes before the checks, whose strings may allocate.
        platform::RealtimeScope audioThread;
        ScriptWarning(b.program, "index out of bounds");
        ScriptWarningFormat(
            b.program, "array index out of bounds (using default value 0)! Line: %d, Program: %d", 12, -1);
    }
    EXPECT_EQ(testsupport::RealtimeAllocationCount(), before);
    EXPECT_EQ(TakeMessage(b.engine.message),
              "SCRIPT WARNING: array index out of bounds (using default value 0)! Line: 12, Program: -1");
}

TEST(ScriptDiagnostics, TheFirstCompileWarningAndTheLastErrorStayWithTheirLines)
{
    BoundProgram b;
    b.engine.scanner.SetLine(3);
    ScriptCompileWarning(b.program, "first");
    ScriptError(b.program, "early");
    b.engine.scanner.SetLine(7);
    ScriptCompileWarning(b.program, "second");
    ScriptError(b.program, "late");
    EXPECT_STREQ(b.program.warningText.CStr(), "WARNING (line 3): first");
    EXPECT_EQ(b.program.warningLine, 3);
    EXPECT_STREQ(b.program.errorText.CStr(), "ERROR (line 7): late");
    EXPECT_EQ(b.program.errorLine, 7);

    b.program.Clear(); // a new compile may warn again
    ScriptCompileWarning(b.program, "third");
    EXPECT_STREQ(b.program.warningText.CStr(), "WARNING (line 7): third");
    EXPECT_TRUE(b.program.errorText.IsEmpty());
}

TEST(ScriptDiagnostics, CompileErrorsOfTwoFunctionCallsKeepTheLastOneWithItsLine)
{
    BoundProgram b;
    // A statement that ends with its line feed reports the following line.
    EXPECT_EQ(b.Compile("on init\n"
                        "  call f()\n"
                        "  $x := 1\n"
                        "  call g(1, %a)\n"
                        "end on\n"),
              "ERROR (line 5): functions are disabled at the moment!");
    EXPECT_EQ(b.CallbackCount(), 1) << "a factory error does not end the parse";
}

// The user interface reads the text while the audio thread writes warning
// after warning: every text it takes is one whole warning.
TEST(ScriptMessageText, AReaderNeverSeesTwoWarningsMixed)
{
    ScriptMessageText message;
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            const std::string a(255, 'a'), b(255, 'b');
            for (int32_t i = 0; i < 200000; ++i)
                message.Publish("", (i & 1) != 0 ? a.c_str() : b.c_str(), 255);
            done.store(true);
        });
    int32_t taken = 0, torn = 0;
    char text[ScriptMessageText::CAPACITY];
    // The second condition covers a text published just before done was set: the last one is still
    // taken, so taken is above 0 even if the reader had no earlier turn.
    while (!done.load() || message.HasChanged())
    {
        if (!message.Take(text))
            continue;
        ++taken;
        const size_t length = std::strlen(text);
        // Each published text is 255 equal letters, so another length or a letter unlike the first
        // shows a mix.
        if (length != 255 || std::string(text).find_first_not_of(text[0]) != std::string::npos)
            ++torn;
    }
    writer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
}

TEST(ScriptMessageText, TheLatestTextWinsAndIsTakenOnce)
{
    ScriptMessageText message;
    message.Publish("P: ", "one", 255);
    message.Publish("P: ", "two", 255);
    // A null prefix adds nothing, and the limit of 5 cuts the text to "three".
    message.Publish(nullptr, "three plus more", 5);
    EXPECT_EQ(TakeMessage(message), "three");
    EXPECT_EQ(TakeMessage(message), "<unchanged>");
    // A null text leaves the prefix alone, and this still counts as a new message.
    message.Publish("P: ", nullptr, 255);
    EXPECT_EQ(TakeMessage(message), "P: ");
}
} // namespace
