/*
 * Builds the picture map and the font map as a pair and takes them down in reverse order. The font
 * map is given a plain pointer to the picture map, so the picture map is loaded first and has to
 * outlive it. Init keeps both maps or neither, which is why AddResources can use both pointers
 * once initialised is set.
 */
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

ResourceContainer_Kelt::ResourceContainer_Kelt() = default;

ResourceContainer_Kelt::~ResourceContainer_Kelt()
{
    // DeleteMaps accepts null maps, so this also works after Release or a failed Init.
    DeleteMaps();
}

std::unique_ptr<GP_ResourceDataStream> ResourceContainer_Kelt::LoadResource(uint32_t id, const char* typeName)
{
    return OpenModuleResource_Kelt(id, typeName);
}

bool ResourceContainer_Kelt::Init(uint32_t pmId, uint32_t fmId)
{
    if (initialised)
        return true;
    pictureMap = CreatePictureMap();
    if (pictureMap != nullptr && pictureMap->Load(pmId))
    {
        fontMap = CreateFontMap(pictureMap.get());
        if (fontMap != nullptr && fontMap->Load(fmId))
        {
            initialised = true;
            return true;
        }
    }
    DeleteMaps();
    return false;
}

bool ResourceContainer_Kelt::AddResources(uint32_t pmId, uint32_t fmId)
{
    if (!initialised || (pmId == 0 && fmId == 0))
        return false;
    bool ok = true;
    if (pmId != 0)
        ok = pictureMap->Merge(pmId) && ok;
    // The merge is called before ok is tested, so the fonts are merged even when the picture merge
    // failed; one failure makes the answer false.
    if (fmId != 0)
        ok = fontMap->Merge(fmId) && ok;
    return ok;
}

void ResourceContainer_Kelt::Release()
{
    if (!initialised)
        return;
    DeleteMaps();
    initialised = false;
}

void ResourceContainer_Kelt::DeleteMaps()
{
    // Fonts hold uses of pictures: the font map goes first.
    if (fontMap != nullptr)
        fontMap->Clear();
    fontMap.reset();
    if (pictureMap != nullptr)
        pictureMap->Clear();
    pictureMap.reset();
}

std::unique_ptr<PictureMap_Kelt> ResourceContainer_Kelt::CreatePictureMap()
{
    return std::make_unique<PictureMap_Kelt>();
}

std::unique_ptr<FontMap_Kelt> ResourceContainer_Kelt::CreateFontMap(PictureMap_Kelt* map)
{
    return std::make_unique<FontMap_Kelt>(map);
}
