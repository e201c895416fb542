/*
 * Translates the engine's style code into a platform message box and the pressed button back into
 * an engine answer. Show and ShowCaptioned both go through ShowBox, which falls back to the shared
 * default caption when it is given an empty one. That caption sits in one fixed buffer, read and
 * replaced under a lock; the lock is released again before the box goes up, so a waiting box does
 * not block SetAlertCaption.
 */
#include "engine/content/AlertBox.h"

#include "platform/text/PF_Text.h"
#include "platform/user/PF_MessageBox.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr size_t CAPTION_BUFFER_SIZE = 256;

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialisation.
std::mutex& CaptionLock()
{
    static std::mutex lock;
    return lock;
}

// The default caption shared by every box without a caption of its own.
char defaultCaption[CAPTION_BUFFER_SIZE] = "Orvale";

using platform::BoxButton;
using platform::BoxIcon;

std::vector<BoxButton> ButtonsOf(int32_t style)
{
    // The order of each list matters, because defaultButton is an index into it.
    switch (style & 0xF0)
    {
    case AlertBox::BUTTONS_OK_CANCEL:
        return {BoxButton::OK, BoxButton::CANCEL};
    case AlertBox::BUTTONS_YES_NO:
        return {BoxButton::YES, BoxButton::NO};
    case AlertBox::BUTTONS_YES_NO_CANCEL:
        return {BoxButton::YES, BoxButton::NO, BoxButton::CANCEL};
    case AlertBox::BUTTONS_RETRY_CANCEL:
        return {BoxButton::RETRY, BoxButton::CANCEL};
    case AlertBox::BUTTONS_ABORT_RETRY_IGNORE:
        return {BoxButton::ABORT, BoxButton::RETRY, BoxButton::IGNORE};
    default:
        return {BoxButton::OK};
    }
}

BoxIcon IconOf(int32_t style)
{
    switch (style & 0x0F)
    {
    case AlertBox::ICON_ERROR:
        return BoxIcon::ERROR;
    case AlertBox::ICON_WARNING:
        return BoxIcon::WARNING;
    case AlertBox::ICON_QUESTION:
        return BoxIcon::QUESTION;
    case AlertBox::ICON_INFORMATION:
        return BoxIcon::INFORMATION;
    default:
        return BoxIcon::NONE;
    }
}

int32_t AnswerOf(BoxButton button)
{
    switch (button)
    {
    case BoxButton::OK:
        return AlertBox::ANSWER_OK;
    case BoxButton::CANCEL:
        return AlertBox::ANSWER_CANCEL;
    case BoxButton::YES:
        return AlertBox::ANSWER_YES;
    case BoxButton::NO:
        return AlertBox::ANSWER_NO;
    case BoxButton::RETRY:
        return AlertBox::ANSWER_RETRY;
    case BoxButton::IGNORE:
        return AlertBox::ANSWER_IGNORE;
    default: // Abort, or not shown
        return AlertBox::ANSWER_NONE;
    }
}

// The platform box shows UTF-8; engine text is Windows-1252.
std::string ToDisplay(const char* ansi)
{
    return platform::Utf16ToUtf8(platform::AnsiToUtf16(ansi));
}

int32_t ShowBox(const String& caption, const String& text, int32_t style, int32_t defaultButton)
{
    platform::MessageBoxRequest box;
    // The String returned by GetAlertCaption lives until the end of this statement, so its CStr
    // pointer stays valid throughout the conversion.
    box.caption = ToDisplay(caption.IsEmpty() ? GetAlertCaption().CStr() : caption.CStr());
    box.text = ToDisplay(text.CStr());
    box.buttons = ButtonsOf(style);
    box.icon = IconOf(style);
    const bool named = defaultButton == 1 || defaultButton == 2;
    // With OK and Cancel, 1 selects Cancel, while 2 is past the two buttons and falls back to 0.
    // Testing named first keeps a negative value from reaching the unsigned cast.
    box.defaultButton = named && static_cast<size_t>(defaultButton) < box.buttons.size() ? defaultButton : 0;
    return AnswerOf(platform::ShowMessageBox(box));
}
} // namespace

int32_t AlertBox::Show(const String& text, int32_t style, int32_t defaultButton)
{
    return ShowBox(String(), text, style, defaultButton);
}

int32_t AlertBox::ShowCaptioned(const String& text, int32_t style, int32_t defaultButton) const
{
    return ShowBox(caption, text, style, defaultButton);
}

void SetAlertCaption(const char* text)
{
    std::lock_guard<std::mutex> guard(CaptionLock());
    const char* source = text != nullptr ? text : "Orvale";
    std::strncpy(defaultCaption, source, CAPTION_BUFFER_SIZE - 1);
    // strncpy adds no terminator when the source has 255 characters or more, so the last byte is
    // set by hand.
    defaultCaption[CAPTION_BUFFER_SIZE - 1] = '\0';
}

String GetAlertCaption()
{
    std::lock_guard<std::mutex> guard(CaptionLock());
    return String(defaultCaption);
}
