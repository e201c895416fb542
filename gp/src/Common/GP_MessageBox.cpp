/*
 * Translates between the framework's numeric codes and the platform's message box. GP_MessageBox
 * turns a button set into a button list and a default index, shows the box and passes the pressed
 * button through AnswerOf. The caption comes from one static buffer that GP_SetAppName fills, so
 * it applies to boxes shown afterwards.
 */
#include "gp/src/Common/GP_MessageBox.h"

#include "platform/user/PF_MessageBox.h"

#include <cstring>

namespace
{
char appName[256] = "";

using platform::BoxButton;

int32_t AnswerOf(BoxButton button)
{
    switch (button)
    {
    case BoxButton::CANCEL:
        return GP_ANSWER_CANCEL;
    case BoxButton::YES:
        return GP_ANSWER_YES;
    case BoxButton::NO:
        return GP_ANSWER_NO;
    case BoxButton::ABORT:
        return GP_ANSWER_ABORT;
    case BoxButton::RETRY:
        return GP_ANSWER_RETRY;
    case BoxButton::IGNORE:
        return GP_ANSWER_IGNORE;
    // OK shares this branch with any value not listed above, so an answer of 0 alone does not show
    // that OK was pressed.
    default:
        return GP_ANSWER_OK;
    }
}
} // namespace

int32_t GP_MessageBox(const char* text, int32_t buttonSet, int32_t defaultAnswer)
{
    platform::MessageBoxRequest box;
    box.caption = appName;
    box.text = text != nullptr ? text : "";
    // The default button moves away from the first one only where the set has
    // the named answer in second or third place.
    switch (buttonSet)
    {
    case GP_BUTTONS_OK_CANCEL:
        box.buttons = {BoxButton::OK, BoxButton::CANCEL};
        box.defaultButton = defaultAnswer == GP_ANSWER_CANCEL ? 1 : 0;
        break;
    case GP_BUTTONS_YES_NO:
        box.buttons = {BoxButton::YES, BoxButton::NO};
        box.defaultButton = defaultAnswer == GP_ANSWER_NO ? 1 : 0;
        break;
    case GP_BUTTONS_YES_NO_CANCEL:
        box.buttons = {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL};
        // An answer code is not a button index: GP_ANSWER_CANCEL is 1 but selects index 2 here,
        // and GP_ANSWER_NONE ends at index 0.
        box.defaultButton = defaultAnswer == GP_ANSWER_NO ? 1 : defaultAnswer == GP_ANSWER_CANCEL ? 2 : 0;
        break;
    case GP_BUTTONS_RETRY_CANCEL:
        box.buttons = {BoxButton::RETRY, BoxButton::CANCEL};
        box.defaultButton = defaultAnswer == GP_ANSWER_CANCEL ? 1 : 0;
        break;
    case GP_BUTTONS_ABORT_RETRY_IGNORE:
        box.buttons = {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE};
        box.defaultButton = defaultAnswer == GP_ANSWER_RETRY ? 1 : defaultAnswer == GP_ANSWER_IGNORE ? 2 : 0;
        break;
    default:
        box.buttons = {BoxButton::OK};
        box.defaultButton = 0;
        break;
    }
    return AnswerOf(platform::ShowMessageBox(box));
}

int32_t GP_SetAppName(const char* name)
{
    const char* source = name != nullptr ? name : "Orvale";
    std::strncpy(appName, source, sizeof appName - 1);
    // strncpy writes no terminator when the name has 255 characters or more, so the last byte is
    // set by hand.
    appName[sizeof appName - 1] = '\0';
    return 1;
}

const char* GP_GetAppName()
{
    // This points at the shared buffer, so a later GP_SetAppName changes the text behind a pointer
    // kept by the caller.
    return appName;
}
