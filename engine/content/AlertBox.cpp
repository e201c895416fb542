#include "engine/content/AlertBox.h"

#include "gp/src/Common/GP_MessageBox.h"

namespace
{
struct ButtonSet
{
    int32_t framework;  // the framework's button-set code
    int32_t answers[3]; // the framework's answer of each button, in order
    int32_t buttonCount;
};

ButtonSet ButtonsOf(int32_t style)
{
    switch (style & 0xF0)
    {
    case AlertBox::BUTTONS_OK_CANCEL:
        return {GP_BUTTONS_OK_CANCEL, {GP_ANSWER_OK, GP_ANSWER_CANCEL, 0}, 2};
    case AlertBox::BUTTONS_YES_NO:
        return {GP_BUTTONS_YES_NO, {GP_ANSWER_YES, GP_ANSWER_NO, 0}, 2};
    case AlertBox::BUTTONS_YES_NO_CANCEL:
        return {GP_BUTTONS_YES_NO_CANCEL, {GP_ANSWER_YES, GP_ANSWER_NO, GP_ANSWER_CANCEL}, 3};
    case AlertBox::BUTTONS_RETRY_CANCEL:
        return {GP_BUTTONS_RETRY_CANCEL, {GP_ANSWER_RETRY, GP_ANSWER_CANCEL, 0}, 2};
    case AlertBox::BUTTONS_ABORT_RETRY_IGNORE:
        return {GP_BUTTONS_ABORT_RETRY_IGNORE, {GP_ANSWER_ABORT, GP_ANSWER_RETRY, GP_ANSWER_IGNORE}, 3};
    default:
        return {GP_BUTTONS_OK, {GP_ANSWER_OK, 0, 0}, 1};
    }
}
} // namespace

int32_t AlertBox::Show(const String& text, int32_t style, int32_t defaultButton)
{
    ButtonSet set = ButtonsOf(style);
    int32_t index = defaultButton == 1 || defaultButton == 2 ? defaultButton : 0;
    int32_t defaultAnswer = index < set.buttonCount ? set.answers[index] : GP_ANSWER_NONE;
    int32_t answer = GP_MessageBox(text.CStr(), set.framework, defaultAnswer);
    switch (answer)
    {
    case GP_ANSWER_OK:
        // The framework also answers OK for a box it could not show; only a
        // set with an OK button can have been answered with it.
        return set.answers[0] == GP_ANSWER_OK ? ANSWER_OK : ANSWER_NONE;
    case GP_ANSWER_CANCEL:
        return ANSWER_CANCEL;
    case GP_ANSWER_YES:
        return ANSWER_YES;
    case GP_ANSWER_NO:
        return ANSWER_NO;
    case GP_ANSWER_RETRY:
        return ANSWER_RETRY;
    case GP_ANSWER_IGNORE:
        return ANSWER_IGNORE;
    default:
        return ANSWER_NONE;
    }
}
