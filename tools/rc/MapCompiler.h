#pragma once

// PM and FM blocks: the picture maps and font maps.
//
//   PM 1 pictures=901-905,88
//   FM 1 fonts=1-5
//
// A map lists its members by id and id range; it may be given in several
// blocks (in several sources), which add up. Each member must be defined
// (a PICTURE or an FNT block) and listed once. A picture map entry carries
// the picture's descriptor as its PICTURE block made it.

#include "tools/rc/ResourceCompiler.h"

namespace rc
{

BlockKind PictureMapBlockKind();
BlockKind FontMapBlockKind();

} // namespace rc
