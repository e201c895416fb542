/*
 * Opens alert boxes with a scripted user: a scoped responder receives the request the box would
 * show and returns the button pressed. The tests check both directions, how style number, default
 * index, text and caption turn into a request, and how the pressed button turns into the engine's
 * answer code. The style packs two choices: its high nibble picks the buttons, its low nibble the
 * icon. The caption set by SetAlertCaption is shared by the whole process, so the test that
 * changes it puts it back.
 */
#include "engine/content/AlertBox.h"

#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

#include <vector>

using platform::BoxButton;

TEST(AlertBox, StyleChoosesButtonsAndDefault)
{
    struct Case
    {
        int32_t style, defaultButton;
        std::vector<BoxButton> buttons;
        // Position in buttons, counted from 0. A requested default beyond the last button falls
        // back to 0, as 7 does in a Yes/No box.
        size_t defaultIndex;
    };
    const Case cases[] = {
        {0x12, 0, {BoxButton::OK}, 0},
        {0x15, 2, {BoxButton::OK}, 0}, // no second button: the first stays default
        {0x00, 0, {BoxButton::OK}, 0}, // unknown nibble: OK alone
        {0x23, 1, {BoxButton::OK, BoxButton::CANCEL}, 1},
        {0x32, 1, {BoxButton::YES, BoxButton::NO}, 1},
        {0x34, 7, {BoxButton::YES, BoxButton::NO}, 0},
        {0x40, 2, {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL}, 2},
        {0x50, 0, {BoxButton::RETRY, BoxButton::CANCEL}, 0},
        {0x60, 1, {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE}, 1},
    };
    for (const Case& c : cases)
    {
        std::vector<platform::MessageBoxRequest> seen;
        platform::ScopedMessageBoxResponder responder(
            [&](const platform::MessageBoxRequest& box)
            {
                seen.push_back(box);
                // Presses the default by indexing the list with it, so the request must hold an
                // index within its buttons.
                return box.buttons[box.defaultButton];
            });
        AlertBox::Show("text", c.style, c.defaultButton);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "text");
        EXPECT_EQ(seen[0].buttons, c.buttons) << "style " << c.style;
        EXPECT_EQ(seen[0].defaultButton, c.defaultIndex) << "style " << c.style;
    }
}

TEST(AlertBox, AnswersInTheEngineCodes)
{
    struct Case
    {
        int32_t style;
        BoxButton pressed;
        // Zero covers several outcomes: Abort, a box that was not shown, and a button the box does
        // not have. OK therefore gives 1 in style 0x10 but 0 in the Yes/No box 0x30.
        int32_t answer;
    };
    const Case cases[] = {
        {0x10, BoxButton::OK, 1},    {0x20, BoxButton::CANCEL, 2}, {0x30, BoxButton::YES, 3},
        {0x30, BoxButton::NO, 4},    {0x50, BoxButton::RETRY, 5},  {0x60, BoxButton::IGNORE, 6},
        {0x60, BoxButton::ABORT, 0}, {0x30, BoxButton::NONE, 0}, // not shown
        {0x30, BoxButton::OK, 0},                                // not one of the box's buttons
    };
    for (const Case& c : cases)
    {
        platform::ScopedMessageBoxResponder responder([&](const platform::MessageBoxRequest&)
                                                      { return c.pressed; });
        EXPECT_EQ(AlertBox::Show("question", c.style, 0), c.answer) << "style " << c.style;
    }
}

TEST(AlertBox, StyleChoosesTheIcon)
{
    struct Case
    {
        int32_t style;
        platform::BoxIcon icon;
    };
    const Case cases[] = {
        {0x12, platform::BoxIcon::ERROR},    {0x13, platform::BoxIcon::WARNING},
        {0x34, platform::BoxIcon::QUESTION}, {0x25, platform::BoxIcon::INFORMATION},
        {0x10, platform::BoxIcon::NONE},     {0x16, platform::BoxIcon::NONE},
    };
    for (const Case& c : cases)
    {
        platform::BoxIcon seen = platform::BoxIcon::NONE;
        platform::ScopedMessageBoxResponder responder(
            [&](const platform::MessageBoxRequest& box)
            {
                seen = box.icon;
                return box.buttons[0];
            });
        AlertBox::Show("text", c.style, 0);
        EXPECT_EQ(seen, c.icon) << "style " << c.style;
    }
}

TEST(AlertBox, DefaultCaptionIsTheMakerUntilTheProductNameIsSet)
{
    std::vector<std::string> captions;
    platform::ScopedMessageBoxResponder responder(
        [&](const platform::MessageBoxRequest& box)
        {
            captions.push_back(box.caption);
            return BoxButton::OK;
        });
    SetAlertCaption(nullptr);
    AlertBox own(String("Own caption"));
    AlertBox::Show("a", 0x10, 0);
    own.ShowCaptioned("b", 0x10, 0);
    // A box without its own caption follows the shared one, so it shows the same as the static
    // Show.
    AlertBox().ShowCaptioned("c", 0x10, 0);
    SetAlertCaption("Quaverly");
    AlertBox::Show("d", 0x10, 0);
    own.ShowCaptioned("e", 0x10, 0);
    EXPECT_EQ(captions, (std::vector<std::string>{"Orvale", "Own caption", "Orvale", "Quaverly", "Own caption"}));

    SetAlertCaption(std::string(300, 'q').c_str());
    // Longer captions are cut: 300 characters go in, 255 remain.
    EXPECT_EQ(GetAlertCaption().Length(), 255u);
    SetAlertCaption(nullptr);
}

TEST(AlertBox, EngineTextIsShownAsUnicode)
{
    std::string seen;
    platform::ScopedMessageBoxResponder responder(
        [&](const platform::MessageBoxRequest& box)
        {
            seen = box.text;
            return BoxButton::OK;
        });
    // E9 becomes the two bytes C3 A9, and 80 the three bytes E2 82 AC. The space after the first
    // code also ends its hex escape.
    AlertBox::Show("caf\xE9 \x80", 0x10, 0); // Windows-1252 e-acute and euro sign
    EXPECT_EQ(seen, "caf\xC3\xA9 \xE2\x82\xAC");
}
