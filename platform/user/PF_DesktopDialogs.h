#pragma once

// Dialogs of the desktop: when a person sees the screen (the X11 display
// backend turns this on while it is installed, platform/x11/PF_X11Display.h)
// and the zenity program is installed, message boxes and file dialogs that
// no responder answers ask the user through it (platform/user/
// PF_MessageBox.h, platform/shell/PF_FileDialog.h). zenity is started by its
// argument vector, found on PATH, never through a shell.
//
// Any thread; each dialog blocks its thread until it is answered.

#include "platform/shell/PF_FileDialog.h"
#include "platform/user/PF_MessageBox.h"

#include <string>
#include <vector>

namespace platform
{

// Switches the desktop's dialogs on or off; off at start.
void SetDesktopDialogsEnabled(bool enabled);
bool AreDesktopDialogsEnabled();

// Runs a program found on PATH with the arguments (argv[0] is its name),
// standard input empty and standard error discarded; collects its standard
// output. False when it could not be started.
bool RunProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode);
// True when an executable of the name lies on PATH.
bool IsProgramOnPath(const std::string& name);

// The argument vectors given to zenity (without the program name first), and
// how its answer reads. Exposed for tests.
std::vector<std::string> ZenityMessageBoxArguments(const MessageBoxRequest& request);
BoxButton ZenityMessageBoxAnswer(const MessageBoxRequest& request, int exitCode, const std::string& output);
std::vector<std::string> ZenityFileDialogArguments(const FileDialogRequest& request);

// Asks zenity when the desktop's dialogs are on and zenity is installed;
// asked tells whether it did.
BoxButton AskDesktopMessageBox(const MessageBoxRequest& request, bool& asked);
FileDialogAnswer AskDesktopFileDialog(const FileDialogRequest& request, bool& asked);

} // namespace platform
