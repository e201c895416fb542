/*
 * Checks the sentences shown for sample load failures and the question that asks whether loading
 * goes on. The first test gathers the text of the failure codes and compares each new one with
 * those before it. The second answers the message box through a scoped responder, then checks both
 * the returned code and the box that was requested.
 */
#include "engine/samples/SampleLoadError.h"

#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SampleLoadError, EveryFailureHasItsOwnSentence)
{
    const SampleError errors[] = {SampleError::FILE_NOT_FOUND,     SampleError::WRONG_CHANNEL_COUNT,
                                  SampleError::NO_MEMORY,          SampleError::UNSUPPORTED_FORMAT,
                                  SampleError::UNSUPPORTED_FEATURE, SampleError::CORRUPT_FILE,
                                  SampleError::NO_DATA,            SampleError::WRITE_FAILED};
    std::vector<std::string> seen;
    for (SampleError error : errors)
    {
        std::string text = SampleErrorText(ToCode(error));
        for (const std::string& other : seen)
            EXPECT_NE(text, other);
        seen.push_back(text);
        // The stop code must differ from the failure codes, or a caller could not tell a stopped
        // load from a failed one.
        EXPECT_NE(ToCode(error), SAMPLE_LOAD_STOPPED);
    }
    EXPECT_STREQ(SampleErrorText(999), "Unknown error.");
}

TEST(SampleLoadError, TheQuestionDecidesWhetherLoadingGoesOn)
{
    Path path;
    path.ParseNative("/samples/piano C3.wav");
    struct Case
    {
        SampleError error;
        platform::BoxButton answer;
        int32_t result;
        bool asked;
    };
    // Where the question is asked, YES hands back the error's own code and NO turns it into
    // SAMPLE_LOAD_STOPPED. A missing file and NONE come back unchanged and without a box, although
    // the answer on offer is NO.
    const Case cases[] = {
        {SampleError::CORRUPT_FILE, platform::BoxButton::NO, SAMPLE_LOAD_STOPPED, true},
        {SampleError::CORRUPT_FILE, platform::BoxButton::YES, ToCode(SampleError::CORRUPT_FILE), true},
        {SampleError::WRONG_CHANNEL_COUNT, platform::BoxButton::NO, SAMPLE_LOAD_STOPPED, true},
        {SampleError::NO_MEMORY, platform::BoxButton::YES, ToCode(SampleError::NO_MEMORY), true},
        {SampleError::FILE_NOT_FOUND, platform::BoxButton::NO, ToCode(SampleError::FILE_NOT_FOUND), false},
        {SampleError::NONE, platform::BoxButton::NO, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<platform::MessageBoxRequest> boxes;
        platform::ScopedMessageBoxResponder responder([&](const platform::MessageBoxRequest& box) {
            boxes.push_back(box);
            return c.answer;
        });
        EXPECT_EQ(AskToContinueAfterLoadError(path, ToCode(c.error), String("the 'data' chunk at byte 36")), c.result);
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u) << ToCode(c.error);
        // No box was recorded in this case, so boxes[0] below does not exist.
        if (!c.asked)
            continue;
        const std::string& text = boxes[0].text;
        EXPECT_NE(text.find("/samples/piano C3.wav"), std::string::npos) << text;
        EXPECT_NE(text.find(SampleErrorText(ToCode(c.error))), std::string::npos) << text;
        EXPECT_NE(text.find("byte 36"), std::string::npos) << text;
        // "Continue loading?" has 17 characters, so the question has to close the text.
        EXPECT_EQ(text.substr(text.size() - 17), "Continue loading?");
        EXPECT_EQ(boxes[0].buttons, (std::vector<platform::BoxButton>{platform::BoxButton::YES, platform::BoxButton::NO}));
    }
}
