#pragma once

// The engine's modal message box, with the engine's own codes.
//
// style: the high nibble chooses the buttons (0x10 OK, 0x20 OK and Cancel,
// 0x30 Yes and No, 0x40 Yes, No and Cancel, 0x50 Retry and Cancel, 0x60
// Abort, Retry and Ignore; anything else OK alone), the low nibble the icon
// (2 error, 3 warning, 4 question, 5 information). defaultButton 1 makes the
// second button the default, 2 the third, anything else the first.
//
// Answers: 1 OK, 2 Cancel, 3 Yes, 4 No, 5 Retry, 6 Ignore; 0 for Abort and
// for a box that could not be shown.
//
// The box goes through the framework's message box (GP_MessageBox), with the
// application's caption; the framework's box shows no icons, so the icon
// nibble is accepted and not shown. Any thread; the call blocks until
// answered.

#include "engine/content/String.h"

#include <cstdint>

class AlertBox
{
public:
    static constexpr int32_t BUTTONS_OK = 0x10;
    static constexpr int32_t BUTTONS_OK_CANCEL = 0x20;
    static constexpr int32_t BUTTONS_YES_NO = 0x30;
    static constexpr int32_t BUTTONS_YES_NO_CANCEL = 0x40;
    static constexpr int32_t BUTTONS_RETRY_CANCEL = 0x50;
    static constexpr int32_t BUTTONS_ABORT_RETRY_IGNORE = 0x60;

    static constexpr int32_t ICON_ERROR = 2;
    static constexpr int32_t ICON_WARNING = 3;
    static constexpr int32_t ICON_QUESTION = 4;
    static constexpr int32_t ICON_INFORMATION = 5;

    static constexpr int32_t ANSWER_NONE = 0;
    static constexpr int32_t ANSWER_OK = 1;
    static constexpr int32_t ANSWER_CANCEL = 2;
    static constexpr int32_t ANSWER_YES = 3;
    static constexpr int32_t ANSWER_NO = 4;
    static constexpr int32_t ANSWER_RETRY = 5;
    static constexpr int32_t ANSWER_IGNORE = 6;

    static int32_t Show(const String& text, int32_t style, int32_t defaultButton);
};
