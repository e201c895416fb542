#pragma once

// Message boxes. A box is printed to stderr ("[caption] text") and answered
// by the message-box responder. Without one, the desktop asks the user when
// it can (platform/user/PF_DesktopDialogs.h); otherwise the box's default
// button answers, as a user pressing Enter would. Tests install a responder
// to script the answers and to see the boxes:
//
//   platform::ScopedMessageBoxResponder answer([&](const platform::MessageBoxRequest& box) {
//       seen.push_back(box.text);
//       return platform::BoxButton::NO;
//   });
//
// A responder may be called from any thread that shows a box.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform
{

enum class BoxButton
{
    NONE, // the box was not shown
    OK,
    CANCEL,
    YES,
    NO,
    ABORT,
    RETRY,
    IGNORE
};

// The symbol shown beside the text.
enum class BoxIcon
{
    NONE,
    ERROR,       // stop sign
    WARNING,     // exclamation mark
    QUESTION,    // question mark
    INFORMATION  // "i"
};

struct MessageBoxRequest
{
    std::string caption;
    std::string text;
    std::vector<BoxButton> buttons;
    size_t defaultButton = 0; // index into buttons
    BoxIcon icon = BoxIcon::NONE;
};

using MessageBoxResponder = std::function<BoxButton(const MessageBoxRequest&)>;

// Shows a box and answers the button pressed. A responder's answer that is not
// one of the box's buttons counts as NONE.
BoxButton ShowMessageBox(const MessageBoxRequest& request);

// Installs a responder (an empty one restores the default) and returns the
// previous one.
MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);

// Installs a responder for the lifetime of the object.
class ScopedMessageBoxResponder
{
public:
    explicit ScopedMessageBoxResponder(MessageBoxResponder responder);
    ~ScopedMessageBoxResponder();
    ScopedMessageBoxResponder(const ScopedMessageBoxResponder&) = delete;
    ScopedMessageBoxResponder& operator=(const ScopedMessageBoxResponder&) = delete;

private:
    MessageBoxResponder previous;
};

} // namespace platform
