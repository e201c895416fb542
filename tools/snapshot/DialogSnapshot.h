#pragma once

// The player's dialogs as quaverly-snapshot --dialog NAME draws them: the
// dialog is built over its own resources as the editor opens it, but its
// form window is drawn off screen instead of being opened. "about" is the
// about dialog (VODivevoUI/Dialogs/AboutDialog.h) showing its first page.
//
// GUI thread only (the program's one thread).

#include <string>

namespace snapshotprogram
{

// Whether a dialog of the name can be drawn.
bool IsSnapshotDialog(const std::string& name);
// Draws the dialog and writes its PNG; false with the reason. size gets the
// dialog's client size.
bool WriteDialogSnapshot(const std::string& name, const std::string& path, int32_t& width, int32_t& height,
                         std::string& error);

} // namespace snapshotprogram
