#pragma once

// quaverly-snapshot: draws one form record of the program's resources as
// the GUI library shows it, without a display, and writes it as a PNG:
//
//   quaverly-snapshot --frm ID [--pm N --fm N] OUT.png
//   quaverly-snapshot --gallery OUT.png
//   quaverly-snapshot --dialog about OUT.png
//   quaverly-snapshot --dialog progress|render [--at FRACTION] OUT.png
//   quaverly-snapshot --player [--view play|mix] [--ticks N] OUT.png
//
// The form is loaded from FRM ID into a headless form window (picture map
// N and font map N give its pictures and fonts; without them it draws from
// colours alone), gets one tick, which draws it, and the window's surface
// is written at the form's size. --gallery draws the form of every control
// of the GUI library in its states instead (tools/snapshot/Gallery.h);
// --dialog draws a player dialog (tools/snapshot/DialogSnapshot.h).
// of the GUI library in its states instead (tools/snapshot/Gallery.h).
// --player draws the editor of a switched-on player after N ticks (default
// 1) in the play or mix view (tools/snapshot/PlayerSnapshot.h). Exit
// status: 0 written, 1 the form or its
// maps cannot be loaded, 2 bad command line, 4 the PNG cannot be written.
//
// FormSnapshot is the same in-process: tests drive the form window it
// holds before writing.

#include "kelt/src/Forms/FormHost_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace snapshotprogram
{

enum class ExitCode
{
    OK = 0,
    LOAD_FAILED = 1,
    USAGE = 2,
    BAD_OUTPUT = 4,
};

class FormSnapshot : public FormHost_Kelt
{
public:
    FormSnapshot();
    ~FormSnapshot() override;

    UIA_WindowController* GetWindowController() override { return nullptr; }
    // Loads the maps (both ids 0: none), merges picture map extraPmId (0:
    // none) and loads the form; false with the reason.
    bool Load(uint32_t frmId, uint32_t pmId, uint32_t fmId, std::string& error, uint32_t extraPmId = 0);
    // One tick of the form window: the forms' periodic work, then drawing.
    void Tick();
    bool WritePng(const std::string& path, std::string& error);

    FormWindow_Kelt& Window() { return window; }
    Form_Kelt* GetForm() const { return form; }

private:
    ResourceContainer_Kelt container;
    FormWindow_Kelt window;
    Form_Kelt* form = nullptr;
    bool pool = false;
};

ExitCode RunSnapshotProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err);
std::string SnapshotProgramUsage();

} // namespace snapshotprogram
