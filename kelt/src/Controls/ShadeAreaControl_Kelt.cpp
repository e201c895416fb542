/*
 * Paints one rectangle in a single colour and streams that colour. Read and Write keep one order,
 * common control record, version, colour, so a change to either has to be matched in the other.
 */
#include "kelt/src/Controls/ShadeAreaControl_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_PixelSurface.h"

void ShadeAreaControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    surface.FillRect(rect.left, rect.top, rect.Width(), rect.Height(), colour);
}

bool ShadeAreaControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, SHADE_RECORD_VERSION, "kelt/src/Controls/ShadeAreaControl_Kelt.cpp",
                                __LINE__, "Invalid ShadeArea control resource version!", version))
        return false;
    if (version == 0)
        return false;
    colour = stream.ReadUInt32();
    return StreamGood_Kelt(stream);
}

bool ShadeAreaControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    // The version goes ahead of the colour because Read checks it before it takes the colour.
    stream.WriteInt32(SHADE_RECORD_VERSION);
    stream.WriteInt32(colour);
    return StreamGood_Kelt(stream);
}
