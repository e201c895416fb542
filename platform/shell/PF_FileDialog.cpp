/*
 * Runs one file dialog from request to answer. The answer comes from the process-wide responder if
 * one is set, else from the desktop. Around that, the request's panel callback hears OPEN before
 * the answer and FILE_OK after a confirmed one, except in folder mode. A scoped responder swaps
 * itself in and puts the previous one back, so nested ones must end in reverse order.
 */
#include "platform/shell/PF_FileDialog.h"

#include "platform/user/PF_DesktopDialogs.h"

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

FileDialogResponder& Responder()
{
    static FileDialogResponder responder;
    return responder;
}

const char* ModeName(FileDialogMode mode)
{
    switch (mode)
    {
    case FileDialogMode::SAVE:
        return "save";
    case FileDialogMode::FOLDER:
        return "folder";
    case FileDialogMode::OPEN:
    default:
        return "open";
    }
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // The slash stays: "/a/b.wav" gives "/a/", and "/b.wav" gives "/".
    return path.substr(0, slash + 1);
}
} // namespace

void FileDialogSession::Click(int32_t id, bool toggle)
{
    DialogControl& control = controls[id];
    if (!control.enabled)
        return;
    // Flipped before the callback, so the panel sees the new state.
    if (toggle)
        control.checked = !control.checked;
    if (request.panel)
        request.panel(*this, PanelEvent::COMMAND, id);
}

FileDialogAnswer ShowFileDialog(const FileDialogRequest& request)
{
    const std::string& what = request.mode == FileDialogMode::FOLDER ? request.prompt : request.title;
    std::fprintf(stderr, "[%s dialog] %s\n", ModeName(request.mode), what.c_str());
    std::fflush(stderr);
    FileDialogResponder responder;
    {
        // Copied under the lock but called after its release, so a responder may itself install
        // another without deadlock.
        std::lock_guard<std::mutex> guard(Lock());
        responder = Responder();
    }
    FileDialogSession session(request);
    session.currentFolder =
        request.mode == FileDialogMode::FOLDER ? request.selectedFolder : request.initialFolder;
    if (request.panel && request.mode != FileDialogMode::FOLDER)
        request.panel(session, PanelEvent::OPEN, 0);
    FileDialogAnswer answer;
    if (responder)
    {
        answer = responder(session);
    }
    else
    {
        // The desktop asks when it can; without a user the dialog is closed unanswered.
        bool asked = false;
        answer = AskDesktopFileDialog(request, asked);
    }
    // An unconfirmed answer or an empty path becomes a default answer, and the panel gets no
    // FILE_OK.
    if (!answer.confirmed || answer.path.empty())
        return FileDialogAnswer{};
    // With three filters, an index of 3 or more falls back to the request's own.
    if (answer.filterIndex >= request.filters.size())
        answer.filterIndex = request.filterIndex;
    if (request.panel && request.mode != FileDialogMode::FOLDER)
    {
        // A folder the session has moved to is kept; an empty or unchanged one is taken from the
        // chosen path.
        if (session.currentFolder.empty() || session.currentFolder == request.initialFolder)
        {
            std::string chosenFolder = FolderOf(answer.path);
            if (!chosenFolder.empty())
                session.currentFolder = chosenFolder;
        }
        request.panel(session, PanelEvent::FILE_OK, 0);
    }
    return answer;
}

FileDialogResponder SetFileDialogResponder(FileDialogResponder responder)
{
    std::lock_guard<std::mutex> guard(Lock());
    FileDialogResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

ScopedFileDialogResponder::ScopedFileDialogResponder(FileDialogResponder responder)
    : previous(SetFileDialogResponder(std::move(responder)))
{
}

ScopedFileDialogResponder::~ScopedFileDialogResponder()
{
    SetFileDialogResponder(std::move(previous));
}

} // namespace platform
