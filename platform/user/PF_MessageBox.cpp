/*
 * Logs a message to stderr, then takes the answer from the installed responder, else from the
 * desktop, else from the request's default button. One mutex guards the responder, which all
 * threads share.
 */
#include "platform/user/PF_MessageBox.h"

#include "platform/user/PF_DesktopDialogs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace platform
{

namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

MessageBoxResponder& Responder()
{
    static MessageBoxResponder responder;
    return responder;
}
} // namespace

BoxButton ShowMessageBox(const MessageBoxRequest& request)
{
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    // A copy is called after the lock is released, so a responder may itself show a box or install
    // another responder without a deadlock.
    MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> guard(Lock());
        responder = Responder();
    }
    BoxButton answer = BoxButton::NONE;
    bool asked = false;
    if (responder)
        answer = responder(request);
    else if (answer = AskDesktopMessageBox(request, asked);
             !asked && request.defaultButton < request.buttons.size())
        answer = request.buttons[request.defaultButton];
    // Whatever the source, an answer that is not one of the request's buttons becomes NONE.
    if (std::find(request.buttons.begin(), request.buttons.end(), answer) == request.buttons.end())
        return BoxButton::NONE;
    return answer;
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder)
{
    std::lock_guard<std::mutex> guard(Lock());
    MessageBoxResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

ScopedMessageBoxResponder::ScopedMessageBoxResponder(MessageBoxResponder responder)
    : previous(SetMessageBoxResponder(std::move(responder)))
{
}

ScopedMessageBoxResponder::~ScopedMessageBoxResponder()
{
    // Nested scopes must end in reverse order, or an outer one's responder comes back too late.
    SetMessageBoxResponder(std::move(previous));
}

} // namespace platform
