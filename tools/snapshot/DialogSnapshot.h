#pragma once

// The player's dialogs as quaverly-snapshot --dialog NAME draws them: the
// dialog is built over its own resources as the editor opens it, but its
// form window is drawn off screen instead of being opened. "about" is the
// about dialog (VODivevoUI/Dialogs/AboutDialog.h) showing its first page;
// "progress" the progress dialog of a task that has reported the fraction
// (VODivevoUI/Dialogs/ProgressDialog.h); "render" the render dialog with
// its bar at the fraction (VODivevoUI/Dialogs/RenderProgressDialog.h).
//
// GUI thread only (the program's one thread).

#include <string>

namespace snapshotprogram
{

// Whether a dialog of the name can be drawn.
bool IsSnapshotDialog(const std::string& name);
// Whether the dialog shows a fraction (--at).
bool DialogTakesFraction(const std::string& name);
// Draws the dialog (at the fraction, 0..1, where it shows one) and writes
// its PNG; false with the reason. size gets the dialog's client size.
bool WriteDialogSnapshot(const std::string& name, const std::string& path, int32_t& width, int32_t& height,
                         std::string& error, float fraction = 0.0f);

} // namespace snapshotprogram
