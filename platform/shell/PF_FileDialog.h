#pragma once

// File and folder dialogs. A dialog is described by a request
// (open, save or folder browser, with its title, filters, proposed name,
// starting folder and, for file dialogs, an optional panel of extra
// controls) and answered by the file-dialog responder. Without one, the
// desktop asks the user when it can (platform/user/PF_DesktopDialogs.h);
// otherwise the dialog is cancelled, as a user closing it would; tests install a
// responder to see the request, work the panel's controls and choose a path:
//
//   platform::ScopedFileDialogResponder user([&](platform::FileDialogSession& dialog) {
//       EXPECT_EQ(dialog.Request().title, "Locate Sample");
//       dialog.Click(202);                                  // a panel button
//       return platform::FileDialogAnswer{true, "/lib/piano/a.wav"};
//   });
//
// Paths are native text (UTF-8). A panel is run through its hook: OPEN when
// the dialog opens, COMMAND for every click on an enabled control, FILE_OK
// when the user confirms (with the session's current folder set to the
// chosen file's folder unless the responder navigated elsewhere).
//
// A responder may be called from any thread that shows a dialog; the
// dialogs are modal and one runs at a time per thread.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform
{

enum class FileDialogMode
{
    OPEN,
    SAVE,
    FOLDER
};

struct FileDialogFilter
{
    std::string description; // "WAV Samples (*.wav)"
    std::string patterns;    // "*.wav;*.wave"
    bool operator==(const FileDialogFilter&) const = default;
};

// One control of a panel.
struct DialogControl
{
    std::string text;
    bool checked = false;
    bool enabled = true;
};

enum class PanelEvent
{
    OPEN,    // the dialog opened
    COMMAND, // the control was clicked
    FILE_OK  // the user confirmed the dialog
};

class FileDialogSession;
using FileDialogPanelHook = std::function<void(FileDialogSession& dialog, PanelEvent event, int32_t control)>;

struct FileDialogRequest
{
    FileDialogMode mode = FileDialogMode::OPEN;
    std::string title; // empty: the system's default title
    std::vector<FileDialogFilter> filters;
    size_t filterIndex = 0; // the preselected filter
    std::string defaultExtension;
    std::string fileName;      // proposed file name or path
    std::string initialFolder; // where the dialog starts; empty: the system's choice
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool overwritePrompt = false;
    // Folder browser: the prompt shown above the tree, the tree's root
    // (empty: everything) and the folder selected when it opens.
    std::string prompt;
    std::string rootFolder;
    std::string selectedFolder;
    // Extra controls of a file dialog; empty for none.
    FileDialogPanelHook panel;
};

// One running dialog, as the responder and the panel hook see it.
class FileDialogSession
{
public:
    explicit FileDialogSession(const FileDialogRequest& request) : request(request) {}

    const FileDialogRequest& Request() const { return request; }
    // The panel control of the id (made on first use).
    DialogControl& Control(int32_t id) { return controls[id]; }
    bool HasControl(int32_t id) const { return controls.count(id) != 0; }
    // A click on the control: the hook gets COMMAND unless the control is
    // disabled. A check box flips its state first when toggle is set.
    void Click(int32_t id, bool toggle = false);

    // The folder the user is in (native text); the responder may set it.
    std::string currentFolder;

private:
    const FileDialogRequest& request;
    std::map<int32_t, DialogControl> controls;
};

struct FileDialogAnswer
{
    bool confirmed = false;
    std::string path; // native text of the chosen file or folder
    // The filter the dialog showed when it was confirmed; SIZE_MAX (the
    // default) stands for the preselected one. ShowFileDialog answers a
    // valid index, or the request's filterIndex.
    size_t filterIndex = SIZE_MAX;
};

using FileDialogResponder = std::function<FileDialogAnswer(FileDialogSession& dialog)>;

// Shows the dialog and answers the user's choice.
FileDialogAnswer ShowFileDialog(const FileDialogRequest& request);

// Installs a responder (an empty one restores the default) and returns the
// previous one.
FileDialogResponder SetFileDialogResponder(FileDialogResponder responder);

class ScopedFileDialogResponder
{
public:
    explicit ScopedFileDialogResponder(FileDialogResponder responder);
    ~ScopedFileDialogResponder();
    ScopedFileDialogResponder(const ScopedFileDialogResponder&) = delete;
    ScopedFileDialogResponder& operator=(const ScopedFileDialogResponder&) = delete;

private:
    FileDialogResponder previous;
};

} // namespace platform
