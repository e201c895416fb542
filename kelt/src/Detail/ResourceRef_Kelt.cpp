/*
 * Streams a reference as a version word followed by its id, checking the stream once, after both
 * have been handled.
 */
#include "kelt/src/Detail/ResourceRef_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

bool ReadResourceRef_Kelt(GP_DataStream& stream, uint32_t& id)
{
    stream.ReadUInt32();
    id = stream.ReadUInt32();
    return StreamGood_Kelt(stream);
}

bool WriteResourceRef_Kelt(GP_DataStream& stream, uint32_t id)
{
    stream.WriteInt32(1);
    stream.WriteInt32(id);
    return StreamGood_Kelt(stream);
}
