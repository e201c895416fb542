#pragma once

// The engine's modal message box, with the engine's own codes.
//
// style: the high nibble chooses the buttons (0x10 OK, 0x20 OK and Cancel,
// 0x30 Yes and No, 0x40 Yes, No and Cancel, 0x50 Retry and Cancel, 0x60
// Abort, Retry and Ignore; anything else OK alone), the low nibble the icon
// (2 error, 3 warning, 4 question, 5 information; anything else none), as in
// BUTTONS_OK | ICON_WARNING (0x13). defaultButton 1 makes the second button
// the default, 2 the third, anything else (or a button the box lacks) the
// first.
//
// Answers: 1 OK, 2 Cancel, 3 Yes, 4 No, 5 Retry, 6 Ignore; 0 for Abort and
// for a box that could not be shown.
//
// Caption: a box without a caption of its own shows the process-wide default
// caption, which starts as the maker's name "Orvale"; the module's start-up
// replaces it once with the product name (SetAlertCaption), after the
// installation folder has been checked, so the alerts of that check still
// carry the maker's name.
//
// The box is headless on this platform: it goes to the platform message box
// (platform/user/PF_MessageBox.h), which prints it and takes its answer from
// the scriptable responder; tests install a ScopedMessageBoxResponder to see
// the box (caption, text, buttons, icon, default) and press a button.
//
// Any thread; the call blocks until answered. Never the audio thread.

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

    static constexpr int32_t ANSWER_NONE = 0; // Abort, or the box was not shown
    static constexpr int32_t ANSWER_OK = 1;
    static constexpr int32_t ANSWER_CANCEL = 2;
    static constexpr int32_t ANSWER_YES = 3;
    static constexpr int32_t ANSWER_NO = 4;
    static constexpr int32_t ANSWER_RETRY = 5;
    static constexpr int32_t ANSWER_IGNORE = 6;

    AlertBox() = default;
    // A box with a caption of its own; an empty caption means the default.
    explicit AlertBox(const String& caption) : caption(caption) {}

    void SetCaption(const String& text) { caption = text; }
    const String& Caption() const noexcept { return caption; }

    // Shows text (Windows-1252) with the default caption and answers the
    // pressed button's code.
    static int32_t Show(const String& text, int32_t style, int32_t defaultButton);
    // The same with this box's caption (the default one when it is empty).
    int32_t ShowCaptioned(const String& text, int32_t style, int32_t defaultButton) const;

private:
    String caption;
};

// Replaces the default caption; at most 255 characters are kept, a longer
// text is cut. Null restores the maker's name "Orvale".
void SetAlertCaption(const char* text);
// A copy of the current default caption.
String GetAlertCaption();
