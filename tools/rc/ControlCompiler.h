#pragma once

// The GUI library's controls as commands of FRM blocks, each written with
// the control's own record writer (after the keys every control takes:
// rect, layer, resize, transparent). Flags are 0 or 1; ids of pictures and
// fonts must be defined.
//
//   label ID  text panel keys (panel= font= align= valign= text= margins=),
//             frame=N
//   switch ID text panel keys, state=N toggle= hover-frames= pressed-frames=
//             disabled-frame= left-only= double-click= muted= mode=0..5
//             repeat=DELAY,PERIOD caption-offset=X,Y url="https://..."
//   buttonmenu ID  the switch keys, items="One,-,Two" show-selection=
//   levelmonitor ID picture=ID maximum=N (1 or more) second-frames=N
//   shadearea ID colour=0xAARRGGBB
//   valueedit ID text panel keys, kind=float|int|midi|channel|double
//             range=MIN,MAX format="%.2f" drag=none|linear|log
//             sensitivity=F text-editing= key-stepping= blank-zero=
//   selector ID picture=ID background=PANEL range=MIN,MAX steps=N (1 or
//             more) frames= orientation=vertical|horizontal keyboard=
//             disabled-frame= drag=relative|absolute|rotary sensitivity=F
//             handle-margin=N rotary-offset=X,Y endless= fine=F default=F
//             reset=0..4
//   textedit ID text panel keys, multiline= readonly= password=
//             trim-spaces=
//
// Faults that would draw or behave wrongly at run time fail the build: a
// level monitor of maximum 0, a selector of 0 steps or of an empty range,
// a value-edit format that is not exactly one conversion suiting its kind.

#include "tools/rc/ResourceCompiler.h"

#include <memory>

class Control_Kelt;

namespace rc
{

// Whether the command names one of these controls.
bool IsLibraryControlCommand(const std::string& name);
// The control of the command with its own keys applied; null after a
// reported fault. The common keys are the caller's.
std::unique_ptr<Control_Kelt> MakeLibraryControl(const Command& command, CompileContext& context);
// Every key the command takes.
std::vector<std::string> LibraryControlKeys(const std::string& name);

} // namespace rc
