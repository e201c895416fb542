#pragma once

// FRM blocks: form records, written with the GUI library's form writer.
//
//   FRM 10 size=320x200 background=colour:0xFF203040 minsize=200x100
//       subform 2 rect=10,10,60,40 frm=11 class="Master"
//       control 3 type="Probe" rect=0,0,8,8 layer=4 resize=0x21 transparent=0
//
// size (required) is the form's size; background takes a panel item (see
// tools/rc/ItemSpecs.h; default colour:0xFFB0B0B0); minsize makes the form
// resizable down to that size. Each command adds a control with its id:
// subform shows FRM frm (0: an empty form) created by form class class,
// and control-class names the sub-form control's own class (a registered
// control class such as a player's sub-form kind);
// type names a control type that reads the sub-form record in place of
// "SubForm" ("AboutContentSubForm");
// control writes the common record of a control of type type (and class
// name class). Both take rect=left,top,right,bottom, layer (0..7, default
// 3), resize (the anchoring flags, default 0) and transparent (0 or 1).
// The library's controls have commands of their own, which write their
// whole records (tools/rc/ControlCompiler.h). Two controls of one id in a
// form are a fault; an frm that names no FRM block is too.

#include "tools/rc/ResourceCompiler.h"

namespace rc
{

BlockKind FormBlockKind();

} // namespace rc
