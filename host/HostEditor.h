#pragma once

// The plug-in's editor in the command-line host:
//
//   RunEditorWindow      opens the editor inside a top-level window of the
//                        X11 display (as a desktop host does: effEditGetRect
//                        for the size, effEditOpen with the window's id) and
//                        idles it every 20 ms until the window is closed;
//   WriteEditorSnapshot  opens the editor without a host window (headless in
//                        the plug-in), idles it once and then once per tick
//                        (40 ms apart), and writes the editor's content,
//                        asked for with the project's snapshot request
//                        (platform/vst/PF_VstRequests.h), as a PNG file.
//
// Both close the editor again. Errors come back as text. The control thread
// of the VstHost.

#include <filesystem>
#include <iosfwd>
#include <string>

namespace host
{

class VstHost;

inline constexpr int32_t EDITOR_TICK_MS = 40;
inline constexpr int32_t MAX_EDITOR_TICKS = 100000;

bool RunEditorWindow(VstHost& plugin, std::ostream& out, std::string& error);
bool WriteEditorSnapshot(VstHost& plugin, const std::filesystem::path& png, int32_t ticks, std::ostream& out,
                         std::string& error);

} // namespace host
