/*
 * Makes fonts from their records on demand and lends them TrueType faces from a face map that
 * works over a data map. Fonts return their faces through this object, so wherever it is emptied
 * or destroyed the fonts go first, then the faces, then the data.
 */
#include "kelt/src/Fonts/FontMap_Kelt.h"

#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Fonts/TrueTypeDataMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeFaceMap_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

FontMap_Kelt::FontMap_Kelt(PictureMap_Kelt* pictureMap, std::unique_ptr<TrueTypeDataMap_Kelt> givenDataMap,
                           std::unique_ptr<TrueTypeFaceMap_Kelt> givenFaceMap)
    : pictureMap(pictureMap), dataMap(std::move(givenDataMap)), faceMap(std::move(givenFaceMap))
{
    // The data map must exist first, since a new face map is given its pointer.
    if (dataMap == nullptr)
        dataMap = std::make_unique<TrueTypeDataMap_Kelt>();
    if (faceMap == nullptr)
        faceMap = std::make_unique<TrueTypeFaceMap_Kelt>(dataMap.get());
}

FontMap_Kelt::~FontMap_Kelt()
{
    // Fonts give their pictures and faces back while both maps still exist.
    DeleteObjects();
    faceMap.reset();
    dataMap.reset();
}

bool FontMap_Kelt::Load(uint32_t id)
{
    // When the record fails to load, the TrueType maps are left untouched.
    if (!ResourceMap_Kelt::Load(id))
        return false;
    faceMap->Load(0);
    dataMap->Load(0);
    return true;
}

void FontMap_Kelt::Clear()
{
    // Detaching fonts release their faces, so this must precede the clearing of the face map.
    DeleteObjects();
    faceMap->Clear();
    dataMap->Clear();
    ResourceMap_Kelt::Clear();
}

ResourceObjectPtr_Kelt FontMap_Kelt::LoadEntry(ResourceMapEntry_Kelt&, uint32_t fontId, uint32_t)
{
    if (pictureMap == nullptr)
        return NoResourceObject_Kelt();
    std::unique_ptr<GP_ResourceDataStream> stream = OpenModuleResource_Kelt(fontId, FONT_TYPE_NAME);
    if (stream == nullptr)
        return NoResourceObject_Kelt();
    auto font = std::make_unique<Font_Kelt>();
    if (!font->Read(*stream))
        return NoResourceObject_Kelt();
    // The result is ignored on purpose: a font that cannot attach is still handed out.
    font->Attach(pictureMap, this);
    return OwnResourceObject_Kelt(std::move(font));
}

TrueTypeFace_Kelt* FontMap_Kelt::AcquireTrueTypeFace(uint32_t fontId, uint32_t pixelSize)
{
    // Font 5 at size 12 has the key 0x0C000005. Id 0x01000005 at size 12 would give 0x0D000005,
    // the key of font 5 at size 13.
    if (!TrueTypeFaceMap_Kelt::FitsKey(fontId, pixelSize))
        return nullptr;
    return faceMap->AcquireFace(TrueTypeFaceMap_Kelt::MakeKey(fontId, pixelSize));
}

void FontMap_Kelt::ReleaseTrueTypeFace(uint32_t fontId, uint32_t pixelSize)
{
    if (TrueTypeFaceMap_Kelt::FitsKey(fontId, pixelSize))
        faceMap->Release(TrueTypeFaceMap_Kelt::MakeKey(fontId, pixelSize));
}
