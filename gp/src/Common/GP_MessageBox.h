#pragma once

// The framework's message box: numeric button sets and answers, the
// application name as caption. On this platform the box is headless (see
// platform/user/PF_MessageBox.h): it prints to stderr and takes its answer
// from the message-box responder, by default the box's default button.

#include <cstdint>

// Button sets.
inline constexpr int32_t GP_BUTTONS_OK = 0;
inline constexpr int32_t GP_BUTTONS_OK_CANCEL = 1;
inline constexpr int32_t GP_BUTTONS_YES_NO = 2;
inline constexpr int32_t GP_BUTTONS_YES_NO_CANCEL = 3;
inline constexpr int32_t GP_BUTTONS_RETRY_CANCEL = 4;
inline constexpr int32_t GP_BUTTONS_ABORT_RETRY_IGNORE = 5;

// Answers, also used to name the default button; GP_ANSWER_NONE as a default
// means no preference (the first button).
inline constexpr int32_t GP_ANSWER_OK = 0;
inline constexpr int32_t GP_ANSWER_CANCEL = 1;
inline constexpr int32_t GP_ANSWER_YES = 2;
inline constexpr int32_t GP_ANSWER_NO = 3;
inline constexpr int32_t GP_ANSWER_ABORT = 4;
inline constexpr int32_t GP_ANSWER_RETRY = 5;
inline constexpr int32_t GP_ANSWER_IGNORE = 6;
inline constexpr int32_t GP_ANSWER_NONE = 7;

// Shows text with the buttons of the set (a set outside 0 to 5 shows OK) and
// answers the pressed button's code; 0 when the box was not shown.
int32_t GP_MessageBox(const char* text, int32_t buttonSet, int32_t defaultAnswer);

// Sets the caption of every box (at most 255 characters); null sets the
// maker's name "Orvale". Answers 1.
int32_t GP_SetAppName(const char* name);

// The current caption.
const char* GP_GetAppName();
