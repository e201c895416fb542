/*
 * Checks which button ShowMessageBox reports with and without a responder. Responders form a stack
 * tied to scope: the newest one answers, and leaving its block brings back the one before it or,
 * at the end, the default answer.
 */
#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

using platform::BoxButton;

TEST(PF_MessageBox, DefaultResponderPressesTheDefaultButton)
{
    // The last field is a zero-based index into the buttons, so 2 picks CANCEL.
    platform::MessageBoxRequest box{"Cap", "Save?", {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL}, 2};
    EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::CANCEL);
    box.defaultButton = 7; // out of range: nothing pressed
    EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::NONE);
}

TEST(PF_MessageBox, ScopedResponderAnswersAndIsRemovedAfterwards)
{
    platform::MessageBoxRequest box{"Cap", "Retry?", {BoxButton::RETRY, BoxButton::CANCEL}, 0};
    std::string seen;
    {
        platform::ScopedMessageBoxResponder outer([](const platform::MessageBoxRequest&) { return BoxButton::RETRY; });
        {
            // It captures seen, which shows that the request reaches the responder unchanged.
            platform::ScopedMessageBoxResponder inner([&](const platform::MessageBoxRequest& b) {
                seen = b.caption + "|" + b.text;
                return BoxButton::CANCEL;
            });
            EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::CANCEL);
        }
        EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::RETRY);
        // An answer the box does not offer counts as not shown.
        platform::ScopedMessageBoxResponder wrong([](const platform::MessageBoxRequest&) { return BoxButton::YES; });
        EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::NONE);
    }
    EXPECT_EQ(seen, "Cap|Retry?");
    // No responder is left, so index 0 of the box decides.
    EXPECT_EQ(platform::ShowMessageBox(box), BoxButton::RETRY); // default again
}
