/*
 * Opens module resources as little-endian streams and checks the state of streams for the record
 * readers. A read returns only its value, so a short read shows up in the stream's state, which
 * has to be tested before the value is used.
 */
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_Error.h"
#include "uia/src/UIA_AppEntry.h"

std::unique_ptr<GP_ResourceDataStream> OpenModuleResource_Kelt(uint32_t id, const char* typeName)
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    // The id is narrowed to 16 bits below, so larger ones are refused first: 65537 would otherwise
    // open resource 1.
    if (entry == nullptr || typeName == nullptr || id == 0 || id > UINT16_MAX)
        return nullptr;
    // Byte order 1: the records are little-endian, the platform's own order.
    return std::unique_ptr<GP_ResourceDataStream>(entry->OpenResource(static_cast<uint16_t>(id), typeName, 1));
}

bool StreamGood_Kelt(const GP_DataStream& stream)
{
    return stream.GetStream() != nullptr && stream.GetStream()->GetState() != GP_Stream::FAILED &&
           stream.GetStream()->GetState() != GP_Stream::CLOSED;
}

bool ReadRecordVersion_Kelt(GP_DataStream& stream, uint32_t newest, const char* file, int32_t line,
                            const char* message, uint32_t& version)
{
    version = stream.ReadUInt32();
    if (!StreamGood_Kelt(stream))
        return false;
    if (version > newest)
        GP_Error(file, line, message);
    return true;
}
