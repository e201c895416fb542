/*
 * Makes FreeType faces on demand from a key that packs font id and pixel size. LoadEntry takes a
 * use of the font data and DropObject returns it, so the two must stay paired.
 */
#include "kelt/src/Fonts/TrueTypeFaceMap_Kelt.h"

#include "kelt/src/Fonts/TrueTypeDataMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeFace_Kelt.h"

#include <ft2build.h>
#include FT_FREETYPE_H

TrueTypeFaceMap_Kelt::~TrueTypeFaceMap_Kelt()
{
    // Must run in this destructor: once the base destructor is reached, virtual calls no longer
    // get to this class's DropObject.
    DeleteObjects();
}

ResourceObjectPtr_Kelt TrueTypeFaceMap_Kelt::LoadEntry(ResourceMapEntry_Kelt&, uint32_t key, uint32_t)
{
    const uint32_t fontId = key & MAX_FONT_ID;
    if (dataMap == nullptr)
        return NoResourceObject_Kelt();
    TrueTypeData_Kelt* data = dataMap->AcquireData(fontId);
    if (data == nullptr)
        return NoResourceObject_Kelt();
    FT_Face face = nullptr;
    FT_Library library = dataMap->GetLibrary();
    const bool made = library != nullptr &&
                      FT_New_Memory_Face(library, data->bytes.get(), data->size, 0, &face) == 0;
    // Key 0x0C000005 means font id 5 at 12 pixels; height 0 tells FreeType to use the width for
    // both.
    if (!made || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face, key >> 24, 0) != 0)
    {
        if (made)
            FT_Done_Face(face);
        dataMap->Release(fontId);
        return NoResourceObject_Kelt();
    }
    return OwnResourceObject_Kelt(new TrueTypeFace_Kelt(face, static_cast<int32_t>(key >> 24)));
}

void TrueTypeFaceMap_Kelt::DropObject(uint32_t key, ResourceMapEntry_Kelt& entry)
{
    // The face goes first, because FreeType may still read the font bytes until it is done.
    entry.DeleteObject();
    if (dataMap != nullptr)
        dataMap->Release(key & MAX_FONT_ID);
}
