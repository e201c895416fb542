/*
 * Takes and returns one use of a picture by id, the non-null pointer marking a held use, and
 * streams the id behind a version word.
 */
#include "kelt/src/Detail/PictureRef_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

bool PictureRef_Kelt::Acquire(PictureMap_Kelt* map, uint32_t flag)
{
    if (id == 0 || picture != nullptr)
        return true;
    if (map == nullptr)
        return false;
    picture = map->AcquirePicture(id, flag);
    return true;
}

void PictureRef_Kelt::Release(PictureMap_Kelt* map)
{
    if (picture == nullptr || map == nullptr)
        return;
    // The map is told the current id, so it must still be the one the picture was acquired under.
    map->Release(id);
    picture = nullptr;
}

bool PictureRef_Kelt::ReadRecord(GP_DataStream& stream)
{
    stream.ReadUInt32();
    id = stream.ReadUInt32();
    return StreamGood_Kelt(stream);
}

bool PictureRef_Kelt::WriteRecord(GP_DataStream& stream) const
{
    stream.WriteInt32(1);
    stream.WriteInt32(id);
    return StreamGood_Kelt(stream);
}
