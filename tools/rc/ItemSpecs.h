#pragma once

// The drawing items of forms and controls (kelt/src/Detail) as QRES keys,
// for the block kinds that write form and control records:
//
//   panel:      <key>=none | colour:0xAARRGGBB | picture:ID | bordered:ID
//   text:       <p>font=ID <p>align=left|centre|right
//               <p>valign=top|centre|bottom <p>text="..."
//   text panel: <p>panel=... (as above), the text keys, and
//               <p>margins=left,right,top,bottom (default 1,1,1,1)
//
// <p> is a prefix that lets one block hold several items ("" for none).
// Pictures and fonts must be defined (PICTURE and FNT blocks). Each parser
// fills the item and answers whether its keys were sound; faults are
// reported at their lines.

#include "tools/rc/ResourceCompiler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PanelItem_Kelt;
class TextItem_Kelt;
class TextPanelItem_Kelt;

namespace rc
{

// An id of a block of the type that the sources define (1 to the largest
// resource id); the fault is reported at the value.
std::optional<uint32_t> ParseDefinedId(const Value& value, const std::string& what, const char* type,
                                       CompileContext& context);

bool ParsePanelItem(const Value& value, CompileContext& context, PanelItem_Kelt& item);
bool ParseTextItem(const KeyValues& keys, const std::string& prefix, CompileContext& context, TextItem_Kelt& item);
bool ParseTextPanelItem(const KeyValues& keys, const std::string& prefix, CompileContext& context,
                        TextPanelItem_Kelt& item);

// The keys each parser reads, for a block kind's list of known keys.
std::vector<std::string> TextItemKeys(const std::string& prefix);
std::vector<std::string> TextPanelItemKeys(const std::string& prefix);

} // namespace rc
