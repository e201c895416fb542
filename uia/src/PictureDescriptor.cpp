/*
 * Moves a picture's frame and slice settings to and from a stream. Read and Write must keep the
 * same fields in the same order and widths, since the record holds no names or lengths.
 */
#include "uia/src/PictureDescriptor.h"

#include "gp/src/Common/GP_DataStream.h"

bool PictureDescriptor::Read(GP_DataStream& stream)
{
    stream.ReadUInt32(); // the version: every version is read alike
    hasAlpha = stream.ReadBool() != 0;
    frameLayout = stream.ReadUInt32();
    frameCount = stream.ReadUInt32();
    sliceFlags = stream.ReadUInt32();
    sliceTop = stream.ReadInt32();
    sliceBottom = stream.ReadInt32();
    sliceLeft = stream.ReadInt32();
    sliceRight = stream.ReadInt32();
    return stream.GetStream() != nullptr && stream.GetStream()->GetState() != GP_Stream::FAILED;
}

bool PictureDescriptor::Write(GP_DataStream& stream)
{
    stream.WriteInt32(RECORD_VERSION);
    stream.WriteBool(hasAlpha);
    stream.WriteInt32(frameLayout);
    stream.WriteInt32(frameCount);
    stream.WriteInt32(sliceFlags);
    // The cast keeps the bits: -1 is written as 0xFFFFFFFF, and ReadInt32 turns it back into -1.
    stream.WriteInt32(static_cast<uint32_t>(sliceTop));
    stream.WriteInt32(static_cast<uint32_t>(sliceBottom));
    stream.WriteInt32(static_cast<uint32_t>(sliceLeft));
    stream.WriteInt32(static_cast<uint32_t>(sliceRight));
    return stream.GetStream() != nullptr && stream.GetStream()->GetState() != GP_Stream::FAILED;
}
